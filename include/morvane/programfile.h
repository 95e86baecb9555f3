// Program files: the load address, then the program's bytes. As a source,
// one program, named after its file.
#ifndef MORVANE_PROGRAMFILE_H
#define MORVANE_PROGRAMFILE_H

#include "morvane/container.h"
#include "morvane/io.h"

namespace morvane {

struct programfile {
    bytestream* stream;  // the file, opened from its start
    const char* name;
    bool given;  // its program has been yielded
};
programsource programfilesource(programfile* file, bytestream* stream, const char* name);

}  // namespace morvane

#endif
