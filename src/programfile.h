// Program files: the load address, then the program's bytes. As a source,
// one program, named after its file.
#ifndef MORVANE_PROGRAMFILE_H
#define MORVANE_PROGRAMFILE_H

#include <cstdint>

#include "container.h"
#include "stream.h"

namespace morvane {

// The longest name of a program file that is kept whole: a path as the
// systems here take one.
constexpr int programfilenamemax = 4096;

// The stream stays the caller's, and must outlive the source; the name is
// a copy.
struct programfile {
    bytestream* stream;  // the file, opened from its start
    char name[programfilenamemax];
    std::int64_t size;  // -1 where it has none (a pipe)
    bool given;         // its program has been yielded
};
// The program is named after the file, its control characters written as
// '_' (namecharacter), as an archive's or an image's names are, so that its
// name stays one line of the listing and shows as it is. size: the file's,
// when it has one, so that an exact listing counts the bytes behind the
// end marker without reading them.
programsource programfilesource(programfile* file, bytestream* stream, const char* name, std::int64_t size = -1);

}  // namespace morvane

#endif
