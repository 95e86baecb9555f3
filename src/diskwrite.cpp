// Programs added to an image as new files, or in place of files of their
// names, allocated as the drive's DOS does.
#include "diskwrite.h"

#include <cstring>

#include "container.h"
#include "diskgeometry.h"
#include "diskread.h"
#include "stream.h"
#include "morvane/message.h"

namespace morvane {

namespace {

// The next sector of a file lies this many sectors on: the disk turns on
// by about so many while the computer takes in the sector before.
int interleave(int drive) { return drive == drive1541 ? 10 : drive == drive1571 ? 6 : 1; }
int directoryinterleave(int drive) { return drive == drive1581 ? 1 : 3; }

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

outcome writefailed(const diskimage* image)
{
    say(image->messages, messagekind::error, 0, "Unable to write disk image: %s\n", image->name);
    return outcome::failed;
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

// Puts back the directory sector and the BAM sectors as they were before the
// file began: an entry whose sectors the BAM calls free would lose them to
// the next file, and sectors the BAM holds for no file would be lost.
void putback(diskimage* image, sectorplace changed, const unsigned char* before)
{
    if (changed.track != 0) writesector(image, changed.track, changed.sector, before);
    writebam(image);
}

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
outcome beginfile(void* context, const char* section, int address)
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
                say(image->messages, messagekind::error, 0,
                    "Refusing to replace a GEOS VLIR file on disk image %s: \"%s\", the name of %s (its records "
                    "would be lost)\n",
                    image->name, shown, section);
                return outcome::refused;
            }
            if (writer->replace && prg) {
                writer->replacing = true;
                writer->entrytrack = cursor.track;
                writer->entrysector = cursor.sector;
                writer->entryslot = e;
                continue;
            }
            say(image->messages, messagekind::error, 0, "File exists on disk image %s: \"%s\", the name of %s\n",
                image->name, shown, section);
            return outcome::refused;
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
    return outcome::done;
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

outcome failfile(diskwriter* writer, outcome result)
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
outcome replacefile(diskwriter* writer, long blocks)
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
    if (!reachall(image, reached)) return outcome::done;
    diskchain old;
    startchain(&old, image, writer->section, oldtrack, oldsector);
    while (stepchain(&old)) releaseunreached(image, reached, old.heretrack, old.heresector);
    if (old.problem == chaindamaged) releaseunreached(image, reached, old.heretrack, old.heresector);
    if (geos && infotrack != 0) releaseunreached(image, reached, infotrack, infosector);
    return writebam(image) ? outcome::done : writefailed(image);
}

// Completes the program: its last sector, then the BAM that allocates its
// sectors, then its directory entry, which makes it a file. A program that
// does not fit has changed nothing but sectors the BAM calls free; a failure
// once the BAM is out puts back the directory sector and the BAM as they were.
outcome completefile(void* context, int)
{
    auto* writer = static_cast<diskwriter*>(context);
    diskimage* image = writer->image;
    const char* section = writer->section;
    long blocks = static_cast<long>((writer->size + datasize - 1) / datasize);
    if (writer->slot == slotunreadable) return failfile(writer, writefailed(image));
    if (writer->slot == slotnone) {
        say(image->messages, messagekind::error, 0, "Disk image full: no directory entry left on %s for %s\n",
            image->name, section);
        return failfile(writer, outcome::failed);
    }
    if (writer->full) {
        say(image->messages, messagekind::error, 0, "Disk image full: %s needs %ld blocks, %s has %ld free\n",
            section, blocks, image->name, writer->free);
        return failfile(writer, outcome::failed);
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
    return outcome::done;
}

}  // namespace

programsink disksink(diskwriter* writer, diskimage* image, bool replace)
{
    writer->image = image;
    writer->replace = replace;
    return {beginfile, writefile, completefile, dropfile, writer};
}

}  // namespace morvane
