// What the runs of the modes keep in a workspace: the input being read
// through its container, the archive or image being written into, and the
// sinks that stand between the tokenizer and the caller's.
#ifndef MORVANE_RUN_H
#define MORVANE_RUN_H

#include "convert.h"
#include "diskcheck.h"
#include "diskformat.h"
#include "diskgeometry.h"
#include "diskread.h"
#include "diskwrite.h"
#include "morvane/morvane.h"
#include "names.h"
#include "programfile.h"
#include "t64.h"

namespace morvane {

// The caller's reader, with whether any read of it failed: the run's
// containers read it through their own streams and files.
struct guardedreader {
    blockreader from;
    bool failed;
};

// The source as the lister takes it: a section is whole once the lister
// asks for the next program, or is done.
struct sectionedsource {
    programsource source;
    listingout listing;
    bool begun;  // a program was given: its section, if any, is being written
};

// The rules a section's name passes before the caller's program files
// take it.
struct namerules {
    programsink files;
    const char* ownname;
    bool folders;
    char separator;
    const messagesink* messages;
    const char* name;  // of the program at hand
};

// Counts the programs that went into the target whole.
struct receivingsink {
    programsink sink;
    bool* received;
};

// The longest name of a target kept: a path as the systems here take one.
constexpr int targetnamemax = 4096;

struct runstate {
    messagesink messages;
    guardedreader guard;
    bytestream stream;
    bool reading = false;  // a run has opened the stream
    sectionedsource sections;
    programfile program;
    t64reader archive;
    blockfile imagefile;
    diskimage image;
    diskreader disk;
    namewatch names;
    // Output mode's chain of sinks, from the caller's back to the tokenizer.
    namerules rules;
    refusingsink refusal;
    receivingsink receiving;
    watchedsink watched;
    // The archive or image open for output mode.
    outputkind targetkind;
    bool targetopen = false;
    bool received = false;
    messagesink targetmessages;
    blockfile targetfile;
    char targetname[targetnamemax + 1];
    t64writer writer;
    diskimage targetimage;
    diskwriter diskfiles;
};

}  // namespace morvane

#endif
