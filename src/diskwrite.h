// Programs added to a disk image: each a new file, or with replace in place
// of the program file of its name, allocated as the drive's DOS does.
#ifndef MORVANE_DISKWRITE_H
#define MORVANE_DISKWRITE_H

#include <cstddef>

#include "container.h"
#include "diskgeometry.h"

namespace morvane {

// The image output mode adds programs to. A program's data go straight into
// free sectors as they come, one sector held at a time; the BAM follows, and
// the directory entry last, so that a run ended at any moment leaves at
// worst sectors allocated that no file owns. A program that does not fit
// leaves the BAM and the directory as they were.
// With replace, a program file of the section's name is replaced whole:
// the new file's sectors and the BAM are written first, then the old entry
// is turned to the new chain, then the old sectors are freed, so that a
// failure leaves the old file or the new one, at worst with sectors no file
// owns. The image stays the caller's, and must outlive the writer.
struct diskwriter {
    diskimage* image;
    bool replace;
    const char* section;  // the name of the program at hand
    unsigned char name[cbmnamesize];
    bool replacing;  // the file of the name found, and where its entry is
    int entrytrack;
    int entrysector;
    int entryslot;
    std::size_t size;  // of the program at hand, address included
    // The BAM as the last complete file left it, put back when one fails.
    unsigned char bambefore[2][sectorsize];
    unsigned char data[sectorsize];  // the sector being filled
    int used;                        // its bytes of data so far
    int track;                       // where it goes
    int sector;
    int firsttrack;  // the file's first sector, for its entry
    int firstsector;
    long free;  // sectors available before the file began
    int slot;   // what the search for its directory entry found
    int slottrack;
    int slotsector;
    int slotindex;
    bool slotadded;  // the entry needs a new directory sector behind the last
    int lasttrack;
    int lastsector;
    bool full;    // no sector was left: the rest is only counted
    bool failed;  // a sector could not be written
};
programsink disksink(diskwriter* writer, diskimage* image, bool replace = false);

}  // namespace morvane

#endif
