// Descriptors and streams behind the core's readers and sinks.
#include "fileio.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "container.h"
#include "platform.h"

namespace morvane {

namespace {

// Returns the count of bytes read, 0 at the end and -1 on failure. Each call tries pread first, so
// one function serves both files and pipes; only ESPIPE leads on to the plain read below, where
// offset is no longer looked at.
long readdescriptor(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    int fd = *static_cast<int*>(context);
    for (;;) {
        ssize_t got = pread(fd, bytes, count, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        // An offset past what the system takes lies past the end of any file.
        if (errno == EINVAL || errno == EOVERFLOW) return 0;
        if (errno != ESPIPE) return -1;
        break;
    }
    // A pipe has no offsets: it reads on, and the stream asks only for the
    // offset behind what it read.
    for (;;) {
        ssize_t got = read(fd, bytes, count);
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) return -1;
    }
}

// Sets failed on an error and never clears it, so a caller can still tell a read error from the
// end of the file once the core has finished; bindfile resets it.
long readfile(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    auto* file = static_cast<descriptorfile*>(context);
    long got = readdescriptor(&file->fd, offset, bytes, count);
    if (got < 0) file->failed = true;
    return got;
}

// pwrite may take only part of the block, so the loop moves pointer, offset and count together: of
// 1000 bytes at offset 0 with 600 taken, the next call writes 400 at offset 600.
bool writedescriptor(void* context, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    int fd = static_cast<descriptorfile*>(context)->fd;
    while (count > 0) {
        ssize_t done = pwrite(fd, bytes, count, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too, since repeating it might never end.
        if (done <= 0) return false;
        bytes += done;
        offset += static_cast<std::uint64_t>(done);
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

bool resizedescriptor(void* context, std::uint64_t size)
{
    int fd = static_cast<descriptorfile*>(context)->fd;
    while (ftruncate(fd, static_cast<off_t>(size)) != 0)
        if (errno != EINTR) return false;
    return true;
}

}  // namespace

// Keeps the pointer, not the number: the int must outlive the reader, and each read uses the value
// it holds then.
blockreader descriptorreader(int* fd) { return {readdescriptor, fd}; }

bool bindfile(descriptorfile* file, int fd)
{
    file->fd = fd;
    file->failed = false;
    struct stat info;
    if (fstat(fd, &info) != 0) return false;
    // The callbacks get the address of this very descriptorfile, so it must stay in place while
    // the blockfile is in use; a copy would still point at the old one.
    file->file = {{readfile, file}, writedescriptor, resizedescriptor, file, static_cast<std::uint64_t>(info.st_size)};
    return true;
}

bool writeall(int fd, const unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t done = write(fd, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

namespace {

bool writestream(void* context, const char* text, std::size_t size)
{
    return std::fwrite(text, 1, size, static_cast<std::FILE*>(context)) == size;
}

// A message as it is shown: a listing's name, its line and the text, each of
// their bytes an escape of four at most.
constexpr std::size_t escapesize = 4;
constexpr std::size_t shownmax = escapesize * (4096 + 32 + messagemax);
char shown[shownmax];

// Adds text to what is shown from at on: its control characters as
// escapes, but for a line end that ends the message (closing: text is its
// last part). Gives the end of what is shown.
std::size_t show(std::size_t at, const char* text, bool closing)
{
    constexpr std::size_t characterbytes = 4;
    bool control;
    for (int length; (length = namecharacter(text, &control)) > 0; text += length) {
        if (at + escapesize * characterbytes >= shownmax) break;
        if (control && !(closing && text[0] == '\n' && text[1] == '\0')) {
            for (int i = 0; i < length; ++i)
                at += static_cast<std::size_t>(
                    std::snprintf(shown + at, escapesize + 1, "\\x%02x", static_cast<unsigned char>(text[i])));
        } else {
            for (int i = 0; i < length; ++i) shown[at++] = text[i];
        }
    }
    return at;
}

// One write for the whole message: stderr is unbuffered, and a message of
// two runs at once stays one line.
void putshown(std::size_t size) { std::fwrite(shown, 1, size, stderr); }

void printmessage(void*, const message& said) { putshown(show(0, said.text, true)); }

void placemessage(void* context, const message& said)
{
    const char* path = *static_cast<const char* const*>(context);
    if (!said.line) {
        printmessage(nullptr, said);
        return;
    }
    std::size_t at = show(0, path, false);
    at += static_cast<std::size_t>(std::snprintf(shown + at, shownmax - at, ":%lu: ", said.line));
    putshown(show(at, said.text, true));
}

void placefinding(void* context, const message& said)
{
    if (said.kind == messagekind::finding) placemessage(context, said);
    else printmessage(nullptr, said);
}

void vtell(const char* format, std::va_list args)
{
    char text[messagemax];
    int size = std::vsnprintf(text, sizeof text, format, args);
    // A message cut short still ends its line.
    if (size >= static_cast<int>(sizeof text)) text[sizeof text - 2] = '\n';
    putshown(show(0, text, true));
}

}  // namespace

textsink streamsink(std::FILE* out) { return {writestream, out}; }

// Made before main, as a function's own static would need the C++
// runtime, which the program does without.
namespace {
workspace space;
}  // namespace

workspace& runspace() { return space; }

messagesink printedmessages() { return {printmessage, nullptr}; }

messagesink placedmessages(const char* const* path) { return {placemessage, const_cast<char**>(path)}; }

messagesink placedfindings(const char* const* path) { return {placefinding, const_cast<char**>(path)}; }

// Returns a pointer into path, not a copy. With '/' as separator "a/b.prg" gives "b.prg", "b.prg"
// gives itself and "a/" gives an empty name.
const char* basenameof(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == pathseparator) base = p + 1;
    return base;
}

void tell(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    vtell(format, args);
    va_end(args);
}

void fatal(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    vtell(format, args);
    va_end(args);
    std::exit(1);
}

}  // namespace morvane
