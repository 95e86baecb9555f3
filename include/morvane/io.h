// How bytes reach the core and leave it: through callbacks that the caller
// binds to a file, a pipe or memory. The core never opens anything.
#ifndef MORVANE_IO_H
#define MORVANE_IO_H

#include <cstddef>
#include <cstdint>

#include "morvane/runoptions.h"

namespace morvane {

// Reads up to count bytes at offset: how many it read, fewer only at the end
// of the data, or -1 when they cannot be read. A reader that cannot go back
// (a pipe) refuses an offset other than the one it stands at.
struct blockreader {
    long (*read)(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count);
    void* context;
};

// A file that is read and changed in place: an archive or a disk image. Each
// call is true when all of it was done.
struct blockfile {
    blockreader reader;
    bool (*write)(void* context, std::uint64_t offset, const unsigned char* bytes, std::size_t count);
    bool (*resize)(void* context, std::uint64_t size);
    void* context;
    std::uint64_t size;  // as it was opened; the core keeps it up to date
};

// Text going out, such as a listing: false when it could not be written.
struct textsink {
    bool (*write)(void* context, const char* text, std::size_t size);
    void* context;
};

// Takes programs one at a time: begin, its bytes (the load address not
// among them) in order, then complete with the address of its last byte, or
// abandon when the program cannot be made whole. A write that fails is
// kept in mind and reported by complete. begin and complete say done (it
// takes the program, or has it whole), refused (not this program, the
// message said why; the run goes on) or failed (the message said why; the
// run ends).
struct programsink {
    outcome (*begin)(void* context, const char* name, int address);
    void (*write)(void* context, const unsigned char* bytes, std::size_t count);
    outcome (*complete)(void* context, int end);
    void (*abandon)(void* context);
    void* context;
};

// A reader of bytes in memory.
struct memoryspan {
    const unsigned char* bytes;
    std::size_t size;
};
blockreader memoryreader(memoryspan* span);

}  // namespace morvane

#endif
