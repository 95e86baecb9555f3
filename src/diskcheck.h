// The checks a disk image passes before anything is added to it.
#ifndef MORVANE_DISKCHECK_H
#define MORVANE_DISKCHECK_H

#include <cstddef>

#include "diskgeometry.h"

namespace morvane {

// The BAM read and sound, the directory and every block that holds data
// allocated in it (the chains of every closed file, REL side sectors, GEOS
// info blocks and VLIR records, 1581 partitions). Free counts that disagree
// with their bitmaps are taken from the bitmaps, and written so with the
// next file. 1 with the reason when it fails.
int checkdisk(diskimage* image, char* reason, std::size_t size);

}  // namespace morvane

#endif
