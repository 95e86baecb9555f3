// Reading an image: the walk over its directory, the chains of sectors of
// its files, and its PRG files as a source of programs, in directory order.
#ifndef MORVANE_DISKREAD_H
#define MORVANE_DISKREAD_H

#include "container.h"
#include "diskgeometry.h"
#include "stream.h"

namespace morvane {

// What ends a chain before its end; the texts follow "Sector chain of NAME"
// or "Directory of NAME".
constexpr int chainok = 0;
constexpr int chainleaves = 1;
constexpr int chainloops = 2;
constexpr int chainbam = 3;
constexpr int chaindirectory = 4;
constexpr int chaindamaged = 5;
constexpr int chainunreadable = 6;
constexpr int chainproblemcount = 7;
extern const char* const chainproblems[chainproblemcount];

// The checks of every link before its sector is read; visited holds the
// chain's sectors so far, image->reserved the directory's.
int checklink(const diskimage* image, const unsigned char* visited, int track, int sector);
// Follows the directory from the header's link, marking its sectors
// reserved, up to its end or its first fault (the problem, with where).
int walkdirectory(diskimage* image, int* track, int* sector);

// The one walk over the directory that every reader of it takes: each sound
// sector of its chain in turn.
struct directorycursor {
    int track;  // the sector to read next
    int sector;
    int index;  // of the sectors gone through
    unsigned char data[sectorsize];  // the sector read last
};
// What a step of the directory cursor came to: a sector read into its data,
// the end of the sound sectors, or one that could not be read (at track,
// sector). Each caller has its own answer to the last.
constexpr int directorysector = 0;
constexpr int directoryend = 1;
constexpr int directoryunreadable = 2;
void startdirectory(const diskimage* image, directorycursor* cursor);
int stepdirectory(const diskimage* image, directorycursor* cursor);
void nextdirectory(directorycursor* cursor);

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
void startchain(diskchain* chain, const diskimage* image, const char* name, int track, int sector);
// Moves the chain on to its next sector: false at its end, and with the
// problem noted when a fault ended it.
bool stepchain(diskchain* chain);

// An image being listed: its PRG files in directory order. The image stays
// the caller's, and must outlive the reader.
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
programsource disksource(diskreader* reader);

}  // namespace morvane

#endif
