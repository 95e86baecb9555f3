// Blank images of the 1541, 1571 and 1581, formatted as their drives
// format a disk.
#include "diskformat.h"

#include <cstring>

#include "container.h"
#include "diskgeometry.h"

namespace morvane {

namespace {

// A disk ID of our own for the images made here.
constexpr char diskid[] = "MV";

// An image's disk name: its file's name without the extension.
void diskname(const char* base, unsigned char* name)
{
    const char* dot = std::strrchr(base, '.');
    int length = static_cast<int>(dot ? dot - base : std::strlen(base));
    cbmnametext(base, length < cbmnamesize ? length : cbmnamesize, name, shiftedblank);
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

}  // namespace

// Written a track at a time.
bool formatdisk(blockfile* file, int drive, const char* base)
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

}  // namespace morvane
