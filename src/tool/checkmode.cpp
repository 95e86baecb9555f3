// Check mode at the edge: each listing read from its file, its findings
// printed behind its name and line.
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modes.h"
#include "morvane/check.h"

namespace morvane {

namespace {

bytestream listing;  // one listing at a time

}  // namespace

int findfaults(const char* path, int forced, bool autodialect, const linenumbering& numbering)
{
    // Longest listing name a finding names; no system here opens a longer one.
    constexpr std::size_t pathmax = 4096;
    if (std::strlen(path) > pathmax) fatal("Unable to open input file: %s\n", path);
    int fd = open(path, O_RDONLY | O_NOCTTY);
    struct stat info;
    bool seekable = fd >= 0 && lseek(fd, 0, SEEK_CUR) != -1;
    openstream(listing, descriptorreader(&fd), 0, seekable);
    if (fd < 0 || fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || (fillstream(listing), listing.failed))
        fatal("Unable to open input file: %s\n", path);
    const messagesink placed = placedmessages(&path);
    int result = checklisting(listing, forced, autodialect, placed, numbering);
    if (result == checkunseekable) fatal("Unable to read input file twice: %s\n", path);
    if (listing.failed) fatal("Unable to open input file: %s\n", path);
    close(fd);
    return result == checkfound ? 1 : 0;
}

}  // namespace morvane
