// The images' geometry and their BAM: where each sector lies in the file,
// which sectors the header, the BAM and the directory take, and the BAM in
// memory that says which ones are free.
#include "diskgeometry.h"

#include <cstring>

#include "stream.h"

namespace morvane {

namespace {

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

}  // namespace

int sectorsof(int drive, int track)
{
    if (drive == drive1581) return 40;
    if (drive == drive1571 && track > 35) track -= 35;
    return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

int directorytrack(int drive) { return drive == drive1581 ? 40 : 18; }

// Tracks beyond 35 of a 40-track D64 are kept by DOS extensions that do
// not agree on where; only tracks with a BAM entry are ever allocated.
int bamtracks(const diskimage* image) { return image->drive == drive1541 ? 35 : image->tracks; }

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

bool isbam(const diskimage* image, int track, int sector)
{
    sectorplace places[3];
    int count = bamsectors(image->drive, places);
    for (int i = 0; i < count; ++i)
        if (places[i].track == track && places[i].sector == sector) return true;
    return false;
}

bool isvlir(const unsigned char* entry) { return entry[entrygeostype] != 0 && entry[entrystructure] == geosvlir; }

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

bool datatrack(diskimage* image, int track)
{
    unsigned char* count;
    unsigned char* bitmap;
    return track != directorytrack(image->drive) && !(image->drive == drive1571 && track == d71bamtrack)
           && bamentry(image, track, &count, &bitmap);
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

bool writebam(diskimage* image)
{
    sectorplace places[2];
    int count = bamcopies(image->drive, places);
    for (int i = 0; i < count; ++i)
        if (!writesector(image, places[i].track, places[i].sector, image->bam[i])) return false;
    return true;
}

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
    image->messages = messages;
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

}  // namespace morvane
