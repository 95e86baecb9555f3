// Reading an image: its directory and the chains of sectors of its files,
// and every PRG file of it as a program of its source.
#include "diskread.h"

#include <cstring>

#include "container.h"
#include "diskgeometry.h"
#include "stream.h"
#include "morvane/message.h"

namespace morvane {

const char* const chainproblems[chainproblemcount] = {
    "", " leaves the disk", " runs into itself", " runs into the BAM", " runs into the directory",
    " ends in a damaged sector", " cannot be read",
};

int checklink(const diskimage* image, const unsigned char* visited, int track, int sector)
{
    int index = sectorindex(image, track, sector);
    if (index < 0) return chainleaves;
    if (marked(visited, index)) return chainloops;
    if (isbam(image, track, sector)) return chainbam;
    if (marked(image->reserved, index)) return chaindirectory;
    return chainok;
}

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

namespace {

// Up to count bytes of the chain's data, from its sector at hand: the next
// sector is read only once this one is taken, so that a fault that ends the
// chain early is reported once, when the reading comes to it.
long readchain(void* context, std::uint64_t, unsigned char* bytes, std::size_t count)
{
    auto* chain = static_cast<diskchain*>(context);
    if (chain->position == chain->end && !stepchain(chain)) {
        if (chain->problem != chainok)
            say(chain->image->messages, messagekind::notice, 0, "* Sector chain of %s%s at track %d sector %d\n",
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
        say(image->messages, messagekind::notice, 0, "* Directory of %s%s at track %d sector %d\n", image->name,
            chainproblems[problem], place.track, place.sector);
    startdirectory(image, &reader->cursor);
    reader->loaded = false;
}

programsource disksource(diskreader* reader) { return {nextfile, reader}; }

}  // namespace morvane
