// Notations: how a listing spells a program's bytes. tok64 is this program's
// own; petcat's is that of the lister most BASIC listings on the web come
// from; Unicode is tok64 with every printable character as the Unicode
// character that shows it. The tokenizer, the lister and the listing format
// each ask this room how the notation at hand writes and reads.
#ifndef MORVANE_NOTATION_H
#define MORVANE_NOTATION_H

#include <atomic>
#include <cstdint>

#include "morvane/notationtables.h"

namespace morvane {

constexpr int tok64notation = 0;
constexpr int petcatnotation = 1;
constexpr int unicodenotation = 2;
constexpr int notationcount = 3;
// The character sets of the C64 and C128: the one they start in (capitals
// and graphics), and the lower and upper case one.
constexpr int graphicsset = 0;
constexpr int textset = 1;
constexpr int charsetcount = 2;

// A listing's notation, the character set a Unicode listing is written in
// (the one it records wins when it is read), and whether brace names that
// other tools write are read too.
struct notation {
    int kind;
    int charset;
    bool othernames;
};
constexpr notation tok64 = {tok64notation, graphicsset, false};

// Their names on the command line and in a listing, in the order of their codes.
extern const char* const notationnames[notationcount];
extern const char* const charsetnames[charsetcount];
// The index of name among count names, -1 for none.
int namedindex(const char* name, const char* const* names, int count);

// The longest line, continuation lines joined, that output mode reads of a
// listing in the notation: tok64's own limit, or in the newer notations all
// that a listed line can take.
int linemaxof(const notation& how);
// The longest continuation line it reads.
int continuationmaxof(const notation& how);

// A brace name as other tools and magazines write it, the braces left out:
// the names of othernames, keys held down with Commodore, Shift or Control
// ("CBM-A", "shift-*", "C=A"), codes by number ("$93", "0x93", "147"), and
// counted forms ("3 DOWN", "5 SPACES", "2WHT", "$c1:20", "wht:2", "wht*2").
// Gives the code, 0 when the name means none, ambiguousname when tools give
// it different codes (choices then says which); count: how many of it, 1
// but for the counted forms, 0 for a count out of 1 to 255.
constexpr int ambiguousname = -1;
int othercode(const char* name, int* count, const char** choices);
// A code written by number as other tools write it: "$93", "0x93", or
// decimal digits without the leading zeros tok64 wants. 0 for none.
int numbercode(const char* name);

// petcat's notation.
// The keywords of a dialect as petcat's tokenizer searches them, made once;
// null for a code that names no dialect.
struct petcatkeywords;
const petcatkeywords* petcatkeywordsof(int dialect);
// The keyword that the text begins with as petcat's tokenizer reads it: in
// lower case only, the longest of the dialect's, in petcat's spelling.
// Gives its length and its token bytes, 0 when none matches before end,
// which is the end of a text that ends with a zero, and for no keywords.
int petcatkeyword(const unsigned char* text, const unsigned char* end, const petcatkeywords* keywords,
                  unsigned char* token, int* tokensize);
// The code of a brace escape as petcat writes it, the braces left out:
// its names in any case, "$hh", decimal numbers, "a" to "z" (and "A" to "Z"
// for the shifted letters), the operators, and the counted forms "3 down",
// "3down", "down*3". 0 for none; count as for othercode.
int petcatcode(const char* name, int* count);
// A line as petcat's lister writes it (the line number in five places, a
// blank, the body), except where petcat's own text would read back as other
// bytes: there it writes what petcat reads back as these.
void petcatline(const unsigned char* line, char* text, int dialect);
// petcat's brace form of a code, as its lister writes it inside quotes.
const char* petcatname(unsigned char code);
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

// Unicode.
// The character that shows code in the character set, 0 for a code written
// as an escape: a control code, or one whose character another code stands for.
std::uint32_t unicodeof(unsigned char code, int charset);
// The code that a character stands for, 0 for none.
int unicodecode(std::uint32_t character, int charset);
// The character encoded in UTF-8 at p, before end: its length in bytes, 0
// for bytes that encode none and where nothing lies before end.
int utf8decode(const unsigned char* p, const unsigned char* end, std::uint32_t* character);
// Writes character in UTF-8: its length, 1 to 4.
int utf8encode(std::uint32_t character, char* out);
// What the notations make of the tables (petcat's per dialect, the Unicode
// pieces per set) is made the first time it is needed, by one caller, while
// any other waits; no lock nor runtime library is needed for that (a
// function's own static would call the C++ runtime, which the program does
// without). tomake: whether the caller is to make it, on a state that
// starts at 0; if not, it is there once this returns. madenow: it is there.
bool tomake(std::atomic<int>& state);
void madenow(std::atomic<int>& state);

// The UTF-8 byte order mark that a listing may begin with.
constexpr unsigned char byteordermark[3] = {0xEF, 0xBB, 0xBF};

}  // namespace morvane

#endif
