// The checks an image passes before anything is added to it.
#include "diskcheck.h"

#include <cstdio>
#include <cstring>

#include "container.h"
#include "diskgeometry.h"
#include "diskread.h"

namespace morvane {

namespace {

int popcount(const unsigned char* bitmap, int sectors)
{
    int count = 0;
    for (int i = 0; i < sectors; ++i) count += bitmap[i / 8] >> (i % 8) & 1;
    return count;
}

void problemreason(char* reason, std::size_t size, const char* what, const char* name, int problem,
                   sectorplace place)
{
    std::snprintf(reason, size, "%s%s%s at track %d sector %d", what, name, chainproblems[problem], place.track,
                  place.sector);
}

// The name a file's messages give: its entry's, without ".prg".
void filename(const unsigned char* entry, char* name)
{
    entry2program(entry + entryname, name);
    name[std::strlen(name) - 4] = '\0';
}

// Every sector of a chain, from its first sector on, must be allocated.
// label names the chain's file (or its record) in the messages.
int checkchain(diskimage* image, const char* label, int track, int sector, char* reason, std::size_t size)
{
    if (track == 0) return 0;
    diskchain chain;
    startchain(&chain, image, label, track, sector);
    // A last sector that claims too little holds nothing new, but the file
    // owns it all the same: were it free, the next file would be written
    // into it, and this one would run on into that one.
    for (bool stepped = true; stepped;) {
        stepped = stepchain(&chain);
        if ((stepped || chain.problem == chaindamaged) && isfree(image, chain.heretrack, chain.heresector)) {
            std::snprintf(reason, size, "track %d sector %d of %s is free in the BAM", chain.heretrack,
                          chain.heresector, label);
            return 1;
        }
    }
    if (chain.problem == chainok || chain.problem == chaindamaged) return 0;
    problemreason(reason, size, "the sector chain of ", label, chain.problem, {chain.heretrack, chain.heresector});
    return 1;
}

// A GEOS file's info block is one sector of its own, with no chain behind it.
int checkinfoblock(diskimage* image, const char* name, int track, int sector, char* reason, std::size_t size)
{
    static const unsigned char none[disksectorsmax / 8] = {};
    int problem = checklink(image, none, track, sector);
    if (problem != chainok) {
        problemreason(reason, size, "the GEOS info block of ", name, problem, {track, sector});
        return 1;
    }
    if (isfree(image, track, sector)) {
        std::snprintf(reason, size, "the GEOS info block of %s at track %d sector %d is free in the BAM", name, track,
                      sector);
        return 1;
    }
    return 0;
}

// A VLIR file's first sector is its index: a track and sector for each of
// its records, track 0 for none. Each record is a chain of its own.
int checkrecords(diskimage* image, const char* name, int track, int sector, char* reason, std::size_t size)
{
    unsigned char index[sectorsize];
    if (!readsector(image, track, sector, index)) return 0;  // the index's own check has told
    for (int record = 0; record < vlirrecords; ++record) {
        int first = index[sectordata + 2 * record];
        if (first == 0) continue;
        char label[cbmnamesize + 24];
        std::snprintf(label, sizeof label, "record %d of %s", record, name);
        if (checkchain(image, label, first, index[sectordata + 2 * record + 1], reason, size)) return 1;
    }
    return 0;
}

// A 1581 partition is as many sectors as its entry counts, in order from
// its first one, across tracks: every one of them allocated, none of them
// the header, the BAM or the directory.
int checkpartition(diskimage* image, const char* name, const unsigned char* entry, char* reason, std::size_t size)
{
    int track = entry[entrytrack];
    int sector = entry[entrysector];
    long blocks = static_cast<long>(getfield(entry + entryblocks, 2));
    if (track == 0 || blocks == 0) return 0;
    for (long i = 0; i < blocks; ++i) {
        int problem = sectorindex(image, track, sector) < 0 ? chainleaves
                      : isbam(image, track, sector)         ? chainbam
                      : marked(image->reserved, sectorindex(image, track, sector)) ? chaindirectory
                                                                                   : chainok;
        if (problem != chainok) {
            problemreason(reason, size, "the partition ", name, problem, {track, sector});
            return 1;
        }
        if (isfree(image, track, sector)) {
            std::snprintf(reason, size, "track %d sector %d of %s is free in the BAM", track, sector, name);
            return 1;
        }
        if (++sector == sectorsof(image->drive, track)) {
            sector = 0;
            ++track;
        }
    }
    return 0;
}

// Every block that a closed file's data lie in: its chain, a REL file's
// side sectors, a GEOS file's info block and VLIR records, a 1581
// partition's sectors. An entry that was never closed names no sure data.
int checkentry(diskimage* image, const unsigned char* entry, char* reason, std::size_t size)
{
    if (!(entry[entrytype] & typeclosed)) return 0;
    int type = entry[entrytype] & typemask;
    char name[programnamemax];
    filename(entry, name);
    if (type == typepartition && image->drive == drive1581) return checkpartition(image, name, entry, reason, size);
    if (checkchain(image, name, entry[entrytrack], entry[entrysector], reason, size)) return 1;
    if (type == typerel) return checkchain(image, name, entry[entryside], entry[entryside + 1], reason, size);
    if (entry[entrygeostype] == 0) return 0;
    if (entry[entryside] != 0 && checkinfoblock(image, name, entry[entryside], entry[entryside + 1], reason, size))
        return 1;
    if (isvlir(entry) && entry[entrytrack] != 0)
        return checkrecords(image, name, entry[entrytrack], entry[entrysector], reason, size);
    return 0;
}

int checkbam(diskimage* image, char* reason, std::size_t size)
{
    unsigned char header[sectorsize];
    int middle = directorytrack(image->drive);
    bool formatted;
    if (image->drive == drive1581) {
        formatted = readsector(image, middle, 0, header) && readsector(image, middle, 1, image->bam[0])
                    && readsector(image, middle, 2, image->bam[1]) && header[2] == 0x44;
        for (int i = 0; i < 2; ++i) formatted = formatted && image->bam[i][2] == 0x44 && image->bam[i][3] == 0xBB;
    } else {
        formatted = readsector(image, middle, 0, image->bam[0]) && image->bam[0][2] == 0x41;
        if (image->drive == drive1571)
            formatted = formatted && image->bam[0][3] == 0x80 && readsector(image, d71bamtrack, 0, image->bam[1]);
    }
    if (!formatted) {
        std::snprintf(reason, size, "its BAM is not in the format of the %d", image->drive);
        return 1;
    }
    for (int track = 1; track <= bamtracks(image); ++track) {
        unsigned char* count;
        unsigned char* bitmap;
        bamentry(image, track, &count, &bitmap);
        // Some writers leave counts that disagree with sound bitmaps (zeros
        // for the second side of a 1571): the bitmap is what the DOS goes by.
        *count = static_cast<unsigned char>(popcount(bitmap, sectorsof(image->drive, track)));
    }
    sectorplace places[3];
    int count = bamsectors(image->drive, places);
    for (int i = 0; i < count; ++i) {
        if (isfree(image, places[i].track, places[i].sector)) {
            std::snprintf(reason, size, "track %d sector %d holds the BAM but is free in it", places[i].track,
                          places[i].sector);
            return 1;
        }
    }
    return 0;
}

int checkdirectory(diskimage* image, char* reason, std::size_t size)
{
    sectorplace place;
    int problem = walkdirectory(image, &place.track, &place.sector);
    if (problem != chainok) {
        problemreason(reason, size, "the directory", "", problem, place);
        return 1;
    }
    directorycursor cursor;
    startdirectory(image, &cursor);
    for (; cursor.index < image->directorysectors; nextdirectory(&cursor)) {
        int track = cursor.track;
        int sector = cursor.sector;
        // New directory sectors are only ever sought on the directory track.
        if (track != directorytrack(image->drive)) {
            std::snprintf(reason, size, "the directory leaves its track at track %d sector %d", track, sector);
            return 1;
        }
        if (isfree(image, track, sector)) {
            std::snprintf(reason, size, "directory sector track %d sector %d is free in the BAM", track, sector);
            return 1;
        }
        if (stepdirectory(image, &cursor) == directoryunreadable) {
            problemreason(reason, size, "the directory", "", chainunreadable, {track, sector});
            return 1;
        }
        for (int e = 0; e < entriespersector; ++e)
            if (checkentry(image, cursor.data + e * entrysize, reason, size)) return 1;
    }
    return 0;
}

}  // namespace

int checkdisk(diskimage* image, char* reason, std::size_t size)
{
    return checkbam(image, reason, size) || checkdirectory(image, reason, size);
}

}  // namespace morvane
