// Output mode: listings back to program files and T64 entries.
#include <cstdlib>

#include "morvane.h"

void txt2bas(const char* path, int, int)
{
    std::fprintf(stderr, "Output mode is not available in this build: %s\n", path);
    std::exit(1);
}
