// Output mode: listings back to program files and T64 entries.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "morvane.h"

namespace {

constexpr int newslots = 30;
// Readers of T64 archives know them by this opening ("C64 tape image file");
// the rest names the writer. It fills the 32 bytes of its field exactly.
constexpr char signature[] = "C64 tape image file morvane 1.0\x1A";
constexpr char tapename[] = "CREATED BY MORVANE      ";
static_assert(sizeof signature - 1 == 32 && sizeof tapename - 1 == 24);
// A data offset has four bytes in its entry: an archive cannot grow past that.
constexpr unsigned long long offsetlimit = 0xFFFFFFFFull;

// The serial number of a temporary name is counted on this far while one is taken.
constexpr int temporaryattempts = 1000;

}  // namespace

int openforupdate(const char* path)
{
    int fd = open(path, O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -2;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int createtemporary(int directory, char* name)
{
    for (int serial = 0; serial < temporaryattempts; ++serial) {
        std::snprintf(name, temporarymax, ".morvane-%ld-%d", static_cast<long>(getpid()), serial);
        int fd = openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

int fileargument(const struct stat& info, char* const* inputs, int inputcount)
{
    struct stat input;
    for (int i = 0; i < inputcount; ++i)
        if (stat(inputs[i], &input) == 0 && input.st_dev == info.st_dev && input.st_ino == info.st_ino) return i;
    return -1;
}

int claimname(int directory, const char* temporary, const char* name)
{
    if (linkat(directory, temporary, directory, name, 0) == 0) return 0;
    int error = errno;
    // A file system without hard links takes the file by renaming, where
    // only the test just before can tell that no other run made one.
    struct stat info;
    if (error != EEXIST && fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT
        && renameat(directory, temporary, directory, name) == 0)
        return 0;
    return error;
}

namespace {

// Two runs that append at once would both take slot used: the second waits
// for the first. Where the file system has no locks, a run goes on alone.
void lockarchive(int fd)
{
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

[[noreturn]] void writefailed(t64archive* archive)
{
    abandonentry(archive);
    fatal("Unable to write output file %s\n", archivename);
}

void flushed(t64archive* archive)
{
    if (std::fflush(archive->file) != 0 || std::ferror(archive->file)) writefailed(archive);
}

// Appending writes slots used to maximum - 1 and data behind the whole
// directory. An archive whose header says less than its directory holds (an
// entry at or beyond used, data inside the directory, a slot cut short)
// would lose something the user has, so it is refused like a bad header.
int checkdirectory(t64archive* archive)
{
    unsigned long directoryend = t64slot(archive->maximum);
    unsigned char entry[t64entrysize];
    for (unsigned i = 0; i < archive->maximum; ++i) {
        if (std::fseek(archive->file, t64slot(i), SEEK_SET) != 0) return 1;
        std::size_t count = std::fread(entry, 1, sizeof entry, archive->file);
        // Slots behind the end of the file are free: they are filled in
        // before any data. A slot the end cuts in two is not.
        if (count == 0) return std::ferror(archive->file) ? 1 : 0;
        if (count != sizeof entry) return 1;
        if (entry[t64entrytype] == 0) continue;
        if (i >= archive->used || getfield(entry + t64offset, 4) < directoryend) return 1;
    }
    return 0;
}

// The header and the free directory of a new archive, written to the stream;
// 1 when they could not all be written.
int writenewarchive(t64archive* archive)
{
    std::memset(archive->header, 0, sizeof archive->header);
    std::memcpy(archive->header, signature, sizeof signature - 1);
    archive->header[32] = 0x00;
    archive->header[33] = 0x01;
    putfield(archive->header + t64maximum, newslots, 2);
    std::memcpy(archive->header + t64tapename, tapename, sizeof tapename - 1);
    std::fwrite(archive->header, 1, sizeof archive->header, archive->file);
    std::memset(archive->entry, 0, sizeof archive->entry);
    for (int i = 0; i < newslots; ++i) std::fwrite(archive->entry, 1, sizeof archive->entry, archive->file);
    archive->maximum = newslots;
    archive->used = 0;
    return std::fflush(archive->file) != 0 || std::ferror(archive->file) ? 1 : 0;
}

// A new archive is made complete under a temporary name and locked before it
// takes its own, so a run that finds it finds it whole and waits for this
// one. false when another run made one first: that is the one to append to.
// An archive cut short would fail its header test in every later run, so
// one that cannot be written whole is removed again.
bool createarchive(t64archive* archive)
{
    char temporary[temporarymax];
    int fd = createtemporary(AT_FDCWD, temporary);
    if (fd < 0) fatal("Unable to create output file %s\n", archivename);
    lockarchive(fd);
    archive->file = fdopen(fd, "w+b");
    if (!archive->file || writenewarchive(archive)) {
        if (archive->file) std::fclose(archive->file);
        else close(fd);
        unlink(temporary);
        fatal("Unable to create output file %s\n", archivename);
    }
    int error = claimname(AT_FDCWD, temporary, archivename);
    unlink(temporary);  // after a link; a rename left none
    if (error == 0) return true;
    std::fclose(archive->file);
    if (error == EEXIST) return false;
    fatal("Unable to create output file %s\n", archivename);
}

// A symbolic link the user made to an archive yet to come: the archive is
// made where it points, as when it is opened. Under the lock an empty file
// is one this or another run has just made. false when another run has
// written it meanwhile.
bool createthroughlink(t64archive* archive)
{
    int fd = open(archivename, O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) fatal("Unable to create output file %s\n", archivename);
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        fatal("Unable to open output file %s\n", archivename);
    }
    lockarchive(fd);
    if (fstat(fd, &info) != 0 || info.st_size != 0) {
        close(fd);
        return false;
    }
    archive->file = fdopen(fd, "w+b");
    if (!archive->file || writenewarchive(archive)) {
        if (archive->file) std::fclose(archive->file);
        else close(fd);
        fatal("Unable to create output file %s\n", archivename);
    }
    return true;
}

[[noreturn]] void archivefull(t64archive* archive, std::FILE* listing)
{
    std::fclose(listing);
    std::fclose(archive->file);
    fatal("T64 archive full: %s\n", archivename);
}

}  // namespace

int cbmnamelength(const char* section)
{
    const char* cut = std::strstr(section, ".prg");
    int length = 0;
    while (length < cbmnamesize && section[length] && section + length != cut) ++length;
    return length;
}

void cbmname(const char* text, int length, unsigned char* name, unsigned char pad)
{
    for (int i = 0; i < cbmnamesize; ++i) {
        unsigned char c = i < length ? static_cast<unsigned char>(text[i]) : pad;
        if (i < length && c == '_') c = 0x20;
        else if (i < length && (c & 0x60) == 0x60) c &= ~0x20;
        name[i] = c;
    }
}

void section2entry(const char* section, unsigned char* entry)
{
    cbmname(section, cbmnamelength(section), entry, 0x20);
}

// Opens "morvane.t64" for appending, or creates it when there is none, and
// holds it locked until it is closed. An archive that is there but cannot be
// opened for update, that is no regular file (a FIFO would never answer), or
// that fails its tests, ends the run untouched.
void openarchive(t64archive* archive)
{
    int fd;
    while ((fd = openforupdate(archivename)) == -1 && errno == ENOENT) {
        struct stat info;
        bool link = lstat(archivename, &info) == 0 && S_ISLNK(info.st_mode);
        if (link ? createthroughlink(archive) : createarchive(archive)) return;
    }
    if (fd < 0) fatal("Unable to open output file %s\n", archivename);
    lockarchive(fd);
    archive->file = fdopen(fd, "r+b");
    if (!archive->file) fatal("Unable to open output file %s\n", archivename);
    // Read only now: a run that appended while this one waited counts.
    if (readt64header(archive->file, archive->header, &archive->maximum, &archive->used, archivename))
        std::exit(1);
    if (checkdirectory(archive)) fatal("Error in T64 archive header: %s\n", archivename);
}

// The capacity test and the start of the entry for the next program; the
// archive is left at its end, where the program's data goes.
void startentry(t64archive* archive, std::FILE* listing, const char* section, int address)
{
    if (archive->used >= archive->maximum) archivefull(archive, listing);
    std::fseek(archive->file, 0, SEEK_END);
    long length = std::ftell(archive->file);
    if (length < 0 || static_cast<unsigned long long>(length) > offsetlimit)
        archivefull(archive, listing);
    // What a failure puts back: the length and the slot as they are now.
    archive->before = length;
    ssize_t count = pread(fileno(archive->file), archive->freeslot, sizeof archive->freeslot,
                          t64slot(archive->used));
    archive->freeslotsize = count > 0 ? static_cast<int>(count) : 0;

    std::memset(archive->entry, 0, sizeof archive->entry);
    archive->entry[t64entrytype] = 1;
    archive->entry[t64filetype] = 1;
    putfield(archive->entry + t64start, static_cast<unsigned>(address) & 0xFFFF, 2);
    section2entry(section, archive->entry + t64filename);
    // Data goes behind the whole directory, even where the file ends inside it.
    for (long end = t64slot(archive->maximum); length < end; ++length) std::putc(0, archive->file);
    putfield(archive->entry + t64offset, static_cast<unsigned long>(length), 4);
}

// end: the address of the program's last byte. The entry is written only once
// its data is out, and the used count last, so the directory never names a
// program that is not all there.
void completeentry(t64archive* archive, int end)
{
    flushed(archive);
    // Readers load as many bytes as the end address lies beyond the start, so
    // it names the byte after the last: the last byte itself would cost every
    // program the final zero of its end marker.
    putfield(archive->entry + t64end, (static_cast<unsigned>(end) + 1) & 0xFFFF, 2);
    std::fseek(archive->file, t64slot(archive->used), SEEK_SET);
    std::fwrite(archive->entry, 1, sizeof archive->entry, archive->file);
    flushed(archive);
    unsigned char used[2];
    putfield(used, archive->used + 1, 2);
    std::fseek(archive->file, t64used, SEEK_SET);
    std::fwrite(used, 1, 2, archive->file);
    flushed(archive);
    ++archive->used;
    std::memcpy(archive->header + t64used, used, 2);
}

// The archive goes back to what it was before the entry: its length, the
// slot the entry took and the used count. What failed may still sit in the
// stream's buffer, so the stream is closed before the file is cut.
void abandonentry(t64archive* archive)
{
    int fd = dup(fileno(archive->file));
    std::fclose(archive->file);
    archive->file = nullptr;
    if (fd < 0) return;
    if (archive->freeslotsize > 0)
        std::ignore = pwrite(fd, archive->freeslot, static_cast<std::size_t>(archive->freeslotsize),
                             t64slot(archive->used));
    std::ignore = pwrite(fd, archive->header + t64used, 2, t64used);
    std::ignore = ftruncate(fd, archive->before);
    close(fd);
}

void closearchive(t64archive* archive)
{
    int failed = std::fclose(archive->file);
    archive->file = nullptr;
    if (failed) fatal("Unable to write output file %s\n", archivename);
}

bool startswith(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix)
        if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
    return true;
}

namespace {

// What one read of a line took from the listing.
constexpr int nolines = 0;    // the listing had ended
constexpr int wholeline = 1;  // the line and its end, or the last line of the listing
constexpr int linepiece = 2;  // a piece that filled the buffer: the line goes on

// Reads one line of at most size - 1 characters, without its line end. A
// longer line comes in pieces; the line end behind a piece that filled the
// buffer belongs to that piece, not to an empty line of its own. The reader
// counts the line ends it takes, so that it knows where it is in the file.
// cut, when given, tells the messages about split lines whether a piece
// that filled the buffer has more of its line behind it; to them a lone
// carriage return there ends the line, though it is no line end to count.
int readline(char* line, int size, listingreader& reader, bool* cut = nullptr)
{
    std::FILE* in = reader.file;
    if (cut) *cut = false;
    // fgets writes its zero last, so a buffer it filled shows in the last
    // byte, even where a zero byte of the file comes before.
    line[size - 1] = 1;
    if (!std::fgets(line, size, in)) return nolines;
    bool goeson = line[size - 1] == '\0' && line[size - 2] != '\n';
    std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') {
        line[--length] = '\0';
    } else if (length == static_cast<std::size_t>(size - 1)) {
        int c = std::getc(in);
        if (c == '\r') {
            int next = std::getc(in);
            if (next == '\n') goeson = false;
            else std::ungetc(next, in);
        } else if (c == '\n' || c == EOF) {
            goeson = false;
        } else {
            std::ungetc(c, in);
            if (cut) *cut = true;
        }
    }
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
    if (goeson) return linepiece;
    ++reader.line;
    return wholeline;
}

// A line read in pieces is reported once, at its first piece.
void piece(listingreader& reader, sectionline* line, bool cut, int kind)
{
    if (cut && !reader.midline && !line->split) line->split = kind;
    reader.midline = cut;
}

}  // namespace

bool readsectionline(listingreader& reader, sectionline* line)
{
    line->line = reader.line;
    line->dropped = 0;
    line->cut = 0;
    line->split = 0;
    line->stop = false;
    bool cut;
    int read = readline(line->text, listinglinemax + 1, reader, &cut);
    if (read == nolines) return false;
    piece(reader, line, cut, splitline);
    if (read == linepiece) line->cut = listinglinemax;
    std::size_t length = std::strlen(line->text);
    while (length > 0 && line->text[length - 1] == '\\') {
        line->text[--length] = '\0';
        char more[continuationmax + 1];
        read = readline(more, sizeof more, reader, &cut);
        if (read == nolines) break;
        piece(reader, line, cut, splitcontinuation);
        line->cut = read == linepiece ? continuationmax : 0;
        const char* rest = more;
        while (*rest == ' ') ++rest;
        std::size_t extra = std::strlen(rest);
        if (length + extra <= static_cast<std::size_t>(listinglinemax)) {
            std::memcpy(line->text + length, rest, extra + 1);
            length += extra;
        } else {
            ++line->dropped;
        }
    }
    line->stop = startswith(line->text, "stop tok");
    return !line->stop;
}

namespace {

void putword(unsigned value, std::FILE* out)
{
    std::putc(value & 0xFF, out);
    std::putc((value >> 8) & 0xFF, out);
}

// Writes one tokenized line behind its link; current moves on past it.
void putline(const unsigned char* tokens, int length, int& current, std::FILE* out)
{
    current += length + 2;
    putword(static_cast<unsigned>(current), out);
    std::fwrite(tokens, 1, static_cast<std::size_t>(length), out);
}

// The number of an address line, optional sign and digits, when there is
// one. It wraps rather than overflows; only its low 16 bits are written.
bool readaddress(const char* text, int* address)
{
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (*text < '0' || *text > '9') return false;
    unsigned value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<unsigned>(*text - '0');
    *address = static_cast<int>(negative ? 0u - value : value);
    return true;
}

// A section name names the file written: it must stay inside the current
// directory, so no absolute path and no ".." on the way.
bool staysinside(const char* name)
{
    auto separator = [](char c) { return c == '/' || c == pathseparator; };
    if (separator(name[0])) return false;
    if (pathseparator == '\\' && name[0] && name[1] == ':') return false;  // a drive
    for (const char* part = name; *part;) {
        const char* end = part;
        while (*end && !separator(*end)) ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.') return false;
        part = *end ? end + 1 : end;
    }
    return true;
}

// A section line as output mode takes it: "Line too long" for every
// continuation line that had to be dropped, with no line end, so that the
// tokenizer's messages for the line follow on the same line.
bool nextline(listingreader& reader, sectionline* line)
{
    bool more = readsectionline(reader, line);
    for (int i = 0; i < line->dropped; ++i) std::fputs("Line too long", stderr);
    return more;
}

void skipsection(std::FILE* listing)
{
    listingreader reader = {listing, 1, false};
    sectionline line;
    while (nextline(reader, &line)) {
    }
}

bool samefile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the directory open at fd lies inside home, found by walking up its
// ".." entries: a symbolic link can name any place, but the directory it
// leads to has one parent only.
bool within(int fd, const struct stat& home)
{
    int current = dup(fd);
    struct stat info;
    while (current >= 0 && fstat(current, &info) == 0) {
        if (samefile(info, home)) {
            close(current);
            return true;
        }
        int parent = openat(current, "..", O_RDONLY | O_DIRECTORY);
        close(current);
        struct stat above;
        // The root is its own parent: home was not on the way.
        if (parent < 0 || fstat(parent, &above) != 0 || samefile(above, info)) {
            if (parent >= 0) close(parent);
            return false;
        }
        current = parent;
    }
    if (current >= 0) close(current);
    return false;
}

// Opens, component by component from the current directory, the directory in
// which the file that name names lies, and leaves name at its last component.
// A component that is a symbolic link is followed only to a directory inside
// the current one; outside tells when one leads elsewhere. -1 when no
// directory is opened.
int opendirectory(const char** name, bool* outside)
{
    *outside = false;
    int directory = open(".", O_RDONLY | O_DIRECTORY);
    struct stat home;
    if (directory < 0 || fstat(directory, &home) != 0) {
        if (directory >= 0) close(directory);
        return -1;
    }
    const char* part = *name;
    for (const char* end; (end = std::strchr(part, '/')) != nullptr; part = end + 1) {
        std::size_t size = static_cast<std::size_t>(end - part);
        if (size == 0) continue;
        char component[searchlinemax + 1];
        if (size > static_cast<std::size_t>(searchlinemax)) {  // longer than any section name
            close(directory);
            return -1;
        }
        std::memcpy(component, part, size);
        component[size] = '\0';
        int next = openat(directory, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        struct stat info;
        if (next < 0 && fstatat(directory, component, &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(info.st_mode)) {
            next = openat(directory, component, O_RDONLY | O_DIRECTORY);
            if (next < 0 || !within(next, home)) {
                if (next >= 0) close(next);
                next = -1;
                *outside = true;
            }
        }
        close(directory);
        if (next < 0) return -1;
        directory = next;
    }
    *name = part;
    return directory;
}

// Whether the file described by info is a listing of this run: the one being
// read, or one named on the command line.
bool isinput(const struct stat& info, std::FILE* listing, char* const* inputs, int inputcount)
{
    struct stat input;
    if (fstat(fileno(listing), &input) == 0 && samefile(info, input)) return true;
    return fileargument(info, inputs, inputcount) >= 0;
}

// A program file while it is written: under a temporary name in the
// directory of its target, renamed over the target once complete.
struct programfile {
    int directory;
    const char* name;  // the target, in directory
    char temporary[temporarymax];
    bool replaces;  // a file of the user's, whose permission bits the new one takes
    std::FILE* file;
};

// Why a section's program file is not written; the message goes before its name.
constexpr int targetopen = 0;
constexpr int targetoutside = 1;
constexpr int targetinput = 2;
constexpr int targetunusable = 3;
constexpr const char* targetmessages[] = {
    "", "Refusing to write outside the current directory: ", "Refusing to overwrite an input file: ",
    "Unable to open output file: "};

// Looks at what the name names already: a symbolic link is refused however
// it points, anything but a regular file is never opened (a FIFO would
// never answer), and a file that cannot be written stays as it is.
int inspecttarget(programfile* program, std::FILE* listing, char* const* inputs, int inputcount,
                  mode_t* mode)
{
    struct stat info;
    if (fstatat(program->directory, program->name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? targetopen : targetunusable;
    if (S_ISLNK(info.st_mode)) return targetoutside;
    if (!S_ISREG(info.st_mode)) return targetunusable;
    // Opened for writing but not written: whether the user lets it be replaced.
    int fd = openat(program->directory, program->name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    bool regular = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (fd >= 0) close(fd);
    if (!regular) return targetunusable;
    if (isinput(info, listing, inputs, inputcount)) return targetinput;
    program->replaces = true;
    *mode = info.st_mode & 07777;
    return targetopen;
}

// Makes ready the program file that a section names, or tells why not.
int openprogram(programfile* program, const char* section, std::FILE* listing, char* const* inputs,
                int inputcount)
{
    if (!staysinside(section)) return targetoutside;
    program->name = section;
    bool outside;
    program->directory = opendirectory(&program->name, &outside);
    if (program->directory < 0) return outside ? targetoutside : targetunusable;
    program->replaces = false;
    mode_t mode = 0;
    int target = *program->name ? inspecttarget(program, listing, inputs, inputcount, &mode) : targetunusable;
    int fd = target == targetopen ? createtemporary(program->directory, program->temporary) : -1;
    program->file = nullptr;
    if (fd >= 0 && (!program->replaces || fchmod(fd, mode) == 0)) program->file = fdopen(fd, "wb");
    if (program->file) return targetopen;
    if (fd >= 0) {
        close(fd);
        unlinkat(program->directory, program->temporary, 0);
    }
    close(program->directory);
    return target == targetopen ? targetunusable : target;
}

// The program file takes its name only once all of it is written; on any
// failure the temporary file goes and the target stays as it was. It is not
// synced to the disk first: that costs seven times the run where a listing
// replaces its programs, and the common file systems keep a file that
// replaces another by renaming whole across a crash anyway.
void closeprogram(programfile* program, const char* section)
{
    std::FILE* file = program->file;
    bool written = std::fflush(file) == 0 && !std::ferror(file);
    written = std::fclose(file) == 0 && written;
    written = written && renameat(program->directory, program->temporary, program->directory, program->name) == 0;
    if (!written) unlinkat(program->directory, program->temporary, 0);
    close(program->directory);
    if (!written) fatal("Unable to write output file: %s\n", section);
}

// A program file that is not to be: its temporary file goes.
void discardprogram(programfile* program)
{
    std::fclose(program->file);
    unlinkat(program->directory, program->temporary, 0);
    close(program->directory);
}

// Addresses have 16 bits: a program whose last byte lies past 0xFFFF has
// links, and an end address, that wrap around.
void reportwrap(int address, int last, const char* name)
{
    long span = static_cast<long>(last) - address;
    if ((static_cast<unsigned>(address) & 0xFFFF) + span > 0xFFFF)
        std::fprintf(stderr, "* Program runs past address ffff, its addresses wrap: %s\n", name);
}

void reportsplit(int split, const unsigned char* tokens)
{
    unsigned number = tokens[0] | tokens[1] << 8;
    if (split == splitline)
        std::fprintf(stderr, "* Line longer than 511 characters, split at line %u\n", number);
    else
        std::fprintf(stderr, "* Continuation line longer than 255 characters, split at line %u\n", number);
}

// A section found in a listing, as its program is written.
struct foundsection {
    const char* path;  // of the listing
    const char* name;
    int address;
    int dialect;
};

void refusesection(std::FILE* listing, int why, const char* name)
{
    std::fprintf(stderr, "%s%s\n", targetmessages[why], name);
    skipsection(listing);
}

// A listing that cannot be read to its end gives no program.
void checkread(std::FILE* listing, const char* path)
{
    if (std::ferror(listing)) fatal("Unable to open input file: %s\n", path);
}

}  // namespace

bool findsection(listingreader& reader, int forced, int autodialect, sectionstart* section,
                 const char* place)
{
    section->address = 0x0801;
    section->dialect = forced ? forced : autodialect ? selectbasic(0x0801) : c128basic70;
    section->name = nullptr;
    section->unknown = 0;
    section->cut = false;
    bool addressline = false;
    char* line = section->text;
    while (!section->name) {
        unsigned long at = reader.line;
        if (!readline(line, sizeof section->text, reader, &section->cut)) return false;
        if (startswith(line, "start morvane ")) {
            readaddress(line + 13, &section->address);
            if (!forced) {
                if (!knownbasic(section->address)) {
                    ++section->unknown;
                    if (place) std::fprintf(stderr, "%s:%lu: ", place, at);
                }
                section->dialect = selectbasic(section->address);
            }
            if (section->address == 0x132D) section->address = 0x1C01;
            addressline = true;
        } else if (startswith(line, "start tok64 ")) {
            section->name = line + 12;
        } else if (startswith(line, "start tok128 ")) {
            section->name = line + 13;
            if (!addressline) {
                section->address = 0x1C01;
                if (!forced) section->dialect = c128basic71;
            }
        }
        section->line = at;  // once the search ends, the start line's
    }
    return true;
}

int outconvert(std::FILE* listing, std::FILE* out, int address, int dialect)
{
    unsigned errors = 0;
    int current = address;
    listingreader reader = {listing, 1, false};
    sectionline line;
    unsigned char tokens[tokenizedmax];
    int length;
    while (nextline(reader, &line)) {
        if (tokenize(line.text, tokens, &length, dialect)) ++errors;
        if (line.split) reportsplit(line.split, tokens);
        putline(tokens, length, current, out);
    }
    if (errors) {
        char summary[48];
        std::snprintf(summary, sizeof summary, "%u REM\"%u errors in tokenization", linenumberlast,
                      errors);
        tokenize(summary, tokens, &length, dialect);
        putline(tokens, length, current, out);
    }
    putword(0, out);
    return current + 1;
}

namespace {

void writeprogram(std::FILE* listing, const foundsection& found, char* const* inputs, int inputcount)
{
    programfile program;
    int target = openprogram(&program, found.name, listing, inputs, inputcount);
    if (target != targetopen) {
        refusesection(listing, target, found.name);
        return;
    }
    putword(static_cast<unsigned>(found.address), program.file);
    int last = outconvert(listing, program.file, found.address, found.dialect);
    if (std::ferror(listing)) discardprogram(&program);
    checkread(listing, found.path);
    reportwrap(found.address, last, found.name);
    closeprogram(&program, found.name);
}

void writeentry(t64archive* archive, std::FILE* listing, const foundsection& found)
{
    startentry(archive, listing, found.name, found.address);
    int last = outconvert(listing, archive->file, found.address, found.dialect);
    if (std::ferror(listing)) abandonentry(archive);
    checkread(listing, found.path);
    reportwrap(found.address, last, found.name);
    completeentry(archive, last);
}

// A disk image takes the program as a program file holds it, staged whole
// before a sector of the image changes.
void writediskfile(diskimage* disk, std::FILE* listing, const foundsection& found)
{
    fileptr staged(startdiskfile(disk, found.name));
    if (!staged) {
        skipsection(listing);
        return;
    }
    putword(static_cast<unsigned>(found.address), staged.get());
    int last = outconvert(listing, staged.get(), found.address, found.dialect);
    checkread(listing, found.path);
    reportwrap(found.address, last, found.name);
    completediskfile(disk, found.name, staged.get());
}

}  // namespace

void txt2bas(const char* path, int forced, int t64, char* const* inputs, int inputcount, int autodialect,
             int quiet, diskimage* disk)
{
    fileptr listing(std::fopen(path, "rt"));
    if (!listing || checkreadable(listing.get())) fatal("Unable to open input file: %s\n", path);
    t64archive archive;
    bool archiveinput = false;
    if (t64) {
        openarchive(&archive);
        struct stat info;
        archiveinput = fstat(fileno(archive.file), &info) == 0
                       && isinput(info, listing.get(), inputs, inputcount);
    }
    bool diskinput = false;
    if (disk) {
        if (!disk->file) opendisk(disk, disk->name);
        struct stat info;
        diskinput = fstat(fileno(disk->file), &info) == 0 && isinput(info, listing.get(), inputs, inputcount);
    }
    listingreader reader = {listing.get(), 1, false};
    sectionstart section;
    while (findsection(reader, forced, autodialect, &section)) {
        const char* name = section.name;
        if (!quiet) std::fprintf(stderr, "Tokenizing: %s\n", name);
        if (section.cut) std::fprintf(stderr, "* Start line longer than 255 characters, section name cut: %s\n", name);
        const foundsection found = {path, name, section.address, section.dialect};
        if (disk && diskinput) refusesection(listing.get(), targetinput, disk->name);
        else if (disk) writediskfile(disk, listing.get(), found);
        else if (!t64) writeprogram(listing.get(), found, inputs, inputcount);
        else if (archiveinput) refusesection(listing.get(), targetinput, archivename);
        else writeentry(&archive, listing.get(), found);
    }
    checkread(listing.get(), path);
    if (t64) closearchive(&archive);
}
