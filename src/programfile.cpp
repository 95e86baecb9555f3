// A program file as a source of its one program.
#include "morvane/programfile.h"

namespace morvane {

namespace {

bool nextprogram(void* context, program* item)
{
    auto* file = static_cast<programfile*>(context);
    if (file->given) return false;
    file->given = true;
    int address = getword(*file->stream);
    *item = {file->name, address, file->stream, true, false};
    return true;
}

}  // namespace

programsource programfilesource(programfile* file, bytestream* stream, const char* name)
{
    *file = {stream, name, false};
    return {nextprogram, file};
}

}  // namespace morvane
