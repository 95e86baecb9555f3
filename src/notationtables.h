// The vocabulary of the notations beside tok64: how petcat writes and reads
// each character code, the Unicode character that shows each printable
// code, and the names that other tools and magazines give the codes.
#ifndef MORVANE_NOTATIONTABLES_H
#define MORVANE_NOTATIONTABLES_H

#include <cstdint>

#include "tables.h"

namespace morvane {

// petcat's text of each code inside quotes; [0] is "", since 0 ends a line.
// Behind REM and DATA (up to a colon outside quotes) petcat writes every code
// from 0x80 on as "{$hh}", whatever the quotes.
extern const char* const petcatquoted[256];  // index: code
// Outside quotes, below 0x80: the same but for the operator characters,
// which would read back as keywords. A blank is "{$20}" where petcat's
// tokenizer would drop it: before the first code of a line that begins with
// a blank, but for quotes, and behind the first blank of the blanks that end
// a line.
extern const char* const petcatunquoted[128];  // index: code

// A name in braces and the code it reads as.
struct notationname {
    const char* name;
    unsigned char code;
};
// The names petcat reads besides those it writes (petcatquoted), in the
// case it reads them; with "{$hh}", "{N}" (decimal), "{a}" to "{z}", the
// operators in braces, "{N name}", "{Nname}" and "{name*N}" for N of a code.
extern const notationname petcataliases[75];
// Every name petcat reads, those it writes and its aliases, once each, as
// the search from name to code takes them: built from the tables beside
// them, as the tokenizer's own (tables.h), a name compared whole in any case.
constexpr int petcatnamemax = 15;
constexpr int petcatnamecount = 132;
constexpr int petcatnameblocks = (petcatnamecount + headblock - 1) / headblock * headblock;
struct petcatnames {
    alignas(headblock) unsigned char heads[petcatnameblocks];
    searchword words[petcatnamecount][2];  // characters 0 to 7 and 8 to 15
    unsigned char codes[petcatnamecount];
    int count;
};
extern const petcatnames petcatnamesearch;

// petcat's spelling of a keyword of the dialects it shares with this
// program where it differs, or null where petcat has no keyword for the
// token (its listing shows "?ERROR?"). prefix: 0, or the C128 prefix byte.
struct petcatspelling {
    int dialect;
    unsigned char prefix;
    unsigned char code;
    const char* keyword;
};
extern const petcatspelling petcatspellings[3];

// The letters that petcat's lister writes as "{x}" are those that begin one
// of its keywords; in a C128 listing also those that begin "rlum", which its
// tokenizer does not know. Its C128 tokenizer knows POINTER (CE 0A), which
// the dialect here has not: letters that spell it are guarded too.
extern const char* const petcatc128guards[1];
extern const char* const petcatc128keywords[1];

// The Unicode character that shows each code in the graphics set (the one
// a C64 starts in) and in the lower and upper case set; 0 for the control
// codes, which have none. Where two codes show one character, the one the
// keyboard gives stands for it: 0xA0-0xBF, 0xC0-0xDF but 0xDE, and 0xFF
// (pi); 0x60-0x7F, 0xDE and 0xE0-0xFE are then written as escapes.
extern const std::uint32_t unicodegraphics[256];  // index: code
extern const std::uint32_t unicodetext[256];      // index: code
// Whether a printable code is the one that stands for its character.
constexpr bool unicodestandsfor(int code)
{
    return code >= 0x20 && code != 0xDE && (code <= 0x5F || (code >= 0xA0 && code <= 0xDF) || code == 0xFF);
}
// The codes that stand for their characters, by character, for the search
// from character to code: built from the tables beside them.
struct unicodeentry {
    std::uint32_t character;
    unsigned char code;
};
constexpr int unicodeprintable = 128;
struct unicodesearch {
    unicodeentry entries[unicodeprintable];
    int count;
};
extern const unicodesearch unicodegraphicssearch;
extern const unicodesearch unicodetextsearch;

// A name that another tool or a magazine gives a code, read in tok64
// notation with --names=other. Names are read in any case. A name that the
// tools give different codes has code -1 and the codes in choices.
struct othername {
    const char* name;
    int code;
    const char* choices;  // for the message that refuses an ambiguous name
    const char* tools;    // who writes it, for the format document
};
extern const othername othernames[78];

}  // namespace morvane

#endif
