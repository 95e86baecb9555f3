// The names the sections of a run have written, in the C library's memory.
#include "runnames.h"

#include <cstdlib>

namespace morvane {

namespace {

unsigned char* resizeblock(void*, unsigned char* block, std::size_t size)
{
    return static_cast<unsigned char*>(std::realloc(block, size));
}

}  // namespace

nameset runnames = {resizeblock, nullptr, nullptr, 0, 0, 0, 0};

void forgetnames() { forgetnames(runnames); }

}  // namespace morvane
