// The names the sections of a run have written (the core's names.h), held for
// the run in the C library's memory.
#ifndef MORVANE_TOOL_RUNNAMES_H
#define MORVANE_TOOL_RUNNAMES_H

#include "names.h"

namespace morvane {

extern nameset runnames;
// A new run begins.
void forgetnames();

}  // namespace morvane

#endif
