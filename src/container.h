// What every container of programs offers: program files, T64 archives and
// disk images each are one source to read programs from and one sink to
// write them into, and the modes know them by nothing else.
#ifndef MORVANE_CONTAINER_H
#define MORVANE_CONTAINER_H

#include <cstddef>

#include "lister.h"
#include "morvane/runoptions.h"

namespace morvane {

// Yields the programs of a container in order: false at its end.
struct programsource {
    bool (*next)(void* context, program* item);
    void* context;
};

// A file name as an archive entry or a disk directory holds it, cbmnamesize
// bytes: a blank for '_', capitals for the lower case, pad behind it. From a
// section name its part up to ".prg" is taken, 16 characters at most.
constexpr int cbmnamesize = 16;
void cbmname(const char* section, unsigned char* name, unsigned char pad);
// The same of the first length characters of text, length at most cbmnamesize.
void cbmnametext(const char* text, int length, unsigned char* name, unsigned char pad);
// The name a program of an archive or image is listed by: the entry's
// characters up to its padding, then ".prg".
constexpr int programnamemax = cbmnamesize + 5;
void entry2program(const unsigned char* name, char* program);

// A name of the user's world (a file's, a section's) taken a character at a
// time: the length of the one at text (a UTF-8 sequence whole, any other
// byte alone), 0 at the end. *control: whether it is a control character,
// which a terminal obeys and a listing may read as a line end: a C0 code,
// DEL, or a C1 code (0x80 to 0x9F alone, U+0080 to U+009F in UTF-8).
int namecharacter(const char* text, bool* control);

}  // namespace morvane

#endif
