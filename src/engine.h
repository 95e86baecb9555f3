// What a workspace holds: the state of every room that a run changes, each
// room's part of its own type, handed down to the room by the runs.
#ifndef MORVANE_ENGINE_H
#define MORVANE_ENGINE_H

#include "morvane/labels.h"
#include "morvane/workspace.h"
#include "run.h"

namespace morvane {

struct engine {
    // The section at hand: output mode, check mode and a listing with
    // labels each plan one section at a time.
    sectionplan plan;
    // The run at hand: its input, its target and the sinks between.
    runstate run;
};

}  // namespace morvane

#endif
