// petcat's notation as its lister writes it.
#ifndef MORVANE_PETCATLISTER_H
#define MORVANE_PETCATLISTER_H

#include <cstdint>

#include "notation.h"
#include "petcatreader.h"

namespace morvane {

// What the lister makes of a dialect's tables before it lists a line,
// apart in a namespace of its own: its pieces are not the other notations'.
namespace petcatlisting {

// What the lister knows of a dialect beforehand. petcat's lister writes a
// letter as "{x}" where its bytes would begin a keyword of petcat's main
// table (the single-byte tokens; TFC3's and the C128 pairs are not among
// them, "rlum" is), even where a byte from 0x61 to 0x7A behind the letters
// would only make an abbreviation of one ("pR"). Beyond that a letter or a
// token is looked at again where the text behind it could make a longer
// keyword: a letter and the letter behind it that begin a keyword, a token
// and the character behind it that a longer keyword goes on with.
struct letterset {
    std::uint64_t bits[2];
    bool has(unsigned char c) const { return c < 128 && (bits[c / 64] >> (c % 64) & 1); }
    void add(unsigned char c) { bits[c / 64] |= 1ull << (c % 64); }
};
constexpr int guardsmax = 8;
struct dialectfacts {
    const char* guards[26][26][guardsmax];  // petcat's main table, by first two letters, in capitals
    unsigned char guardcount[26][26];
    bool textpair[26][26];   // of any keyword of the dialect
    letterset longer[256];   // behind a single-byte token: what a longer keyword goes on with
    letterset longerfe[64];
    letterset longerce[16];
};

// One code's text as the lister writes it, copied eight characters at a
// time: a copy may write beyond the text, but never beyond the thirteen
// characters that each body byte may take of the area.
constexpr int copysize = 8;
struct piece {
    char text[15];
    unsigned char length;
};
static_assert(sizeof(piece) == 16);

// What a code is to the loop: copied as it is, or looked at.
enum codekind : unsigned char {
    copied,   // its text, of eight characters at most, taken by one copy
    twice,    // its text, of more, taken by two
    ends,     // the terminator
    quotes,   // the quote character
    letter,   // outside quotes: a letter, which may begin a keyword
    token,    // outside quotes: a token that ends a mode, begins one or may read as a longer keyword
    colon,    // behind DATA, a colon may end it
};
// The codes on one side of the quotes: outside them, inside them, and
// behind REM and DATA whatever the quotes.
struct pieceset {
    piece pieces[256];
    codekind kinds[256];
};
constexpr int outsideset = 0;
constexpr int insideset = 1;
constexpr int verbatimset = 2;

// Outside quotes a token's text: a keyword in lower case, or nothing for
// one that petcat writes as {$hh}; the C128 pairs apart.
struct byteset {
    std::uint64_t bits[4];
    bool has(unsigned char b) const { return bits[b / 64] >> (b % 64) & 1; }
    void add(unsigned char b) { bits[b / 64] |= 1ull << (b % 64); }
};
struct dialectlister {
    dialectfacts facts;
    pieceset sets[3];
    piece words[256];
    piece fewords[64];
    piece cewords[16];
    unsigned char firsts[128];  // the first character of a code below 0x80 outside quotes
    byteset extended[256];      // behind a single-byte token: the codes whose text a longer keyword goes on with
};

}  // namespace petcatlisting

// The lister's tables of every dialect, each made in a workspace the first
// time a run writes petcat's notation in it.
struct petcatlistertables {
    petcatlisting::dialectlister listers[petcatdialects];
    bool made[petcatdialects] = {};
};

// A line as petcat's lister writes it (the line number in five places, a
// blank, the body), except where petcat's own text would read back as other
// bytes: there it writes what petcat reads back as these. Its tables are
// made's.
void petcatline(const unsigned char* line, char* text, int dialect, const madetables& made);
// petcat's brace form of a code, as its lister writes it inside quotes.
const char* petcatname(unsigned char code);

}  // namespace morvane

#endif
