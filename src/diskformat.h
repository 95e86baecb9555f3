// Blank disk images, formatted as the drives format a disk.
#ifndef MORVANE_DISKFORMAT_H
#define MORVANE_DISKFORMAT_H

#include "diskgeometry.h"
#include "stream.h"

namespace morvane {

// Every sector of a blank image of the drive's kind, written into the empty
// file; the disk's name from name, up to its extension.
bool formatdisk(blockfile* file, int drive, const char* name);

}  // namespace morvane

#endif
