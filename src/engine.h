// What a workspace holds: the state of every room that a run changes, each
// room's part of its own type, handed down to the room by the runs.
#ifndef MORVANE_ENGINE_H
#define MORVANE_ENGINE_H

#include "labels.h"
#include "lister.h"
#include "petcatlister.h"
#include "petcatreader.h"
#include "pieces.h"
#include "morvane/workspace.h"

namespace morvane {

// The runs of the modes stand above every room: their state (run.h) is
// kept here as memory of its own, made by the first run that needs it.
constexpr std::size_t runstatemax = 64 * 1024;

struct engine {
    // The section at hand: output mode, check mode and a listing with
    // labels each plan one section at a time.
    sectionplan plan;
    // The program at hand, read whole when it is listed with labels, and
    // what its labels are planned in.
    programchain chain;
    labelwork labels;
    // The notations' tables, made as runs first need them.
    petcatsearchtables search;
    petcatlistertables lister;
    unicodetables unicode;
    madetables made;
    // The run at hand: its input, its target and the sinks between.
    alignas(16) unsigned char runmemory[runstatemax];
    bool runmade = false;

    engine();
};

// The notation as the workspace's runs write and read it: with its tables.
notation boundnotation(engine& work, notation how);
// A workspace's tables, for the callers of the line functions (listline,
// tokenize) in petcat's or the Unicode notation outside a run: the tests,
// the fuzz targets.
madetables* madein(workspace& space);

}  // namespace morvane

#endif
