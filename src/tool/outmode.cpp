// Output mode at the edge: each listing read from its file, and its
// programs written as program files, into the archive or into the image.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "modes.h"
#include "convert.h"
#include "diskcheck.h"
#include "diskformat.h"
#include "diskgeometry.h"
#include "diskwrite.h"
#include "t64.h"
#include "platform.h"
#include "safefile.h"

namespace morvane {

namespace {

bytestream listing;  // one listing at a time

// A section is begun, written or given up: nothing before where the
// listing stands is read again.
void passedlisting();

// Program files: each written whole beside its target before it takes the
// target's name.
struct programfiles {
    const struct stat* listing;  // the listing being read, which is never written
    const messagesink* messages;
    replacement file;
    const char* name;
    unsigned char address[2];
    bool pending;  // the address is not written yet
    bool failed;
};

outcome beginprogram(void* context, const char* name, int address)
{
    auto* files = static_cast<programfiles*>(context);
    int target = beginreplace(&files->file, name, files->listing);
    if (target != replaceready) {
        say(*files->messages, messagekind::error, 0, "%s%s\n", replacemessages[target], name);
        return outcome::refused;
    }
    files->name = name;
    files->address[0] = static_cast<unsigned char>(address & 0xFF);
    files->address[1] = static_cast<unsigned char>((address >> 8) & 0xFF);
    files->pending = true;
    files->failed = false;
    return outcome::done;
}

// The load address goes out with the first block, in one call.
void writeprogram(void* context, const unsigned char* bytes, std::size_t count)
{
    auto* files = static_cast<programfiles*>(context);
    int fd = files->file.fd;
    if (files->failed) return;
    if (files->pending) {
        files->pending = false;
        iovec parts[2] = {{files->address, sizeof files->address}, {const_cast<unsigned char*>(bytes), count}};
        ssize_t done;
        do done = writev(fd, parts, 2);
        while (done < 0 && errno == EINTR);
        if (done < 0) {
            files->failed = true;
            return;
        }
        std::size_t whole = sizeof files->address + count;
        std::size_t written = static_cast<std::size_t>(done);
        if (written < sizeof files->address) {
            files->failed = !writeall(fd, files->address + written, sizeof files->address - written)
                            || !writeall(fd, bytes, count);
        } else if (written < whole) {
            std::size_t taken = written - sizeof files->address;
            files->failed = !writeall(fd, bytes + taken, count - taken);
        }
        return;
    }
    files->failed = !writeall(fd, bytes, count);
}

outcome completeprogram(void* context, int)
{
    auto* files = static_cast<programfiles*>(context);
    if (files->pending) writeprogram(files, nullptr, 0);
    if (files->failed) {
        dropreplace(&files->file);
    } else if (finishreplace(&files->file)) {
        return outcome::done;
    }
    return outcome::failed;
}

void abandonprogram(void* context) { dropreplace(&static_cast<programfiles*>(context)->file); }

bool fillarchive(int fd, void*)
{
    descriptorfile file;
    return bindfile(&file, fd) && formattarget(outputkind::archive, file.file, archivename);
}

// Whether the file open at fd is a listing of this run: the one being
// read, or one named on the command line.
bool isinput(int fd, const struct stat& current)
{
    struct stat info;
    return fstat(fd, &info) == 0 && (samefile(info, current) || inputindex(info) >= 0);
}

bool filldisk(int fd, void* context)
{
    auto* disk = static_cast<outputdisk*>(context);
    descriptorfile file;
    return bindfile(&file, fd) && formattarget(outputkind::diskimage, file.file, basenameof(disk->path));
}

messagesink printed = printedmessages();

// Every sink completes and abandons its programs with signals held, so that
// a signal meanwhile finds the program either not there or whole; then the
// archive's length and the image's first file are known to the handler.
struct heldsink {
    programsink sink;
    const descriptorfile* archive;  // or null
    bool image;
};

outcome beginheld(void* context, const char* name, int address)
{
    const programsink& sink = static_cast<heldsink*>(context)->sink;
    outcome result = sink.begin(sink.context, name, address);
    passedlisting();
    return result;
}

void writeheld(void* context, const unsigned char* bytes, std::size_t count)
{
    const programsink& sink = static_cast<heldsink*>(context)->sink;
    sink.write(sink.context, bytes, count);
}

outcome completeheld(void* context, int end)
{
    auto* held = static_cast<heldsink*>(context);
    holdsignals();
    outcome result = held->sink.complete(held->sink.context, end);
    if (result == outcome::done && held->archive)
        keeparchive(held->archive->fd, static_cast<off_t>(targetsize(runspace())));
    if (result == outcome::done && held->image) keepimage();
    releasesignals();
    passedlisting();
    return result;
}

void abandonheld(void* context)
{
    const programsink& sink = static_cast<heldsink*>(context)->sink;
    holdsignals();
    sink.abandon(sink.context);
    releasesignals();
    passedlisting();
}

// Opens "morvane.t64", or creates it, locked until it is closed.
void openarchivefile(descriptorfile* file)
{
    bool created;
    int fd = openorcreate(archivename, true, fillarchive, nullptr, false, &created);
    if (fd == updateuncreated) fatal("Unable to create output file %s\n", archivename);
    if (fd < 0 || !bindfile(file, fd)) fatal("Unable to open output file %s\n", archivename);
}

}  // namespace

void openarchive(descriptorfile* file, t64writer* archive, const messagesink& messages)
{
    openarchivefile(file);
    // Read only now: a run that appended while this one waited counts.
    if (!opent64writer(archive, &file->file, messages)) std::exit(1);
    keeparchive(file->fd, static_cast<off_t>(file->file.size));
}

void opendisk(outputdisk* disk, bool create)
{
    const char* path = disk->path;
    int fd = openorcreate(path, create, filldisk, disk, true, &disk->created);
    if (fd == updatemissing) return;
    if (fd == updateuncreated) fatal("Unable to create output file: %s\n", path);
    if (fd < 0 || !bindfile(&disk->file, fd)) fatal("Unable to open output file: %s\n", path);
    disk->open = true;
    if (opentarget(runspace(), outputkind::diskimage, disk->file.file, path, printed) != outcome::done)
        std::exit(1);
}

void closedisk(outputdisk* disk)
{
    if (!disk->open) return;
    disk->open = false;
    if (close(disk->file.fd) != 0) fatal("Unable to write disk image: %s\n", disk->path);
}

void unnamedprogram(const char* path, char* name)
{
    const char* base = std::strcmp(path, standardinput) == 0 ? "stdin" : basenameof(path);
    const char* dot = std::strrchr(base, '.');
    std::size_t length = dot && dot != base ? static_cast<std::size_t>(dot - base) : std::strlen(base);
    constexpr char extension[] = ".prg";
    if (length > unnamedmax - sizeof extension) length = unnamedmax - sizeof extension;
    std::memcpy(name, base, length);
    std::memcpy(name + length, extension, sizeof extension);
}

namespace {

// A listing that cannot be read twice (a pipe, the standard input) is kept
// in a temporary file as it comes: each section is read twice, first for
// its label lines, and what is read again comes from the copy. The pipe is
// still read only as far as the conversion has come. The copy keeps only
// what may be asked for again: once a section is begun, the listing is
// never read again before where it stands; and of what comes before the
// next section begins, the last pipedlistingmax bytes and the blocks read
// beyond a section's end, enough to read any section up to that size
// again. A longer one is asked for again from before what is kept, and
// refused.
constexpr std::uint64_t spoolwindow = pipedlistingmax + 2 * streamblock;
struct spooledlisting {
    int fd;
    std::FILE* copy;     // null until the first read
    std::uint64_t base;  // the offset of the copy's first byte
    std::uint64_t kept;  // nothing before it is read again
    std::uint64_t size;  // of what came so far
    bool failed;         // the copy could not be made or written
    bool passed;         // a section was asked for again from before kept
};
spooledlisting spooled;

bool copyspooled(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t count)
{
    unsigned char block[streamblock];
    while (count > 0) {
        std::size_t part = count < sizeof block ? static_cast<std::size_t>(count) : sizeof block;
        ssize_t got = pread(fd, block, part, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
            ssize_t put =
                pwrite(fd, block + done, static_cast<std::size_t>(got) - done, static_cast<off_t>(to + done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += static_cast<std::size_t>(put);
        }
        from += static_cast<std::uint64_t>(got);
        to += static_cast<std::uint64_t>(got);
        count -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// What is no longer needed leaves the front of the copy once it is at least
// as much as what stays, so that no more is moved than was dropped.
void dropspooled(spooledlisting& listing)
{
    std::uint64_t dropped = listing.kept - listing.base;
    std::uint64_t staying = listing.size - listing.kept;
    if (!listing.copy || listing.failed || dropped < streamblock || dropped < staying) return;
    int fd = fileno(listing.copy);
    if (!copyspooled(fd, dropped, 0, staying) || ftruncate(fd, static_cast<off_t>(staying)) != 0) {
        listing.failed = true;
        return;
    }
    listing.base = listing.kept;
}

void passedlisting()
{
    std::uint64_t at = inputoffset(runspace());
    if (at > spooled.kept && at <= spooled.size) spooled.kept = at;
    dropspooled(spooled);
}

long readspooled(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    auto* listing = static_cast<spooledlisting*>(context);
    if (offset < listing->kept) {
        listing->passed = true;
        return -1;
    }
    if (offset < listing->size) {
        std::uint64_t left = listing->size - offset;
        std::size_t part = left < count ? static_cast<std::size_t>(left) : count;
        for (;;) {
            ssize_t got = pread(fileno(listing->copy), bytes, part, static_cast<off_t>(offset - listing->base));
            if (got >= 0) return static_cast<long>(got);
            if (errno != EINTR) break;
        }
        listing->failed = true;
        return -1;
    }
    if (offset != listing->size) return -1;
    ssize_t got;
    do got = read(listing->fd, bytes, count);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return got < 0 ? -1 : 0;
    if (!listing->copy) listing->copy = std::tmpfile();
    std::uint64_t end = listing->size + static_cast<std::uint64_t>(got);
    if (end - listing->kept > spoolwindow) listing->kept = end - spoolwindow;
    dropspooled(*listing);
    if (!listing->copy || listing->failed
        || pwrite(fileno(listing->copy), bytes, static_cast<std::size_t>(got),
                  static_cast<off_t>(listing->size - listing->base))
               != got) {
        listing->failed = true;
        return -1;
    }
    listing->size = end;
    return static_cast<long>(got);
}

// What output mode opens once the listing's first block is read: the
// archive, or the image when it is not there yet. A target that is a
// listing of the run takes nothing.
struct opening {
    const runoptions* options;
    const struct stat* listing;
    outputdisk* disk;
    descriptorfile archive;
    heldsink held;
};

programsink holding(void* context, const programsink& inner)
{
    heldsink* held = &static_cast<opening*>(context)->held;
    held->sink = inner;
    return {beginheld, writeheld, completeheld, abandonheld, held};
}

outcome opentargetfile(void* context)
{
    auto* open = static_cast<opening*>(context);
    if (open->options->output == outputkind::archive) {
        openarchivefile(&open->archive);
        // Read only now: a run that appended while this one waited counts.
        if (opentarget(runspace(), outputkind::archive, open->archive.file, archivename, printed) != outcome::done)
            std::exit(1);
        keeparchive(open->archive.fd, static_cast<off_t>(targetsize(runspace())));
        return isinput(open->archive.fd, *open->listing) ? outcome::refused : outcome::done;
    }
    if (!open->disk->open) opendisk(open->disk, true);
    return isinput(open->disk->file.fd, *open->listing) ? outcome::refused : outcome::done;
}

}  // namespace

int txt2bas(const char* path, const runoptions& options, outputdisk* disk)
{
    bool standard = std::strcmp(path, standardinput) == 0;
    int fd = standard ? STDIN_FILENO : open(path, O_RDONLY | O_NOCTTY);
    struct stat current;
    if (fd < 0 || fstat(fd, &current) != 0 || S_ISDIR(current.st_mode))
        fatal("Unable to open input file: %s\n", path);
    bool piped = lseek(fd, 0, SEEK_CUR) == -1;
    spooled = {fd, nullptr, 0, 0, 0, false, false};
    const blockreader reader = piped ? blockreader{readspooled, &spooled} : descriptorreader(&fd);
    openstream(listing, reader);
    if (fillstream(listing), listing.failed) {
        if (spooled.failed) fatal("Unable to read input file twice: %s\n", path);
        fatal("Unable to open input file: %s\n", path);
    }

    programfiles files = {&current, &printed, {}, nullptr, {}, false, false};
    opening target = {&options, &current, disk, {}, {{}, nullptr, false}};
    runtarget into = {{beginprogram, writeprogram, completeprogram, abandonprogram, &files}, &runnames};
    into.separator = pathseparator;
    into.around = holding;
    into.context = &target;
    if (options.output != outputkind::programfiles) {
        into.prepare = opentargetfile;
        target.held.archive = options.output == outputkind::archive ? &target.archive : nullptr;
        target.held.image = options.output == outputkind::diskimage;
    }
    char unnamed[unnamedmax];
    unnamedprogram(path, unnamed);
    const runinput input = {path, reader, -1, true, unnamed};
    unsigned long unwhole = 0;
    outcome result = runwrite(runspace(), options, input, into, placedfindings(&path), &unwhole);
    if (result == outcome::unreadable && spooled.passed)
        fatal("Unable to read input file twice, a section longer than %zu MiB: %s\n", pipedlistingmax >> 20, path);
    if (result == outcome::unreadable && spooled.failed) fatal("Unable to read input file twice: %s\n", path);
    if (result == outcome::unreadable) fatal("Unable to open input file: %s\n", path);
    if (result == outcome::unseekable) fatal("Unable to read input file twice: %s\n", path);
    if (result != outcome::done && result != outcome::incomplete) std::exit(1);
    if (options.output == outputkind::archive) {
        closetarget(runspace());
        keeparchive(-1, 0);
        if (close(target.archive.fd) != 0) fatal("Unable to write output file %s\n", archivename);
    }
    if (spooled.copy) std::fclose(spooled.copy);
    if (!standard) close(fd);
    return unwhole ? 1 : 0;
}

}  // namespace morvane
