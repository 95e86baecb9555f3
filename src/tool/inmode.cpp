// Input mode at the edge: program files, T64 archives and disk images read
// from their files and listed.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modes.h"
#include "platform.h"

namespace morvane {

namespace {

// The standard input's program is named as a file would be.
constexpr char standardinputname[] = "stdin.prg";

// What a file that cannot be opened reads as: the run says nothing of it,
// and the program says it cannot open it.
long unreadable(void*, std::uint64_t, unsigned char*, std::size_t) { return -1; }

int fd;

}  // namespace

int listinput(const char* path, const runoptions& options, std::FILE* listing)
{
    return listinput(path, options, listingout{streamsink(listing)});
}

int listinput(const char* path, const runoptions& options, const listingout& listing)
{
    bool piped = std::strcmp(path, standardinput) == 0;
    runinput input = {path, descriptorreader(&fd), -1, !piped, piped ? standardinputname : basenameof(path)};
    const char archiveoption[] = {optionswitch, 't', '\0'};
    input.archiveoption = archiveoption;
    if (!longoptions) input.diskoption = nullptr;
    // Archives and images are read at offsets, which a pipe has not: the
    // run refuses them unread.
    fd = -1;
    if (!piped || options.input == inputkind::programfile)
        fd = piped ? STDIN_FILENO : open(path, O_RDONLY | O_NOCTTY);
    // A directory opens like a file on many systems and reads as an empty
    // one: it does not pass for a file with nothing in it.
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) input.reader = {unreadable, nullptr};
    else if (!piped && S_ISREG(info.st_mode)) input.size = info.st_size;
    outcome result = runlist(runspace(), options, input, listing, printedmessages());
    if (result == outcome::unreadable) fatal("Unable to open input file: %s\n", path);
    if (result != outcome::done && result != outcome::incomplete) std::exit(1);
    if (!piped && fd >= 0) close(fd);
    return result == outcome::done ? 0 : 1;
}

}  // namespace morvane
