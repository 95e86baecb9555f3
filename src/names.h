// The names the sections of a run write, each with the kind of container
// it names a file of, so that a later section that writes one again is
// told so: output mode warns before the sink takes it, check mode finds it
// at the section's line. The memory is the caller's, lent through a call.
#ifndef MORVANE_NAMES_H
#define MORVANE_NAMES_H

#include <cstddef>

#include "check.h"
#include "container.h"
#include "listing.h"
#include "morvane/message.h"
#include "morvane/runoptions.h"

namespace morvane {

// The kinds of name: a program file's, or the 16 characters of an entry
// in an archive or on a disk image.
constexpr char programfilename = 'p';
constexpr char archiveentryname = 't';
constexpr char diskfilename = 'd';

// Where a name was written: the listing and the line of its section (check
// mode), or nowhere in particular.
struct namedplace {
    const char* path;
    unsigned long line;
};

// A section's name as the container of the kind knows it: the file's name,
// or the 16 characters of the entry, without their padding (room for the
// section name's characters).
void containername(char kind, const char* section, char* name);
bool writtenbefore(const nameset& set, char kind, const char* name, namedplace* where = nullptr);
// False when there was no room for it.
bool remember(nameset& set, char kind, const char* name, namedplace where);

// Output mode's watch: wraps the sink of a container, so that a section
// whose name an earlier section of the run wrote is told so before the
// sink takes it; a section the sink takes whole is remembered. The set of
// names stays the caller's, and must outlive the watch; the sinks are copies.
struct watchedsink {
    programsink sink;
    char kind;
    nameset* names;
    messagesink messages;
    char name[searchlinemax + 1];
};
programsink watching(watchedsink* watched);

// Check mode's: a section whose program another section of the run writes
// already, the same program file or the same name in an archive or on an
// image, is a finding. path: the listing's name, for the places. The set
// and the path stay the caller's, and must outlive the watch.
struct namewatch {
    nameset* names;
    const char* path;
};
sectionwatch watchnames(namewatch* watch);

}  // namespace morvane

#endif
