// Check mode at the edge: each listing read from its file, its findings
// printed behind its name and line.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modes.h"

namespace morvane {

namespace {

bytestream listing;  // one listing at a time

// A listing that cannot be read twice (a pipe) is taken whole into memory
// first, up to pipedlistingmax.
struct pipedlisting {
    unsigned char* bytes;
    std::size_t size;
    memoryspan span;
};
pipedlisting piped;

// Reads the rest of the stream into memory: false when it passes the bound,
// or cannot be read.
bool takewhole(bytestream& stream)
{
    piped.size = 0;
    std::size_t room = 0;
    for (;;) {
        if (stream.position == stream.end && !fillstream(stream)) return !stream.failed;
        std::size_t part = stream.end - stream.position;
        if (piped.size + part > pipedlistingmax) return false;
        if (piped.size + part > room) {
            room = room ? 2 * room : 65536;
            if (room > pipedlistingmax) room = pipedlistingmax;
            auto* bytes = static_cast<unsigned char*>(std::realloc(piped.bytes, room));
            if (!bytes) return false;
            piped.bytes = bytes;
        }
        std::memcpy(piped.bytes + piped.size, stream.buffer + stream.position, part);
        piped.size += part;
        stream.position = stream.end;
    }
}

}  // namespace

int findfaults(const char* path, const runoptions& options)
{
    // Longest listing name a finding names; no system here opens a longer one.
    constexpr std::size_t pathmax = 4096;
    if (std::strlen(path) > pathmax) fatal("Unable to open input file: %s\n", path);
    bool standard = std::strcmp(path, standardinput) == 0;
    int fd = standard ? STDIN_FILENO : open(path, O_RDONLY | O_NOCTTY);
    struct stat info;
    bool seekable = fd >= 0 && lseek(fd, 0, SEEK_CUR) != -1;
    openstream(listing, descriptorreader(&fd), 0, seekable);
    if (fd < 0 || fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || (fillstream(listing), listing.failed))
        fatal("Unable to open input file: %s\n", path);
    if (!seekable) {
        if (!takewhole(listing)) {
            if (listing.failed) fatal("Unable to open input file: %s\n", path);
            fatal("Unable to read input file twice: %s\n", path);
        }
        piped.span = {piped.bytes, piped.size};
    }
    char unnamed[unnamedmax];
    unnamedprogram(path, unnamed);
    const runinput input = {path, seekable ? descriptorreader(&fd) : memoryreader(&piped.span), -1, true, unnamed};
    outcome result = runcheck(runspace(), options, input, &runnames, placedmessages(&path));
    if (result == outcome::unseekable) fatal("Unable to read input file twice: %s\n", path);
    if (result == outcome::unreadable) fatal("Unable to open input file: %s\n", path);
    if (result != outcome::done && result != outcome::found) std::exit(1);
    if (!standard) close(fd);
    return result == outcome::found ? 1 : 0;
}

}  // namespace morvane
