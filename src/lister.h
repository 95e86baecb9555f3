// Tokenized BASIC to listing text: one line, and one whole program.
#ifndef MORVANE_LISTER_H
#define MORVANE_LISTER_H

#include <cstddef>

#include "stream.h"
#include "morvane/message.h"
#include "notation.h"

namespace morvane {

// Writes the text of a tokenized line (line number, body, terminator) into
// text, linetextmax characters at most, the zero included. Of line it reads
// tokenizedmax bytes at most, and those only up to the terminator: a line
// without one among them ends there, its last byte read as the terminator.
// So do the two calls below.
void detokenize(const unsigned char* line, char* text, int dialect, int strict);
// Like detokenize, but escapes every byte whose text would read back as
// another: tokenize in the same dialect gives the line's bytes again. 1 when
// no text can do that (a line number above 63999 is always reported).
int detokenizeexact(const unsigned char* line, char* text, int dialect, int strict);
// The same in any notation: exact as detokenizeexact, with its result; 0
// for a plain line. Strict names are tok64's only.
int listline(const unsigned char* line, char* text, int dialect, int strict, bool exact, const notation& how);

// How input mode lists: every load address or the five known ones only,
// strict names, listings that read back to the very bytes, no progress
// messages, the dialect: 0 for that of the load address, a dialect for
// every program whatever its address (named in the address line), or
// dialectauto; labels at the jump targets (labels.h: labelsnone,
// labelsrenumbered, labelskept); and in which notation.
struct listoptions {
    bool convertall;
    bool strict;
    bool exact;
    bool quiet;
    int dialect;
    int labels = 0;
    notation how = tok64;
};

// One program as a container holds it: its name, its load address (as read:
// -1 and less for a file too short to hold one) and its bytes behind it.
// ownstail: what follows the end marker belongs to the program (a program
// file), not to the next one (an archive), so an exact listing counts it.
// member: one of several programs of an archive or image, which input mode
// names as it comes to it. end: where its bytes end, when the container
// knows it (a file's size), so that a tail is counted without reading it;
// -1 where only reading it to its end tells.
struct program {
    const char* name;
    int address;
    bytestream* bytes;
    bool ownstail;
    bool member;
    std::int64_t end = -1;
};

// A program listed with labels is read whole first: its links only go
// forward through 16-bit addresses, so its lines, each kept with the zeros
// that end it, fit here.
constexpr std::size_t chainbytesmax = 4 * 65536;
constexpr int chainlinesmax = 65536;
struct programchain {
    unsigned char bytes[chainbytesmax];
    unsigned offsets[chainlinesmax];
    int count;
    std::size_t used;
    bool broken;  // the marker line of a broken chain follows the lines
    const char* name;
    int dialect;
    bool strict;
    bool exact;
    notation how;
};
// A workspace's: listing with labels works in it (labels.h).
struct labelwork;

// Lists the program as one section of a listing, with its messages: false
// when it gives none (a load address it does not take), and, saying
// nothing, for options out of their ranges or a program without bytes. A
// program listed with labels is read into chain first.
bool listprogram(const program& item, const listoptions& options, const textsink& listing,
                 const messagesink& messages, programchain& chain, labelwork& labels);

// Whether the bytes from the stream's place on, a load address and what
// follows it, hold a chain of lines that reaches its end marker, followed
// as a listing follows it whatever the address.
bool chainends(bytestream& bytes);

}  // namespace morvane

#endif
