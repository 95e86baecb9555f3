// The lister's pieces: the text of each byte on each side of the quotes,
// as the notations write it, and the tables of them that a workspace makes.
#ifndef MORVANE_PIECES_H
#define MORVANE_PIECES_H

#include "notation.h"

namespace morvane {

// The text of one byte, as far as it does not depend on the bytes around
// it: at most 13 characters ("{reverse off}"). It is copied eight
// characters at a time, so a copy may write a few characters beyond the
// byte's text, never beyond the 13 that each byte may take of the area.
constexpr int piecemax = 13;
constexpr int copysize = 8;
enum piecekind : unsigned char {
    copied,    // the text, and nothing more, taken by one copy
    plain,     // the text, and nothing more
    ends,      // the terminator
    quotes,    // the quote character: the mode changes behind it
    dialectal  // outside quotes 0xCB to 0xFE and 0x64: the dialect's, and maybe the next byte's
};
struct piece {
    char text[piecemax];
    unsigned char length;
    piecekind kind;
    unsigned char run;  // inside quotes: how many equal bytes begin a run, 0 for none
};
static_assert(piecemax > copysize && piecemax < 2 * copysize && sizeof(piece) == 16);

// Every byte's text on each side of the quotes, in plain or strict mode.
struct pieceset {
    piece outside[256];
    piece inside[256];
};

// The Unicode pieces of each character set, made the first time a run
// of the workspace needs them.
struct unicodetables {
    pieceset sets[charsetcount];
    bool made[charsetcount] = {};
};

}  // namespace morvane

#endif
