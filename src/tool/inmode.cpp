// Input mode at the edge: program files, T64 archives and disk images read
// from their files and listed.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modes.h"
#include "morvane/convert.h"
#include "morvane/diskgeometry.h"
#include "morvane/diskread.h"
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
// The standard input's program is named as a file would be.
constexpr char standardinputname[] = "stdin.prg";

programsource openprogramfile(inputfile& in)
{
    bool piped = std::strcmp(in.path, standardinput) == 0;
    // Only a regular file's size is the end of its bytes; a pipe's tail is read.
    struct stat info;
    std::int64_t size = !piped && fstat(in.fd, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
    return programfilesource(&in.program, &in.stream, piped ? standardinputname : basenameof(in.path), size);
}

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

// A file given as a program file that gave none: the hint of what it is
// when it leaves no doubt, from its header and, for a regular file, its size.
void hint(inputfile& in)
{
    unsigned char header[t64headersize];
    ssize_t count = pread(in.fd, header, sizeof header, 0);
    struct stat info;
    std::uint64_t size = fstat(in.fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    const char archiveoption[] = {optionswitch, 't', '\0'};
    hintcontainer(header, count > 0 ? static_cast<std::size_t>(count) : 0, size, in.path, archiveoption,
                  longoptions ? "--disk" : nullptr, *in.messages);
}

// The source as the lister takes it: a section is whole once the lister
// asks for the next program, or is done.
struct sectionedsource {
    programsource source;
    const sectionedlisting* listing;
    bool begun;  // a program was given: its section, if any, is being written
};

void closesection(sectionedsource& sections)
{
    const sectionedlisting& listing = *sections.listing;
    if (sections.begun && listing.ended) listing.ended(listing.context);
    sections.begun = false;
}

bool nextsectioned(void* context, program* item)
{
    auto& sections = *static_cast<sectionedsource*>(context);
    closesection(sections);
    sections.begun = sections.source.next(sections.source.context, item);
    return sections.begun;
}

}  // namespace

int listinput(const char* path, int kind, const listoptions& options, std::FILE* listing)
{
    return listinput(path, kind, options, {streamsink(listing), nullptr, nullptr});
}

int listinput(const char* path, int kind, const listoptions& options, const sectionedlisting& listing)
{
    const messagesink messages = printedmessages();
    inputfile& in = input;
    in.path = path;
    in.messages = &messages;
    in.file.failed = false;
    bool piped = std::strcmp(path, standardinput) == 0;
    // Archives and images are read at offsets, which a pipe has not.
    if (piped && kind == archivekind) fatal("T64 archives are not read from the standard input: %s\n", path);
    if (piped && kind == diskkind) fatal("Disk images are not read from the standard input: %s\n", path);
    in.fd = piped ? STDIN_FILENO : open(path, O_RDONLY | O_NOCTTY);
    openstream(in.stream, descriptorreader(&in.fd), 0, !piped);
    if (!readable(in)) fatal("Unable to open input file: %s\n", path);
    sectionedsource sections = {containers[kind](in), &listing, false};
    unsigned long listed = listprograms(runspace(), {nextsectioned, &sections}, options, listing.text, messages);
    closesection(sections);
    // A read error looks like the end of the file to the line walk; the
    // listing holds what was read, and the run ends here.
    if (in.stream.failed || in.file.failed) fatal("Unable to open input file: %s\n", path);
    if (!listed && kind == programfilekind && !piped) hint(in);
    if (!piped) close(in.fd);
    return listed ? 0 : 1;
}

}  // namespace morvane
