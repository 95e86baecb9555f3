// petcat's notation as its tokenizer reads it: the keywords it searches
// for, the brace names it takes, the header line it writes first, and the
// dialects it lists. Its lister builds on what the search finds.
#ifndef MORVANE_PETCATREADER_H
#define MORVANE_PETCATREADER_H

#include <cstdint>

#include "notation.h"
#include "tables.h"

namespace morvane {

// One table of a dialect as its keywords are searched, in search order.
struct tablepart {
    const keywordsearch* search;
    const char* const* keywords;
    int first;
    int end;
    int base;              // the token of entry 0, for a table of single bytes
    unsigned char prefix;  // for a table of pairs: the first byte
};
constexpr int partsmax = 4;

// What the keyword search knows of a dialect beforehand: the entries that
// petcat spells otherwise or lacks, which the table search passes over, and
// the entries that a longer keyword searched after them begins with, where
// the first match is not the longest one.
struct petcatkeywords {
    int dialect;
    tablepart parts[partsmax];
    int count;
    std::uint64_t skipped[partsmax][2];
    std::uint64_t shorter[partsmax][2];
    const char* own[3];  // petcat's own spellings
    unsigned char ownprefix[3];
    unsigned char owncode[3];
    int owncount;
};
// The search of every dialect, each made in a workspace the first time a
// run reads or writes petcat's notation in it.
constexpr int petcatdialects = dialectlast + 1;
struct petcatsearchtables {
    petcatkeywords keywords[petcatdialects];
    bool made[petcatdialects] = {};
};
// The keywords of a dialect as petcat's tokenizer searches them.
const petcatkeywords& petcatkeywordsof(petcatsearchtables& tables, int dialect);
// The keyword that the text begins with as petcat's tokenizer reads it: in
// lower case only, the longest of the dialect's, in petcat's spelling.
// Gives its length and its token bytes, 0 when none matches before end,
// which is the end of a text that ends with a zero, and for no keywords.
int petcatkeyword(const unsigned char* text, const unsigned char* end, const petcatkeywords* keywords,
                  unsigned char* token, int* tokensize);
// The length of the longest keyword of the keywords' dialect, as this
// program and petcat read it, that begins at text and ends before limit.
int petcatkeywordlength(const char* text, const char* limit, const petcatkeywords& keywords);
// The code of a brace escape as petcat writes it, the braces left out:
// its names in any case, "$hh", decimal numbers, "a" to "z" (and "A" to "Z"
// for the shifted letters), the operators, and the counted forms "3 down",
// "3down", "down*3". 0 for none; count as for othercode.
int petcatcode(const char* name, int* count);
// A header line ";NAME ==ADDR==": the program's name (the base name of
// NAME, "stdin.prg" for petcat's "<stdin>"), at most size - 1 characters,
// and its load address. False for any other line, and where there is no
// room for a name (size below 1).
bool petcatheader(const char* line, char* name, int size, int* address);
// Whether a ";" line that is no header looks like one mistyped: it holds
// "==" beside a letter or digit, as ";x.prg ==12g4==", ";x.prg==0801==" or
// ";x.prg ==801==" do, where a line of equals signs or "; a == b" does not.
bool petcatmistyped(const char* line);
// Whether petcat's notation writes and reads the dialect.
bool petcatlists(int dialect);
// The dialect that a petcat listing of a program at address is read in.
int petcatdialect(int address);

// petcat's spelling of a token, its keyword where it spells it as the
// dialect does; null where petcat has none.
const char* petcatspelled(int dialect, unsigned char prefix, unsigned char code, const char* keyword);
// A keyword of a dialect in petcat's spelling, and its token: a single
// byte (prefix 0) or a C128 pair.
struct petcatword {
    const char* keyword;
    unsigned char prefix;
    unsigned char code;
};
// Room for every keyword of a dialect and the ones petcat reads besides.
constexpr int petcatwordsmax = 256;
// The dialect's keywords that petcat spells, in search order: their count.
int petcatwordsof(int dialect, petcatword* words);
// Whether other is a longer keyword that keyword begins.
bool beginslonger(const char* keyword, const char* other);

}  // namespace morvane

#endif
