// Notations: how a listing spells a program's bytes. tok64 is this program's
// own; petcat's is that of the lister most BASIC listings on the web come
// from; Unicode is tok64 with every printable character as the Unicode
// character that shows it. The tokenizer, the lister and the listing format
// each ask this room how the notation at hand writes and reads.
#ifndef MORVANE_NOTATION_H
#define MORVANE_NOTATION_H

#include <cstdint>

#include "notationtables.h"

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
struct madetables;
struct notation {
    int kind;
    int charset;
    bool othernames;
    // Where the tables that petcat's and the Unicode notation make are
    // made: the workspace's, as its run binds it. tok64 needs none.
    madetables* made = nullptr;
};

// What the notations make of the keyword and character tables, made in a
// workspace the first time a run needs them: petcat's keyword search (its
// reader's) and its lister's tables per dialect, and the Unicode pieces
// per character set (the lister's). Each room defines its own part.
struct petcatsearchtables;
struct petcatlistertables;
struct unicodetables;
struct madetables {
    petcatsearchtables* search;
    petcatlistertables* lister;
    unicodetables* unicode;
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

// The UTF-8 byte order mark that a listing may begin with.
constexpr unsigned char byteordermark[3] = {0xEF, 0xBB, 0xBF};

}  // namespace morvane

#endif
