// Disk images of the 1541 (D64), 1571 (D71) and 1581 (D81), known by size:
// their geometry, BAM, directory and sector chains. Every PRG file of an
// image is a program of its source; its sink adds programs as new files,
// allocated as the drive's DOS does.
#ifndef MORVANE_DISK_H
#define MORVANE_DISK_H

#include <cstddef>

#include "morvane/container.h"
#include "morvane/io.h"
#include "morvane/message.h"

namespace morvane {

// Sectors of 256 bytes; tracks count from 1, sectors from 0.
constexpr int drive1541 = 1541;
constexpr int drive1571 = 1571;
constexpr int drive1581 = 1581;
constexpr int sectorsize = 256;
constexpr int disksectorsmax = 3200;  // a D81's
// The largest program an image can hold, 254 bytes a sector.
constexpr std::size_t diskprogrammax = static_cast<std::size_t>(disksectorsmax) * (sectorsize - 2);

struct diskimage {
    blockfile* file;
    const char* name;      // for messages
    const messagesink* messages;
    int drive;             // the kind: drive1541, drive1571 or drive1581
    int tracks;            // 35 or 40, 70, 80
    long errorbytes;       // where the error bytes begin; 0 without them
    int firsttrack;        // the directory's first sector
    int firstsector;
    int directorysectors;  // how many of its chain are sound
    unsigned char reserved[disksectorsmax / 8];  // the directory's sectors
    // For writing: the BAM sectors (the 1581's both, the 1571's two halves).
    unsigned char bam[2][sectorsize];
};

// An image is known by its size alone: every kind with and without the
// error bytes, one per sector, behind the last sector.
struct disklayout {
    long size;
    int drive;
    int tracks;
    bool errorbytes;
};
constexpr disklayout disklayouts[] = {
    {174848, drive1541, 35, false}, {175531, drive1541, 35, true},
    {196608, drive1541, 40, false}, {197376, drive1541, 40, true},
    {349696, drive1571, 70, false}, {351062, drive1571, 70, true},
    {819200, drive1581, 80, false}, {822400, drive1581, 80, true},
};

// The kind that a file name's extension names (.d64, .d71, .d81); 0 for none.
int diskdrive(const char* path);
// Takes the kind of the image from the size of its file; 1 for a size of
// no image. Its messages go to messages.
int identifydisk(diskimage* image, blockfile* file, const char* name, const messagesink& messages);

// An image being listed: its PRG files in directory order.
struct diskreader;
programsource disksource(diskreader* reader);

// A file of an image, read along its chain of sectors.
struct diskchain {
    const diskimage* image;
    const char* name;  // for messages
    unsigned char visited[disksectorsmax / 8];
    unsigned char data[sectorsize];  // the sector read last
    int position;                    // its next byte to read
    int end;                         // past its last byte of data
    int track;                       // the next sector to read; track 0: none
    int sector;
    int heretrack;                   // the sector in data, or where the chain broke
    int heresector;
    int problem;                     // what ended the chain early; 0 for nothing
};

// The one walk over the directory that every reader of it takes: each sound
// sector of its chain in turn.
struct directorycursor {
    int track;  // the sector to read next
    int sector;
    int index;  // of the sectors gone through
    unsigned char data[sectorsize];  // the sector read last
};

struct diskreader {
    diskimage* image;
    directorycursor cursor;
    int entry;  // the next entry of the sector at hand
    bool loaded;
    char program[programnamemax];
    diskchain chain;
    bytestream stream;
};
// Makes ready to list the image, said: the message about a directory that
// ends early.
void opendiskreader(diskreader* reader, diskimage* image);

// Blank images: every sector of one of the drive's kind, written into the
// empty file; the disk's name from name, up to its extension.
bool formatdisk(blockfile* file, int drive, const char* name);
// The checks an image passes before anything is added to it: the BAM read
// and sound, the directory and every block that holds data allocated in it
// (the chains of every closed file, REL side sectors, GEOS info blocks and
// VLIR records, 1581 partitions). Free counts that disagree with their
// bitmaps are taken from the bitmaps, and written so with the next file.
// 1 with the reason when it fails.
int checkdisk(diskimage* image, char* reason, std::size_t size);

// The image output mode adds programs to. A program's data go straight into
// free sectors as they come, one sector held at a time; the BAM follows, and
// the directory entry last, so that a run ended at any moment leaves at
// worst sectors allocated that no file owns. A program that does not fit
// leaves the BAM and the directory as they were.
// With replace, a program file of the section's name is replaced whole:
// the new file's sectors and the BAM are written first, then the old entry
// is turned to the new chain, then the old sectors are freed, so that a
// failure leaves the old file or the new one, at worst with sectors no file
// owns.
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
