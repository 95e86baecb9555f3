// The names the sections of a run have written, each with the kind of
// container it names a file of, so that a later section that writes one
// again is told so.
#ifndef MORVANE_NAMES_H
#define MORVANE_NAMES_H

namespace morvane {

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
bool writtenbefore(char kind, const char* name, namedplace* where = nullptr);
void remember(char kind, const char* name, namedplace where);
// A new run begins.
void forgetnames();

}  // namespace morvane

#endif
