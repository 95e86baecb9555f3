// The listing file of -d, which runs may append to at the same time: each
// program's section goes out whole under the file's lock, so that a
// reader finds every section of every run whole, and a run cut short takes
// back only what it wrote itself.
#ifndef MORVANE_LISTINGFILE_H
#define MORVANE_LISTINGFILE_H

#include <cstddef>
#include <sys/types.h>

#include "stream.h"

namespace morvane {

// A section up to this size is appended in one write; a longer one goes out
// in pieces of it, the lock held from the first to the last.
constexpr std::size_t sectionheld = 256 * 1024;

struct listingfile {
    int fd;
    bool locked;  // a section longer than the buffer is going out
    bool failed;  // a write of the section at hand failed; it was cut back
    off_t start;  // the file's length when this section's append began, under the lock
    std::size_t used;
    char held[sectionheld];
};

// Opens path for appending, or creates it (as 0666 less the umask): false,
// with errno, when it can be neither.
bool openlisting(listingfile* listing, const char* path);
// The section's text as it comes; a failed write is seen at its end.
textsink listingtext(listingfile* listing);
// The section is whole: what is held goes out, and the lock goes. False when
// it could not be written: what this run wrote of it is cut back.
bool endsection(listingfile* listing);

}  // namespace morvane

#endif
