// The names the sections of a run have written (morvane/names.h), held for
// the run in the C library's memory.
#ifndef MORVANE_TOOL_NAMES_H
#define MORVANE_TOOL_NAMES_H

#include "morvane/names.h"

namespace morvane {

extern nameset runnames;
// A new run begins.
void forgetnames();

}  // namespace morvane

#endif
