// Sections appended to a listing file that other runs may append to.
#include "listingfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio.h"
#include "safefile.h"

namespace morvane {

bool openlisting(listingfile* listing, const char* path)
{
    int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY;
#ifdef O_TEXT
    flags |= O_TEXT;  // a listing is text where the system tells text from bytes
#endif
    listing->fd = open(path, flags, 0666);
    listing->locked = false;
    listing->failed = false;
    listing->start = 0;
    listing->used = 0;
    return listing->fd >= 0;
}

namespace {

// The lock is taken, and the length that this section is appended to is
// read under it: no other run appends until it goes, so the handler may cut
// the file back to that length whatever happens meanwhile.
void beginappend(listingfile* listing)
{
    lockfile(listing->fd);
    struct stat info;
    listing->start = fstat(listing->fd, &info) == 0 ? info.st_size : 0;
    keeplisting(listing->fd, listing->start);
    listing->locked = true;
}

// The handler forgets the file before another run may append to it.
void endappend(listingfile* listing)
{
    holdsignals();
    keeplisting(-1, 0);
    unlockfile(listing->fd);
    releasesignals();
    listing->locked = false;
}

// What is held goes out, under the lock; a failure takes back all of this
// section that reached the file.
void sendheld(listingfile* listing)
{
    if (listing->failed || listing->used == 0) return;
    if (!listing->locked) beginappend(listing);
    if (!writeall(listing->fd, reinterpret_cast<const unsigned char*>(listing->held), listing->used)) {
        listing->failed = true;
        cutback(listing->fd, listing->start);
    }
    listing->used = 0;
}

bool writetext(void* context, const char* text, std::size_t size)
{
    auto* listing = static_cast<listingfile*>(context);
    while (size > 0 && !listing->failed) {
        if (listing->used == sectionheld) sendheld(listing);
        std::size_t part = sectionheld - listing->used;
        if (part > size) part = size;
        std::memcpy(listing->held + listing->used, text, part);
        listing->used += part;
        text += part;
        size -= part;
    }
    return !listing->failed;
}

}  // namespace

textsink listingtext(listingfile* listing) { return {writetext, listing}; }

bool endsection(listingfile* listing)
{
    sendheld(listing);
    if (listing->locked) endappend(listing);
    bool written = !listing->failed;
    listing->failed = false;
    listing->used = 0;
    return written;
}

}  // namespace morvane
