// Disk images of the 1541, 1571 and 1581 drives (D64, D71, D81): their
// geometry, BAM, directory and sector chains; every PRG file of an image
// listed; programs added as new files, allocated as the drive's DOS does.
#include "morvane/disk.h"

#include <cstdio>
#include <cstring>

namespace morvane {

namespace {

// A sector is its link (next track, next sector), then 254 bytes of data.
// In the last sector of a chain the track is 0 and the sector byte the
// index of the last byte used.
constexpr int linktrack = 0;
constexpr int linksector = 1;
constexpr int sectordata = 2;
constexpr int datasize = sectorsize - sectordata;
constexpr int trackmax = 40;  // sectors of the longest track, the 1581's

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
// A disk ID of our own for the images made here.
constexpr char diskid[] = "MV";

// The sectors a track has, by its zone.
int sectorsof(int drive, int track)
{
    if (drive == drive1581) return 40;
    if (drive == drive1571 && track > 35) track -= 35;
    return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

int directorytrack(int drive) { return drive == drive1581 ? 40 : 18; }

// The next sector of a file lies this many sectors on: the disk turns on
// by about so many while the computer takes in the sector before.
int interleave(int drive) { return drive == drive1541 ? 10 : drive == drive1571 ? 6 : 1; }
int directoryinterleave(int drive) { return drive == drive1581 ? 1 : 3; }

// Tracks beyond 35 of a 40-track D64 are kept by DOS extensions that do
// not agree on where; only tracks with a BAM entry are ever allocated.
int bamtracks(const diskimage* image) { return image->drive == drive1541 ? 35 : image->tracks; }

// The place of a sector among all the image's sectors; -1 for one it lacks.
int sectorindex(const diskimage* image, int track, int sector)
{
    if (track < 1 || track > image->tracks || sector < 0 || sector >= sectorsof(image->drive, track))
        return -1;
    int index = sector;
    for (int t = 1; t < track; ++t) index += sectorsof(image->drive, t);
    return index;
}

bool readsector(const diskimage* image, int track, int sector, unsigned char* data)
{
    int index = sectorindex(image, track, sector);
    const blockreader& reader = image->file->reader;
    return index >= 0
           && reader.read(reader.context, static_cast<std::uint64_t>(index) * sectorsize, data, sectorsize) == sectorsize;
}

bool writesector(const diskimage* image, int track, int sector, const unsigned char* data)
{
    int index = sectorindex(image, track, sector);
    blockfile* file = image->file;
    return index >= 0 && file->write(file->context, static_cast<std::uint64_t>(index) * sectorsize, data, sectorsize);
}

bool marked(const unsigned char* bitmap, int index) { return bitmap[index / 8] >> (index % 8) & 1; }
void mark(unsigned char* bitmap, int index) { bitmap[index / 8] |= 1 << (index % 8); }

// The sectors holding the header and the BAM, which no chain may enter.
struct sectorplace {
    int track;
    int sector;
};
int bamsectors(int drive, sectorplace* places)
{
    if (drive == drive1581) {
        places[0] = {40, 0};
        places[1] = {40, 1};
        places[2] = {40, 2};
        return 3;
    }
    places[0] = {18, 0};
    places[1] = {d71bamtrack, 0};
    return drive == drive1571 ? 2 : 1;
}

// The sectors that a diskimage's bam holds, in its order: the 1581's two
// behind its header, the 1541's one, the 1571's two halves.
int bamcopies(int drive, sectorplace* places)
{
    sectorplace all[3];
    int count = bamsectors(drive, all);
    int first = drive == drive1581 ? 1 : 0;
    for (int i = first; i < count; ++i) places[i - first] = all[i];
    return count - first;
}

bool isbam(const diskimage* image, int track, int sector)
{
    sectorplace places[3];
    int count = bamsectors(image->drive, places);
    for (int i = 0; i < count; ++i)
        if (places[i].track == track && places[i].sector == sector) return true;
    return false;
}

// A GEOS file whose first sector is the index of its records.
bool isvlir(const unsigned char* entry) { return entry[entrygeostype] != 0 && entry[entrystructure] == geosvlir; }

// What ends a chain before its end; the texts follow "Sector chain of NAME"
// or "Directory of NAME".
constexpr int chainok = 0;
constexpr int chainleaves = 1;
constexpr int chainloops = 2;
constexpr int chainbam = 3;
constexpr int chaindirectory = 4;
constexpr int chaindamaged = 5;
constexpr int chainunreadable = 6;
constexpr const char* chainproblems[] = {
    "", " leaves the disk", " runs into itself", " runs into the BAM", " runs into the directory",
    " ends in a damaged sector", " cannot be read",
};

// The checks of every link before its sector is read; visited holds the
// chain's sectors so far, reserved the header, BAM and directory.
int checklink(const diskimage* image, const unsigned char* visited, int track, int sector)
{
    int index = sectorindex(image, track, sector);
    if (index < 0) return chainleaves;
    if (marked(visited, index)) return chainloops;
    if (isbam(image, track, sector)) return chainbam;
    if (marked(image->reserved, index)) return chaindirectory;
    return chainok;
}

// Follows the directory from the header's link, marking its sectors
// reserved, up to its end or its first fault (the problem, with where).
int walkdirectory(diskimage* image, int* track, int* sector)
{
    std::memset(image->reserved, 0, sizeof image->reserved);
    image->directorysectors = 0;
    unsigned char data[sectorsize];
    int headertrack = directorytrack(image->drive);
    if (!readsector(image, headertrack, 0, data)) {
        *track = headertrack;
        *sector = 0;
        return chainunreadable;
    }
    image->firsttrack = *track = data[linktrack];
    image->firstsector = *sector = data[linksector];
    while (*track != 0) {
        // The directory's own sectors are the ones it has been through: one
        // met again is a loop.
        int problem = checklink(image, image->reserved, *track, *sector);
        if (problem == chainok && !readsector(image, *track, *sector, data)) problem = chainunreadable;
        if (problem != chainok) return problem;
        mark(image->reserved, sectorindex(image, *track, *sector));
        ++image->directorysectors;
        *track = data[linktrack];
        *sector = data[linksector];
    }
    return chainok;
}

// What a step of the directory cursor came to: a sector read into its data,
// the end of the sound sectors, or one that could not be read (at track,
// sector). Each caller has its own answer to the last.
constexpr int directorysector = 0;
constexpr int directoryend = 1;
constexpr int directoryunreadable = 2;


void startdirectory(const diskimage* image, directorycursor* cursor)
{
    cursor->track = image->firsttrack;
    cursor->sector = image->firstsector;
    cursor->index = 0;
}

int stepdirectory(const diskimage* image, directorycursor* cursor)
{
    if (cursor->index >= image->directorysectors) return directoryend;
    if (!readsector(image, cursor->track, cursor->sector, cursor->data)) return directoryunreadable;
    ++cursor->index;
    return directorysector;
}

void nextdirectory(directorycursor* cursor)
{
    cursor->track = cursor->data[linktrack];
    cursor->sector = cursor->data[linksector];
}

void startchain(diskchain* chain, const diskimage* image, const char* name, int track, int sector)
{
    chain->image = image;
    chain->name = name;
    std::memset(chain->visited, 0, sizeof chain->visited);
    chain->position = chain->end = 0;
    chain->track = track;
    chain->sector = sector;
    chain->problem = chainok;
}

// Moves the chain on to its next sector: false at its end, and with the
// problem noted when a fault ended it.
bool stepchain(diskchain* chain)
{
    if (chain->track == 0) return false;
    const diskimage* image = chain->image;
    chain->heretrack = chain->track;
    chain->heresector = chain->sector;
    int problem = checklink(image, chain->visited, chain->track, chain->sector);
    if (problem == chainok && !readsector(image, chain->track, chain->sector, chain->data))
        problem = chainunreadable;
    // A last sector whose last byte would be its link is damaged; one that
    // ends right behind the link is empty, as the drives write a file
    // closed without data.
    if (problem == chainok && chain->data[linktrack] == 0 && chain->data[linksector] < sectordata - 1)
        problem = chaindamaged;
    chain->track = 0;
    if (problem != chainok) {
        chain->problem = problem;
        return false;
    }
    mark(chain->visited, sectorindex(image, chain->heretrack, chain->heresector));
    chain->position = sectordata;
    if (chain->data[linktrack] == 0) {
        chain->end = chain->data[linksector] + 1;
    } else {
        chain->end = sectorsize;
        chain->track = chain->data[linktrack];
        chain->sector = chain->data[linksector];
    }
    return true;
}

// Where a track's entry lies in the BAM: its free count and bitmap. False
// for a track without one.
bool bamentry(diskimage* image, int track, unsigned char** count, unsigned char** bitmap)
{
    if (track < 1 || track > bamtracks(image)) return false;
    unsigned char* p;
    if (image->drive == drive1581) {
        p = track <= 40 ? image->bam[0] + d81bamstart + 6 * (track - 1)
                        : image->bam[1] + d81bamstart + 6 * (track - 41);
        *count = p;
        *bitmap = p + 1;
    } else if (track <= 35) {
        p = image->bam[0] + 4 * track;
        *count = p;
        *bitmap = p + 1;
    } else {
        *count = image->bam[0] + d71counts + track - 36;
        *bitmap = image->bam[1] + 3 * (track - 36);
    }
    return true;
}

bool isfree(diskimage* image, int track, int sector)
{
    unsigned char* count;
    unsigned char* bitmap;
    return bamentry(image, track, &count, &bitmap) && (bitmap[sector / 8] >> (sector % 8) & 1);
}

// A sector the original disk could not read keeps its fault in the error
// bytes: nothing new is written there.
bool sound(const diskimage* image, int track, int sector)
{
    if (image->errorbytes == 0) return true;
    int index = sectorindex(image, track, sector);
    unsigned char code;
    const blockreader& reader = image->file->reader;
    if (index < 0 || reader.read(reader.context, static_cast<std::uint64_t>(image->errorbytes + index), &code, 1) != 1)
        return false;
    return code == 0 || code == 1;
}

bool available(diskimage* image, int track, int sector)
{
    return isfree(image, track, sector) && sound(image, track, sector);
}

void release(diskimage* image, int track, int sector)
{
    unsigned char* count;
    unsigned char* bitmap;
    if (!bamentry(image, track, &count, &bitmap) || (bitmap[sector / 8] >> (sector % 8) & 1)) return;
    bitmap[sector / 8] |= 1 << (sector % 8);
    ++*count;
}

void allocate(diskimage* image, int track, int sector)
{
    unsigned char* count;
    unsigned char* bitmap;
    if (!bamentry(image, track, &count, &bitmap)) return;
    bitmap[sector / 8] &= ~(1 << (sector % 8));
    --*count;
}

// Tracks that take file data: all with a BAM entry but the directory's and,
// on the 1571, the one of its second BAM sector.
bool datatrack(diskimage* image, int track)
{
    unsigned char* count;
    unsigned char* bitmap;
    return track != directorytrack(image->drive) && !(image->drive == drive1571 && track == d71bamtrack)
           && bamentry(image, track, &count, &bitmap);
}

// The first available sector of a track from sector on, round the track; -1
// when it has none.
int findsector(diskimage* image, int track, int sector)
{
    int sectors = sectorsof(image->drive, track);
    for (int i = 0; i < sectors; ++i) {
        int s = (sector + i) % sectors;
        if (available(image, track, s)) return s;
    }
    return -1;
}

// The sector the DOS tries after sector on a track: the interleave on, and
// once round the track one less, as the drives' own step does.
int stepsector(int sector, int step, int sectors)
{
    sector += step;
    if (sector >= sectors) {
        sector -= sectors;
        if (sector > 0) --sector;
    }
    return sector % sectors;
}

// Counted at every file begun: each track's bitmap is found once, and the
// error bytes are read only for the sectors it gives as free.
long blocksavailable(diskimage* image)
{
    long blocks = 0;
    for (int track = 1; track <= bamtracks(image); ++track) {
        unsigned char* count;
        unsigned char* bitmap;
        if (!datatrack(image, track) || !bamentry(image, track, &count, &bitmap)) continue;
        for (int sector = 0; sector < sectorsof(image->drive, track); ++sector)
            if ((bitmap[sector / 8] >> (sector % 8) & 1) && sound(image, track, sector)) ++blocks;
    }
    return blocks;
}

// A file's first sector: on the track nearest to the directory's that has
// room, below it before above, from sector 0.
bool firstsector(diskimage* image, sectorplace* place)
{
    int middle = directorytrack(image->drive);
    for (int distance = 1; distance <= bamtracks(image); ++distance) {
        for (int side = 0; side < 2; ++side) {
            int track = side ? middle + distance : middle - distance;
            if (!datatrack(image, track)) continue;
            int sector = findsector(image, track, 0);
            if (sector < 0) continue;
            *place = {track, sector};
            allocate(image, track, sector);
            return true;
        }
    }
    return false;
}

// The sector after place: on its track while it has room, then on the next
// track further out, and past the last one on the other side of the
// directory, from its nearest track.
bool nextsector(diskimage* image, sectorplace* place)
{
    int middle = directorytrack(image->drive);
    int direction = place->track < middle ? -1 : 1;
    int track = place->track;
    int sector = place->sector;
    for (int turns = 0; turns < 2;) {
        if (datatrack(image, track)) {
            int found = findsector(image, track,
                                   stepsector(sector, interleave(image->drive), sectorsof(image->drive, track)));
            if (found >= 0) {
                *place = {track, found};
                allocate(image, track, found);
                return true;
            }
        }
        track += direction;
        if (track < 1 || track > bamtracks(image)) {
            direction = -direction;
            track = middle + direction;
            sector = 0;
            ++turns;
        }
    }
    return false;
}

// An image's disk name: its file's name without the extension.
void diskname(const char* base, unsigned char* name)
{
    const char* dot = std::strrchr(base, '.');
    int length = static_cast<int>(dot ? dot - base : std::strlen(base));
    cbmnametext(base, length < cbmnamesize ? length : cbmnamesize, name, shiftedblank);
}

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

// A track's BAM entry on a blank disk: every sector free.
void freetrack(int drive, int track, unsigned char* count, unsigned char* bitmap)
{
    int sectors = sectorsof(drive, track);
    *count = static_cast<unsigned char>(sectors);
    for (int s = 0; s < sectors; ++s) bitmap[s / 8] |= 1 << (s % 8);
}

// The disk name, the shifted blanks after it, the ID and the DOS type, as
// 1541, 1571 and 1581 headers all lay them out.
void putdiskname(unsigned char* data, const unsigned char* name, const char* dostype)
{
    std::memcpy(data, name, cbmnamesize);
    std::memset(data + cbmnamesize, shiftedblank, 2);
    std::memcpy(data + cbmnamesize + 2, diskid, 2);
    data[cbmnamesize + 4] = shiftedblank;
    std::memcpy(data + cbmnamesize + 5, dostype, 2);
}

// 18/0 of a blank 1541 or 1571 disk: header and BAM, the first directory
// sector and the BAM itself allocated.
void formatd64bam(int drive, const unsigned char* name, unsigned char* data)
{
    data[linktrack] = 18;
    data[linksector] = 1;
    data[2] = 0x41;
    data[3] = drive == drive1571 ? 0x80 : 0x00;
    for (int t = 1; t <= 35; ++t) freetrack(drive, t, data + 4 * t, data + 4 * t + 1);
    data[4 * 18] -= 2;
    data[4 * 18 + 1] &= 0xFC;
    putdiskname(data + d64diskname, name, "2A");
    std::memset(data + d64dostype + 2, shiftedblank, 4);
    if (drive == drive1571) {
        for (int t = 36; t <= 70; ++t) data[d71counts + t - 36] = static_cast<unsigned char>(sectorsof(drive, t));
        data[d71counts + d71bamtrack - 36] = 0;
    }
}

// 53/0 of a blank 1571 disk: the bitmaps of the second side, track 53
// all allocated.
void formatd71bam(unsigned char* data)
{
    for (int t = 36; t <= 70; ++t) {
        unsigned char count;
        if (t != d71bamtrack) freetrack(drive1571, t, &count, data + 3 * (t - 36));
    }
}

void formatd81header(const unsigned char* name, unsigned char* data)
{
    data[linktrack] = 40;
    data[linksector] = 3;
    data[2] = 0x44;
    putdiskname(data + d81diskname, name, "3D");
    std::memset(data + d81dostype + 2, shiftedblank, 2);
}

// 40/1 (tracks 1-40) or 40/2 (tracks 41-80) of a blank 1581 disk; the
// header, both BAM sectors and the first directory sector allocated.
void formatd81bam(int sector, unsigned char* data)
{
    data[linktrack] = sector == 1 ? 40 : 0;
    data[linksector] = sector == 1 ? 2 : 0xFF;
    data[2] = 0x44;
    data[3] = 0xBB;
    std::memcpy(data + d81bamid, diskid, 2);
    data[6] = 0xC0;
    for (int t = 1; t <= 40; ++t) {
        unsigned char* p = data + d81bamstart + 6 * (t - 1);
        freetrack(drive1581, t + 40 * (sector - 1), p, p + 1);
    }
    if (sector == 1) {
        unsigned char* p = data + d81bamstart + 6 * 39;
        p[0] -= 4;
        p[1] &= 0xF0;
    }
}

// A sector of a blank formatted disk.
void formatsector(int drive, int track, int sector, const unsigned char* name, unsigned char* data)
{
    std::memset(data, 0, sectorsize);
    int middle = directorytrack(drive);
    if (drive == drive1581 && track == middle && sector == 0) formatd81header(name, data);
    else if (drive == drive1581 && track == middle && (sector == 1 || sector == 2)) formatd81bam(sector, data);
    else if (drive != drive1581 && track == middle && sector == 0) formatd64bam(drive, name, data);
    else if (drive == drive1571 && track == d71bamtrack && sector == 0) formatd71bam(data);
    // The first directory sector: the last of its chain, with no entry.
    else if (track == middle && sector == (drive == drive1581 ? 3 : 1)) data[linksector] = 0xFF;
}

// Every sector of a blank disk of the kind, written into the file a track
// at a time.
bool formatblank(blockfile* file, int drive, const char* base)
{
    int tracks = drive == drive1541 ? 35 : drive == drive1571 ? 70 : 80;
    unsigned char name[cbmnamesize];
    diskname(base, name);
    unsigned char data[trackmax * sectorsize];
    std::uint64_t at = 0;
    for (int track = 1; track <= tracks; ++track) {
        int sectors = sectorsof(drive, track);
        for (int sector = 0; sector < sectors; ++sector) formatsector(drive, track, sector, name, data + sector * sectorsize);
        std::size_t size = static_cast<std::size_t>(sectors) * sectorsize;
        if (!file->write(file->context, at, data, size)) return false;
        at += size;
    }
    file->size = at;
    return true;
}

int writefailed(const diskimage* image)
{
    say(*image->messages, messagekind::error, 0, "Unable to write disk image: %s\n", image->name);
    return sinkfailed;
}

// A new directory sector: on the directory track, the directory's
// interleave on from the last one.
bool newdirectorysector(diskimage* image, sectorplace last, sectorplace* place)
{
    int sectors = sectorsof(image->drive, last.track);
    int sector = findsector(image, last.track, stepsector(last.sector, directoryinterleave(image->drive), sectors));
    if (sector < 0) return false;
    *place = {last.track, sector};
    allocate(image, last.track, sector);
    return true;
}

// Where the new entry goes: the first free slot of the directory, or a new
// directory sector behind the last.
struct entryplace {
    sectorplace sector;
    int slot;
    bool added;          // a new directory sector
    sectorplace last;    // the last directory sector before it
};
constexpr int slotfound = 0;
constexpr int slotnone = 1;  // the directory is full
constexpr int slotunreadable = 2;
int findslot(diskimage* image, entryplace* place)
{
    directorycursor cursor;
    startdirectory(image, &cursor);
    sectorplace last = {cursor.track, cursor.sector};
    for (int step; (step = stepdirectory(image, &cursor)) != directoryend; nextdirectory(&cursor)) {
        if (step == directoryunreadable) return slotunreadable;
        for (int e = 0; e < entriespersector; ++e) {
            if (cursor.data[e * entrysize + entrytype] == 0) {
                *place = {{cursor.track, cursor.sector}, e, false, {}};
                return slotfound;
            }
        }
        last = {cursor.track, cursor.sector};
    }
    place->added = true;
    place->slot = 0;
    place->last = last;
    return newdirectorysector(image, last, &place->sector) ? slotfound : slotnone;
}

// The directory sector that the entry changes is kept as it was in before,
// so that the entry can be taken back; false when a sector could not be
// read or written.
bool writeentry(diskimage* image, const entryplace* place, const unsigned char* name, sectorplace first,
                long blocks, unsigned char* before, sectorplace* changed)
{
    unsigned char data[sectorsize];
    if (place->added) {
        std::memset(data, 0, sizeof data);
        data[linksector] = 0xFF;
    } else if (!readsector(image, place->sector.track, place->sector.sector, data)) {
        return false;
    }
    std::memcpy(before, data, sectorsize);
    *changed = place->sector;
    unsigned char* entry = data + place->slot * entrysize;
    std::memset(entry + entrytype, 0, entrysize - entrytype);
    entry[entrytype] = typeclosed | typeprg;
    entry[entrytrack] = static_cast<unsigned char>(first.track);
    entry[entrysector] = static_cast<unsigned char>(first.sector);
    std::memcpy(entry + entryname, name, cbmnamesize);
    putfield(entry + entryblocks, static_cast<unsigned long>(blocks), 2);
    if (!writesector(image, place->sector.track, place->sector.sector, data)) return false;
    if (!place->added) return true;
    // A new sector joins the directory only once it is complete; what is
    // taken back then is the link to it.
    if (!readsector(image, place->last.track, place->last.sector, data)) return false;
    std::memcpy(before, data, sectorsize);
    *changed = place->last;
    data[linktrack] = static_cast<unsigned char>(place->sector.track);
    data[linksector] = static_cast<unsigned char>(place->sector.sector);
    if (!writesector(image, place->last.track, place->last.sector, data)) return false;
    ++image->directorysectors;
    mark(image->reserved, sectorindex(image, place->sector.track, place->sector.sector));
    return true;
}

bool writebam(diskimage* image)
{
    sectorplace places[2];
    int count = bamcopies(image->drive, places);
    for (int i = 0; i < count; ++i)
        if (!writesector(image, places[i].track, places[i].sector, image->bam[i])) return false;
    return true;
}

// Puts back the directory sector and the BAM sectors as they were before the
// file began: an entry whose sectors the BAM calls free would lose them to
// the next file, and sectors the BAM holds for no file would be lost.
void putback(diskimage* image, sectorplace changed, const unsigned char* before)
{
    if (changed.track != 0) writesector(image, changed.track, changed.sector, before);
    writebam(image);
}

}  // namespace

int diskdrive(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    if (!dot || std::strlen(dot) != 4 || (dot[1] | 0x20) != 'd') return 0;
    if (dot[2] == '6' && dot[3] == '4') return drive1541;
    if (dot[2] == '7' && dot[3] == '1') return drive1571;
    if (dot[2] == '8' && dot[3] == '1') return drive1581;
    return 0;
}

int identifydisk(diskimage* image, blockfile* file, const char* name, const messagesink& messages)
{
    image->file = file;
    image->name = name;
    image->messages = &messages;
    for (const disklayout& layout : disklayouts) {
        if (static_cast<std::uint64_t>(layout.size) != file->size) continue;
        image->drive = layout.drive;
        image->tracks = layout.tracks;
        // The error bytes, one for each sector, follow the last sector.
        image->errorbytes = layout.errorbytes ? layout.size / (sectorsize + 1) * sectorsize : 0;
        return 0;
    }
    return 1;
}

bool formatdisk(blockfile* file, int drive, const char* name) { return formatblank(file, drive, name); }

int checkdisk(diskimage* image, char* reason, std::size_t size)
{
    return checkbam(image, reason, size) || checkdirectory(image, reason, size);
}

namespace {

// Up to count bytes of the chain's data, from its sector at hand: the next
// sector is read only once this one is taken, so that a fault that ends the
// chain early is reported once, when the reading comes to it.
long readchain(void* context, std::uint64_t, unsigned char* bytes, std::size_t count)
{
    auto* chain = static_cast<diskchain*>(context);
    if (chain->position == chain->end && !stepchain(chain)) {
        if (chain->problem != chainok)
            say(*chain->image->messages, messagekind::notice, 0, "* Sector chain of %s%s at track %d sector %d\n",
                chain->name, chainproblems[chain->problem], chain->heretrack, chain->heresector);
        // Said once: the chain stays at its end.
        chain->problem = chainok;
        return 0;
    }
    std::size_t part = static_cast<std::size_t>(chain->end - chain->position);
    if (part > count) part = count;
    std::memcpy(bytes, chain->data + chain->position, part);
    chain->position += static_cast<int>(part);
    return static_cast<long>(part);
}

bool nextfile(void* context, program* item)
{
    auto* reader = static_cast<diskreader*>(context);
    diskimage* image = reader->image;
    for (;;) {
        if (!reader->loaded) {
            // A sector that cannot be read ends the listing, as a directory
            // that breaks off there would.
            if (stepdirectory(image, &reader->cursor) != directorysector) return false;
            reader->loaded = true;
            reader->entry = 0;
        }
        while (reader->entry < entriespersector) {
            const unsigned char* entry = reader->cursor.data + reader->entry++ * entrysize;
            if ((entry[entrytype] & (typeclosed | typemask)) != (typeclosed | typeprg)) continue;
            entry2program(entry + entryname, reader->program);
            startchain(&reader->chain, image, reader->program, entry[entrytrack], entry[entrysector]);
            openstream(reader->stream, {readchain, &reader->chain}, 0, false);
            int address = getword(reader->stream);
            *item = {reader->program, address, &reader->stream, true, true};
            return true;
        }
        nextdirectory(&reader->cursor);
        reader->loaded = false;
    }
}

}  // namespace

void opendiskreader(diskreader* reader, diskimage* image)
{
    reader->image = image;
    sectorplace place;
    int problem = walkdirectory(image, &place.track, &place.sector);
    if (problem != chainok)
        say(*image->messages, messagekind::notice, 0, "* Directory of %s%s at track %d sector %d\n", image->name,
            chainproblems[problem], place.track, place.sector);
    startdirectory(image, &reader->cursor);
    reader->loaded = false;
}

programsource disksource(diskreader* reader) { return {nextfile, reader}; }

namespace {

// The directory entry's place, as the writer keeps it.
void keepslot(diskwriter* writer, const entryplace& place)
{
    writer->slottrack = place.sector.track;
    writer->slotsector = place.sector.sector;
    writer->slotindex = place.slot;
    writer->slotadded = place.added;
    writer->lasttrack = place.last.track;
    writer->lastsector = place.last.sector;
}

entryplace slotof(const diskwriter* writer)
{
    return {{writer->slottrack, writer->slotsector}, writer->slotindex, writer->slotadded,
            {writer->lasttrack, writer->lastsector}};
}

// Takes the sector after the one being filled, links it, and writes the
// full one out; with no sector left the rest of the program is only counted.
void nextdatasector(diskwriter* writer)
{
    sectorplace place = {writer->track, writer->sector};
    if (!nextsector(writer->image, &place)) {
        writer->full = true;
        return;
    }
    writer->data[linktrack] = static_cast<unsigned char>(place.track);
    writer->data[linksector] = static_cast<unsigned char>(place.sector);
    if (!writesector(writer->image, writer->track, writer->sector, writer->data)) writer->failed = true;
    writer->track = place.track;
    writer->sector = place.sector;
    std::memset(writer->data, 0, sizeof writer->data);
    writer->used = 0;
}

// Takes bytes into the sector being filled, and writes each sector out once
// the next byte needs one more. Sectors are taken as the DOS would take them,
// from the BAM in memory alone: the image's BAM calls them free until the
// program is complete.
void takebytes(diskwriter* writer, const unsigned char* bytes, std::size_t count)
{
    writer->size += count;
    while (count > 0 && !writer->full && !writer->failed) {
        if (writer->used == datasize) {
            nextdatasector(writer);
            continue;
        }
        std::size_t room = static_cast<std::size_t>(datasize - writer->used);
        std::size_t part = count < room ? count : room;
        std::memcpy(writer->data + sectordata + writer->used, bytes, part);
        writer->used += static_cast<int>(part);
        bytes += part;
        count -= part;
    }
}

// A section whose program has a file of its name already is refused. The
// directory entry's place is found now, and the file's first sector taken,
// so that data go out only when the file has somewhere to be.
int beginfile(void* context, const char* section, int address)
{
    auto* writer = static_cast<diskwriter*>(context);
    diskimage* image = writer->image;
    cbmname(section, writer->name, shiftedblank);
    writer->replacing = false;
    directorycursor cursor;
    startdirectory(image, &cursor);
    for (int step; (step = stepdirectory(image, &cursor)) != directoryend; nextdirectory(&cursor)) {
        if (step == directoryunreadable) return writefailed(image);
        for (int e = 0; e < entriespersector && !writer->replacing; ++e) {
            const unsigned char* entry = cursor.data + e * entrysize;
            if (entry[entrytype] == 0 || std::memcmp(entry + entryname, writer->name, cbmnamesize) != 0) continue;
            char shown[cbmnamesize + 1];
            int length = cbmnamesize;
            while (length > 0 && writer->name[length - 1] == shiftedblank) --length;
            std::memcpy(shown, writer->name, static_cast<std::size_t>(length));
            shown[length] = '\0';
            // Only a program file is replaced: any other stays the user's.
            // Of a GEOS VLIR file input mode lists the index alone, so no
            // section holds what its records hold.
            bool prg = entry[entrytype] == (typeclosed | typeprg);
            if (writer->replace && prg && isvlir(entry)) {
                say(*image->messages, messagekind::error, 0,
                    "Refusing to replace a GEOS VLIR file on disk image %s: \"%s\", the name of %s (its records "
                    "would be lost)\n",
                    image->name, shown, section);
                return sinkrefused;
            }
            if (writer->replace && prg) {
                writer->replacing = true;
                writer->entrytrack = cursor.track;
                writer->entrysector = cursor.sector;
                writer->entryslot = e;
                continue;
            }
            say(*image->messages, messagekind::error, 0, "File exists on disk image %s: \"%s\", the name of %s\n",
                image->name, shown, section);
            return sinkrefused;
        }
    }
    writer->section = section;
    std::memcpy(writer->bambefore, image->bam, sizeof writer->bambefore);
    writer->free = blocksavailable(image);
    writer->size = 0;
    writer->full = writer->failed = false;
    // A file that replaces another takes over its entry.
    entryplace place = {};
    writer->slot = writer->replacing ? slotfound : findslot(image, &place);
    keepslot(writer, place);
    sectorplace first;
    if (writer->slot != slotfound || !firstsector(image, &first)) {
        writer->full = true;
        first = {0, 0};
    }
    writer->firsttrack = writer->track = first.track;
    writer->firstsector = writer->sector = first.sector;
    std::memset(writer->data, 0, sizeof writer->data);
    writer->used = 0;
    const unsigned char start[2] = {static_cast<unsigned char>(address & 0xFF),
                                    static_cast<unsigned char>((address >> 8) & 0xFF)};
    takebytes(writer, start, sizeof start);
    return sinkready;
}

void writefile(void* context, const unsigned char* bytes, std::size_t count)
{
    takebytes(static_cast<diskwriter*>(context), bytes, count);
}

// The sectors the program took are free again in memory, as the image's
// BAM has them still.
void dropfile(void* context)
{
    auto* writer = static_cast<diskwriter*>(context);
    std::memcpy(writer->image->bam, writer->bambefore, sizeof writer->bambefore);
}

int failfile(diskwriter* writer, int result)
{
    dropfile(writer);
    return result;
}

// Marks every sector of the chain from track, sector, a damaged last
// sector among them: the file owns it, though it holds none of its data.
void reachchain(const diskimage* image, unsigned char* reached, int track, int sector)
{
    if (track == 0) return;
    diskchain chain;
    startchain(&chain, image, "", track, sector);
    while (stepchain(&chain)) mark(reached, sectorindex(image, chain.heretrack, chain.heresector));
    if (chain.problem == chaindamaged) mark(reached, sectorindex(image, chain.heretrack, chain.heresector));
}

// Marks every sector an entry reaches: as the checks before writing go
// through them, but for any entry that names a file, closed or not, and
// as far as each chain holds together.
void reachentry(const diskimage* image, const unsigned char* entry, unsigned char* reached)
{
    int type = entry[entrytype] & typemask;
    int track = entry[entrytrack];
    int sector = entry[entrysector];
    if (type == typepartition && image->drive == drive1581) {
        long blocks = static_cast<long>(getfield(entry + entryblocks, 2));
        for (long i = 0; i < blocks && sectorindex(image, track, sector) >= 0; ++i) {
            mark(reached, sectorindex(image, track, sector));
            if (++sector == sectorsof(image->drive, track)) {
                sector = 0;
                ++track;
            }
        }
        return;
    }
    reachchain(image, reached, track, sector);
    if (type == typerel) {
        reachchain(image, reached, entry[entryside], entry[entryside + 1]);
        return;
    }
    if (entry[entrygeostype] == 0) return;
    int info = sectorindex(image, entry[entryside], entry[entryside + 1]);
    if (info >= 0) mark(reached, info);
    unsigned char index[sectorsize];
    if (!isvlir(entry) || track == 0 || !readsector(image, track, sector, index)) return;
    for (int record = 0; record < vlirrecords; ++record)
        reachchain(image, reached, index[sectordata + 2 * record], index[sectordata + 2 * record + 1]);
}

// Every sector that an entry of the directory reaches; false when a
// directory sector cannot be read, and nothing is known then.
bool reachall(const diskimage* image, unsigned char* reached)
{
    std::memset(reached, 0, disksectorsmax / 8);
    directorycursor cursor;
    startdirectory(image, &cursor);
    for (int step; (step = stepdirectory(image, &cursor)) != directoryend; nextdirectory(&cursor)) {
        if (step == directoryunreadable) return false;
        for (int e = 0; e < entriespersector; ++e)
            if (cursor.data[e * entrysize + entrytype] != 0)
                reachentry(image, cursor.data + e * entrysize, reached);
    }
    return true;
}

// A sector of the old file goes back to the BAM only when no entry reaches
// it: another entry that shares the old chain (a loop file, or one that
// joins it halfway) keeps its data where they are.
void releaseunreached(diskimage* image, const unsigned char* reached, int track, int sector)
{
    int index = sectorindex(image, track, sector);
    if (index >= 0 && !marked(reached, index) && !isbam(image, track, sector) && !marked(image->reserved, index))
        release(image, track, sector);
}

// The program in place of the file of its name, its data out: the BAM that
// holds them, then the entry turned to them, a plain program file now,
// then the BAM without the old file's sectors that no other entry reaches.
int replacefile(diskwriter* writer, long blocks)
{
    diskimage* image = writer->image;
    unsigned char data[sectorsize];
    if (!readsector(image, writer->entrytrack, writer->entrysector, data)) return failfile(writer, writefailed(image));
    unsigned char* entry = data + writer->entryslot * entrysize;
    int oldtrack = entry[entrytrack];
    int oldsector = entry[entrysector];
    // A sequential GEOS file's info block, type and date describe the old
    // data: kept, they would make the program a GEOS file it is not.
    bool geos = entry[entrygeostype] != 0;
    int infotrack = entry[entryside];
    int infosector = entry[entryside + 1];
    if (geos) std::memset(entry + entryside, 0, entryblocks - entryside);
    entry[entrytrack] = static_cast<unsigned char>(writer->firsttrack);
    entry[entrysector] = static_cast<unsigned char>(writer->firstsector);
    putfield(entry + entryblocks, static_cast<unsigned long>(blocks), 2);
    if (!writebam(image) || !writesector(image, writer->entrytrack, writer->entrysector, data)) {
        dropfile(writer);
        writebam(image);
        return writefailed(image);
    }
    // Sectors no file owns are the worst that a directory that cannot be
    // read again leaves.
    unsigned char reached[disksectorsmax / 8];
    if (!reachall(image, reached)) return sinkready;
    diskchain old;
    startchain(&old, image, writer->section, oldtrack, oldsector);
    while (stepchain(&old)) releaseunreached(image, reached, old.heretrack, old.heresector);
    if (old.problem == chaindamaged) releaseunreached(image, reached, old.heretrack, old.heresector);
    if (geos && infotrack != 0) releaseunreached(image, reached, infotrack, infosector);
    return writebam(image) ? sinkready : writefailed(image);
}

// Completes the program: its last sector, then the BAM that allocates its
// sectors, then its directory entry, which makes it a file. A program that
// does not fit has changed nothing but sectors the BAM calls free; a failure
// once the BAM is out puts back the directory sector and the BAM as they were.
int completefile(void* context, int)
{
    auto* writer = static_cast<diskwriter*>(context);
    diskimage* image = writer->image;
    const char* section = writer->section;
    long blocks = static_cast<long>((writer->size + datasize - 1) / datasize);
    if (writer->slot == slotunreadable) return failfile(writer, writefailed(image));
    if (writer->slot == slotnone) {
        say(*image->messages, messagekind::error, 0, "Disk image full: no directory entry left on %s for %s\n",
            image->name, section);
        return failfile(writer, sinkfailed);
    }
    if (writer->full) {
        say(*image->messages, messagekind::error, 0, "Disk image full: %s needs %ld blocks, %s has %ld free\n",
            section, blocks, image->name, writer->free);
        return failfile(writer, sinkfailed);
    }
    writer->data[linktrack] = 0;
    writer->data[linksector] = static_cast<unsigned char>(writer->used + 1);
    if (writer->failed || !writesector(image, writer->track, writer->sector, writer->data))
        return failfile(writer, writefailed(image));
    if (writer->replacing) return replacefile(writer, blocks);
    entryplace slot = slotof(writer);
    unsigned char before[sectorsize];
    sectorplace changed = {0, 0};
    if (!writebam(image)
        || !writeentry(image, &slot, writer->name, {writer->firsttrack, writer->firstsector}, blocks, before,
                       &changed)) {
        dropfile(writer);
        putback(image, changed, before);
        return writefailed(image);
    }
    return sinkready;
}

}  // namespace

programsink disksink(diskwriter* writer, diskimage* image, bool replace)
{
    writer->image = image;
    writer->replace = replace;
    return {beginfile, writefile, completefile, dropfile, writer};
}

}  // namespace morvane
