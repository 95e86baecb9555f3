// Disk images of the 1541 (D64), 1571 (D71) and 1581 (D81), known by size:
// the layout of their sectors, header, BAM and directory entries, and the
// BAM in memory, which says which sectors are free.
#ifndef MORVANE_DISKGEOMETRY_H
#define MORVANE_DISKGEOMETRY_H

#include <cstddef>

#include "stream.h"
#include "morvane/message.h"

namespace morvane {

// Sectors of 256 bytes; tracks count from 1, sectors from 0.
constexpr int drive1541 = 1541;
constexpr int drive1571 = 1571;
constexpr int drive1581 = 1581;
constexpr int sectorsize = 256;
constexpr int disksectorsmax = 3200;  // a D81's
constexpr int trackmax = 40;          // sectors of the longest track, the 1581's
// The largest program an image can hold, 254 bytes a sector.
constexpr std::size_t diskprogrammax = static_cast<std::size_t>(disksectorsmax) * (sectorsize - 2);

// A sector is its link (next track, next sector), then 254 bytes of data.
// In the last sector of a chain the track is 0 and the sector byte the
// index of the last byte used.
constexpr int linktrack = 0;
constexpr int linksector = 1;
constexpr int sectordata = 2;
constexpr int datasize = sectorsize - sectordata;

// A directory sector holds eight entries of 32 bytes; the first two bytes
// of the first one are the sector's link.
constexpr int entriespersector = 8;
constexpr int entrysize = 32;
constexpr int entrytype = 2;    // bits 0-3 the file type, bit 7 closed
constexpr int entrytrack = 3;   // the first data sector
constexpr int entrysector = 4;
constexpr int entryname = 5;    // 16 bytes, padded with 0xA0
constexpr int entryside = 21;   // a REL file's first side sector; a GEOS file's info block
constexpr int entrystructure = 23;  // GEOS: 1 for a VLIR file
constexpr int entrygeostype = 24;   // GEOS: the file's kind; 0 for a file of the DOS alone
constexpr int entryblocks = 30; // 2 bytes: the size in sectors
constexpr unsigned char shiftedblank = 0xA0;
constexpr int typeclosed = 0x80;
constexpr int typemask = 0x0F;
constexpr int typeprg = 2;
constexpr int typerel = 4;
constexpr int typepartition = 5;  // the 1581's: a run of whole sectors
constexpr int geosvlir = 1;
constexpr int vlirrecords = 127;  // track and sector pairs of a VLIR index

// The header of the 1541 and 1571 is their first BAM sector too; the
// 1581 keeps its header apart, before its two BAM sectors.
constexpr int d64diskname = 144;
constexpr int d64dostype = 165;
constexpr int d71counts = 0xDD;  // free counts of tracks 36-70
constexpr int d71bamtrack = 53;  // the second side's BAM sector; the track stays reserved
constexpr int d81diskname = 4;
constexpr int d81dostype = 25;
constexpr int d81bamstart = 16;  // six bytes a track: free count, 40-bit bitmap
constexpr int d81bamid = 4;

// The file and the name stay the caller's, and must outlive the image; the
// sink is a copy.
struct diskimage {
    blockfile* file;
    const char* name;      // for messages
    messagesink messages;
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

struct sectorplace {
    int track;
    int sector;
};

// The sectors a track has, by its zone.
int sectorsof(int drive, int track);
int directorytrack(int drive);
// The tracks that have an entry in the BAM.
int bamtracks(const diskimage* image);
// The place of a sector among all the image's sectors; -1 for one it lacks.
int sectorindex(const diskimage* image, int track, int sector);
bool readsector(const diskimage* image, int track, int sector, unsigned char* data);
bool writesector(const diskimage* image, int track, int sector, const unsigned char* data);
// Bitmaps of sectors by their index: a chain's, the directory's.
bool marked(const unsigned char* bitmap, int index);
void mark(unsigned char* bitmap, int index);
// The sectors holding the header and the BAM, which no chain may enter:
// places has room for three; gives how many.
int bamsectors(int drive, sectorplace* places);
bool isbam(const diskimage* image, int track, int sector);
// A GEOS file whose first sector is the index of its records.
bool isvlir(const unsigned char* entry);

// The BAM as image->bam holds it, read by checkdisk and changed in memory
// by the writer until a file is complete.
// Where a track's entry lies in it: its free count and bitmap. False for a
// track without one.
bool bamentry(diskimage* image, int track, unsigned char** count, unsigned char** bitmap);
bool isfree(diskimage* image, int track, int sector);
// Free in the BAM, and sound as the error bytes tell.
bool available(diskimage* image, int track, int sector);
void release(diskimage* image, int track, int sector);
void allocate(diskimage* image, int track, int sector);
// Tracks that take file data: all with a BAM entry but the directory's and,
// on the 1571, the one of its second BAM sector.
bool datatrack(diskimage* image, int track);
// The sectors available for data.
long blocksavailable(diskimage* image);
// The BAM in memory written to its sectors: false when one failed.
bool writebam(diskimage* image);

}  // namespace morvane

#endif
