// The core's callbacks bound to the program's files and streams.
#ifndef MORVANE_FILEIO_H
#define MORVANE_FILEIO_H

#include <cstdio>

#include "stream.h"
#include "morvane/message.h"

#include "morvane/workspace.h"

namespace morvane {

// A file open at a descriptor, read and written at offsets.
struct descriptorfile {
    int fd;
    bool failed;  // a read failed, which the core takes for a sector it lacks
    blockfile file;
};
// Binds the file to fd; its size as the file has it now. False when fstat fails.
bool bindfile(descriptorfile* file, int fd);
// Reads at offsets from fd; a descriptor that cannot seek (a pipe) reads on
// from where it stands and refuses any other offset.
blockreader descriptorreader(int* fd);
// Writes all of count bytes: false when they could not be.
bool writeall(int fd, const unsigned char* bytes, std::size_t count);

// A listing written to a stream; its failures are seen when it is flushed.
textsink streamsink(std::FILE* out);

// Messages printed on stderr: a name in one may hold anything, so every
// control character (namecharacter) but the line end that ends the message
// shows as the escapes of its bytes, "\x1b"; a backslash shows as it is.
// In check mode each goes behind the listing's name and its line (a pointer
// to the name, which changes with the listing).
messagesink printedmessages();
// The run's one workspace: the program converts one file at a time.
workspace& runspace();
messagesink placedmessages(const char* const* path);
// As output mode prints them: the findings behind the listing's name and
// line, as check mode does, every other message as it is.
messagesink placedfindings(const char* const* path);

// A message of the program's own, printed as the core's are.
void tell(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A condition that ends the run: one message, exit status 1, right where it
// is met. Streams still open are flushed and closed by exit.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace morvane

#endif
