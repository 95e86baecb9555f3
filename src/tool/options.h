// The command line: one table of options, from which the parser, the usage
// text and --help are made.
#ifndef MORVANE_OPTIONS_H
#define MORVANE_OPTIONS_H

#include <cstdio>

#include "morvane/labels.h"

namespace morvane {

// What a command line asks for.
constexpr int inputmode = 1;
constexpr int outputmode = 2;
struct commandline {
    int mode;
    bool t64;
    bool convertall;
    bool strict;
    int dialect;      // forced in output mode: -2 and its kin, --dialect
    int listdialect;  // input mode: --dialect, dialectauto among them
    bool exact;
    bool check;
    bool autodialect;
    bool quiet;
    bool disk;
    bool replace;
    int labels;                 // labelsnone, labelsrenumbered, labelskept
    linenumbering numbering;    // --number and --renumber
    int notation;     // tok64notation, petcatnotation, unicodenotation
    int charset;      // of a Unicode listing
    bool othernames;  // read the brace names other tools write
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
