// A program file as a source of its one program.
#include "programfile.h"

namespace morvane {

namespace {

// Yields a file's one program: programfilesource prepares the state, and the first call of
// nextprogram takes the load address, leaving the stream at the program's bytes.
bool nextprogram(void* context, program* item)
{
    auto* file = static_cast<programfile*>(context);
    if (file->given) return false;
    file->given = true;
    // A missing high byte reads as -1: a file of the one byte 0x01 gives 1 | -256 = -255.
    int address = getword(*file->stream);
    *item = {file->name, address, file->stream, true, false, file->size};
    return true;
}

}  // namespace

programsource programfilesource(programfile* file, bytestream* stream, const char* name, std::int64_t size)
{
    file->stream = stream;
    file->size = size;
    file->given = false;
    int at = 0;
    bool control;
    for (int length; (length = namecharacter(name, &control)) > 0 && at + length < programfilenamemax;
         name += length) {
        for (int i = 0; i < length; ++i) file->name[at++] = control ? '_' : name[i];
    }
    file->name[at] = '\0';
    return {nextprogram, file};
}

}  // namespace morvane
