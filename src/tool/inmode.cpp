// Input mode at the edge: program files, T64 archives and disk images read
// from their files and listed.
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modes.h"
#include "morvane/convert.h"
#include "morvane/t64.h"
#include "platform.h"

namespace morvane {

namespace {

bytestream stream;  // one file at a time
diskreader disklisting;

// A directory opens like a file on many systems and reads as an empty one;
// a read error at the start reads so too: neither passes for a file with
// nothing in it. The stream's first block is read already.
bool readable(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return false;
    fillstream(stream);
    return !stream.failed;
}

}  // namespace

void listinput(const char* path, int kind, const listoptions& options, std::FILE* listing)
{
    int fd = open(path, O_RDONLY | O_NOCTTY);
    openstream(stream, descriptorreader(&fd));
    if (fd < 0 || !readable(fd)) fatal("Unable to open input file: %s\n", path);
    const textsink out = streamsink(listing);
    const messagesink messages = printedmessages();
    bool failed = false;
    if (kind == programfilekind) {
        int address = getword(stream);
        listprogram({basenameof(path), address, &stream, true, false}, options, out, messages);
        failed = stream.failed;
    } else if (kind == archivekind) {
        t64reader archive;
        if (!opent64(&archive, &stream, path, messages)) std::exit(1);
        listprograms(t64source(&archive), options, out, messages);
        failed = stream.failed;
    } else {
        descriptorfile file;
        diskimage image;
        if (!bindfile(&file, fd)) fatal("Unable to open input file: %s\n", path);
        if (identifydisk(&image, &file.file, path, messages)) fatal("File is not a disk image: %s\n", path);
        opendiskreader(&disklisting, &image);
        listprograms(disksource(&disklisting), options, out, messages);
        failed = file.failed;
    }
    // A read error looks like the end of the file to the line walk; the
    // listing holds what was read, and the run ends here.
    if (failed) fatal("Unable to open input file: %s\n", path);
    close(fd);
}

}  // namespace morvane
