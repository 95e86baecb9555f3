// The command line: one table of options, from which the parser, the usage
// text and --help are made.
#ifndef MORVANE_OPTIONS_H
#define MORVANE_OPTIONS_H

#include <cstdio>

#include "rooms.h"

namespace morvane {

// What a command line asks for: the mode, the one value of options the
// runs take, and what only the program's edge reads.
constexpr int inputmode = 1;
constexpr int outputmode = 2;
struct commandline {
    int mode;
    runoptions options;
    bool t64;
    bool check;
    bool disk;
    bool automatic;           // --dialect=auto, for input mode only
    const char* listingpath;  // "-" for the standard output
    const char* diskpath;     // null for none
    int first;                // the first file argument
};

// Reads the options into line. Gives -1 when the files are to be converted,
// else the exit status of a run that ends with the options (help, version,
// a mistyped command line), its text printed.
int readoptions(int argc, char* argv[], commandline* line);

}  // namespace morvane

#endif
