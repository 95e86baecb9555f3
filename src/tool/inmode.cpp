// Input mode at the edge: program files, T64 archives and disk images read
// from their files and listed.
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modes.h"
#include "morvane/convert.h"
#include "morvane/programfile.h"
#include "morvane/t64.h"
#include "platform.h"

namespace morvane {

namespace {

// One file being listed, and what its container reads it with.
struct inputfile {
    const char* path;
    int fd;
    bytestream stream;  // opened from the file's start, its first block read
    descriptorfile file;
    const messagesink* messages;
    programfile program;
    t64reader archive;
    diskimage image;
    diskreader disk;
};
inputfile input;

// The containers input mode reads, in the order of their kind: each opens
// the file as its source, or ends the run with its message.
programsource openprogramfile(inputfile& in) { return programfilesource(&in.program, &in.stream, basenameof(in.path)); }

programsource openarchive(inputfile& in)
{
    if (!opent64(&in.archive, &in.stream, in.path, *in.messages)) std::exit(1);
    return t64source(&in.archive);
}

programsource opendiskimage(inputfile& in)
{
    if (!bindfile(&in.file, in.fd)) fatal("Unable to open input file: %s\n", in.path);
    if (identifydisk(&in.image, &in.file.file, in.path, *in.messages)) fatal("File is not a disk image: %s\n", in.path);
    opendiskreader(&in.disk, &in.image);
    return disksource(&in.disk);
}

programsource (*const containers[])(inputfile&) = {openprogramfile, openarchive, opendiskimage};
static_assert(programfilekind == 0 && archivekind == 1 && diskkind == 2);

// A directory opens like a file on many systems and reads as an empty one;
// a read error at the start reads so too: neither passes for a file with
// nothing in it.
bool readable(inputfile& in)
{
    struct stat info;
    if (in.fd < 0 || fstat(in.fd, &info) != 0 || S_ISDIR(info.st_mode)) return false;
    fillstream(in.stream);
    return !in.stream.failed;
}

}  // namespace

void listinput(const char* path, int kind, const listoptions& options, std::FILE* listing)
{
    const messagesink messages = printedmessages();
    inputfile& in = input;
    in.path = path;
    in.messages = &messages;
    in.file.failed = false;
    in.fd = open(path, O_RDONLY | O_NOCTTY);
    openstream(in.stream, descriptorreader(&in.fd));
    if (!readable(in)) fatal("Unable to open input file: %s\n", path);
    const textsink out = streamsink(listing);
    listprograms(containers[kind](in), options, out, messages);
    // A read error looks like the end of the file to the line walk; the
    // listing holds what was read, and the run ends here.
    if (in.stream.failed || in.file.failed) fatal("Unable to open input file: %s\n", path);
    close(in.fd);
}

}  // namespace morvane
