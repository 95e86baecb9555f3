/*
 * Checks 1541, 1571 and 1581 disk images for consistency and pulls files, bookkeeping sectors and
 * block lists out of them. The entry points first let known pick the geometry from the byte size,
 * so that a track and sector become one linear index, and stop early when no size matches. They
 * must then size the owner table before calling directory, which marks sectors in it. auditdisk
 * goes on to claim blocks file by file and returns the first fault; the other three ignore faults
 * and return what they could follow.
 */
#include "diskaudit.h"

#include <cstdio>

namespace {

struct layout {
    std::size_t size;
    int drive;
    int tracks;
};
// The sizes come in pairs: the second has one extra byte per sector, as in 683 * 256 = 174848 and
// 683 * 257 = 175531. Those bytes lie after the sector data, so offsets are the same for both and
// the tail is never read.
constexpr layout layouts[] = {
    {174848, 1541, 35}, {175531, 1541, 35}, {196608, 1541, 40}, {197376, 1541, 40},
    {349696, 1571, 70}, {351062, 1571, 70}, {819200, 1581, 80}, {822400, 1581, 80},
};

// Borrows the caller's bytes, which must outlive it.
struct image {
    const unsigned char* data;
    int drive;
    int tracks;
    int total;  // sectors
    std::vector<int> first;  // the index of each track's sector 0
};

// Sectors on a track. The second side of a 1571 repeats the first, so track 53 counts as 18 and
// has 19 sectors.
int zone(int drive, int track)
{
    if (drive == 1581) return 40;
    if (drive == 1571 && track > 35) track -= 35;
    return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

// The linear sector number, or -1 when the address is off the disk. Track 0, which ends a chain,
// also gives -1. On a 1541, track 18 sector 0 is 17 * 21 = 357.
int indexof(const image& d, int track, int sector)
{
    if (track < 1 || track > d.tracks || sector < 0 || sector >= zone(d.drive, track)) return -1;
    return d.first[static_cast<std::size_t>(track)] + sector;
}

// The address must be valid: the -1 of indexof is not caught here and would point far outside the
// data. Check with indexof or take first when the address was read from the disk.
const unsigned char* sectorat(const image& d, int track, int sector)
{
    return d.data + static_cast<std::size_t>(indexof(d, track, sector)) * 256;
}

int dirtrack(const image& d) { return d.drive == 1581 ? 40 : 18; }

// A track's free count and bitmap; false for tracks past 35 of a D64, whose
// BAM lies where the DOS extension that wrote them chose.
bool bamof(const image& d, int track, const unsigned char** count, const unsigned char** bitmap)
{
    if (d.drive == 1581) {
        // An entry is a count byte and five bitmap bytes, enough for 40 sectors; sector 1 covers
        // tracks 1 to 40 and sector 2 the rest.
        const unsigned char* p = track <= 40 ? sectorat(d, 40, 1) + 16 + 6 * (track - 1)
                                             : sectorat(d, 40, 2) + 16 + 6 * (track - 41);
        *count = p;
        *bitmap = p + 1;
        return true;
    }
    if (track <= 35) {
        *count = sectorat(d, 18, 0) + 4 * track;
        *bitmap = *count + 1;
        return true;
    }
    // On a 1571 the second side splits the entry: the count stays in track 18 sector 0 while the
    // three bitmap bytes are in track 53 sector 0. Track 53 has its count at 0xDD + 17 and its
    // bitmap at byte 51.
    if (d.drive == 1541) return false;
    *count = sectorat(d, 18, 0) + 0xDD + track - 36;
    *bitmap = sectorat(d, 53, 0) + 3 * (track - 36);
    return true;
}

// A set bit means free, lowest bit first: sector 10 is bit 2 of byte 1. Tracks without a known BAM
// count as used, so files there raise no fault. The address must already be on the disk.
bool isfree(const image& d, int track, int sector)
{
    const unsigned char* count;
    const unsigned char* bitmap;
    return bamof(d, track, &count, &bitmap) && (bitmap[sector / 8] >> (sector % 8) & 1);
}

std::string at(int track, int sector)
{
    char text[40];
    std::snprintf(text, sizeof text, "track %d sector %d", track, sector);
    return text;
}

struct audit {
    image d;
    std::vector<int> owner;  // of each sector: -1 none, -2 the BAM or the directory, else a file's number
    std::vector<std::string> names;
    std::string fault;
};

// Takes one block for file number: false with the fault when it cannot be.
bool take(audit& a, int file, int track, int sector, const char* what)
{
    int index = indexof(a.d, track, sector);
    const std::string& name = a.names[static_cast<std::size_t>(file)];
    if (index < 0) {
        a.fault = std::string(what) + " of " + name + " leaves the disk at " + at(track, sector);
        return false;
    }
    // A reference, so the assignment at the end records the claim in the owner table.
    int& held = a.owner[static_cast<std::size_t>(index)];
    if (held == -2) {
        a.fault = std::string(what) + " of " + name + " runs into the BAM or the directory at " + at(track, sector);
        return false;
    }
    // This also catches a chain that loops, since its block is then already held by the same file
    // and the message names that file twice.
    if (held >= 0) {
        a.fault = at(track, sector) + " is in " + a.names[static_cast<std::size_t>(held)] + " and in " + name;
        return false;
    }
    if (isfree(a.d, track, sector)) {
        a.fault = at(track, sector) + " of " + name + " (" + what + ") is free in the BAM";
        return false;
    }
    held = file;
    return true;
}

// Follows the links in the first two bytes of each sector until the track is 0; a start track of 0
// is an empty chain and passes.
bool takechain(audit& a, int file, int track, int sector, const char* what)
{
    for (int steps = 0; track != 0; ++steps) {
        if (steps > a.d.total) {
            a.fault = std::string(what) + " of " + a.names[static_cast<std::size_t>(file)] + " never ends";
            return false;
        }
        if (!take(a, file, track, sector, what)) return false;
        const unsigned char* s = sectorat(a.d, track, sector);
        track = s[0];
        sector = s[1];
    }
    return true;
}

// Claims what one directory entry refers to. Bytes 3 and 4 give the first block; the meaning of
// bytes 21 to 24 depends on the type.
bool takeentry(audit& a, int file, const unsigned char* e)
{
    int type = e[2] & 0x0F;
    // A partition is a contiguous run without links, its length low byte first in bytes 30 and 31.
    // From track 10 sector 39 it continues at track 11 sector 0.
    if (a.d.drive == 1581 && type == 5) {
        int track = e[3];
        int sector = e[4];
        int blocks = e[30] | e[31] << 8;
        for (int i = 0; i < blocks && track != 0; ++i) {
            if (!take(a, file, track, sector, "partition")) return false;
            if (++sector == 40) sector = 0, ++track;
        }
        return true;
    }
    if (!takechain(a, file, e[3], e[4], "chain")) return false;
    if (type == 4) return takechain(a, file, e[21], e[22], "side sectors");
    if (e[24] == 0) return true;
    if (e[21] != 0 && !take(a, file, e[21], e[22], "GEOS info block")) return false;
    // Only structure 1 has an index block. It was claimed by the chain above, so its address is
    // known to be valid here.
    if (e[23] != 1 || e[3] == 0) return true;
    const unsigned char* index = sectorat(a.d, e[3], e[4]);
    // Track and sector pairs follow the two link bytes: record 0 is at bytes 2 and 3, record 126
    // at 254 and 255. A track of 0 means there is no chain to follow.
    for (int record = 0; record < 127; ++record)
        if (index[2 + 2 * record] != 0 && !takechain(a, file, index[2 + 2 * record], index[3 + 2 * record], "VLIR record"))
            return false;
    return true;
}

// Fills d only on a match.
bool known(const unsigned char* data, std::size_t size, image* d)
{
    for (const layout& l : layouts) {
        if (l.size != size) continue;
        *d = {data, l.drive, l.tracks, 0, std::vector<int>(static_cast<std::size_t>(l.tracks) + 2, 0)};
        // Runs one past the last track so that the extra entry holds the total; entry 0 stays
        // unused because tracks count from 1.
        for (int t = 1; t <= l.tracks + 1; ++t) {
            d->first[static_cast<std::size_t>(t)] = d->total;
            if (t <= l.tracks) d->total += zone(l.drive, t);
        }
        return true;
    }
    return false;
}

std::string name(const unsigned char* e)
{
    // The name is 16 bytes; only trailing 0xA0 padding is dropped. The cast below matters where
    // char is signed, as the comparison would otherwise never hold.
    std::string n(e + 5, e + 21);
    while (!n.empty() && static_cast<unsigned char>(n.back()) == 0xA0) n.pop_back();
    return n;
}

// The directory's sectors in order, or empty with the fault.
std::vector<int> directory(audit& a)
{
    std::vector<int> sectors;
    const unsigned char* header = sectorat(a.d, dirtrack(a.d), 0);
    int track = header[0];
    int sector = header[1];
    while (track != 0) {
        int index = indexof(a.d, track, sector);
        // Marking sectors as they are visited ends a circular directory, because a second visit
        // finds -2. Callers tell a broken directory from an empty one by the fault, not by the
        // result.
        if (index < 0 || a.owner[static_cast<std::size_t>(index)] == -2 || isfree(a.d, track, sector)) {
            a.fault = "the directory breaks at " + at(track, sector);
            return {};
        }
        a.owner[static_cast<std::size_t>(index)] = -2;
        sectors.push_back(index);
        const unsigned char* s = sectorat(a.d, track, sector);
        track = s[0];
        sector = s[1];
    }
    return sectors;
}

}  // namespace

std::string auditdisk(const unsigned char* data, std::size_t size)
{
    audit a;
    if (!known(data, size, &a.d)) return "no image of a known size";
    a.owner.assign(static_cast<std::size_t>(a.d.total), -1);
    // The counts are checked against the bitmaps before anything relies on isfree.
    for (int track = 1; track <= a.d.tracks; ++track) {
        const unsigned char* count;
        const unsigned char* bitmap;
        if (!bamof(a.d, track, &count, &bitmap)) continue;
        int free = 0;
        for (int s = 0; s < zone(a.d.drive, track); ++s) free += bitmap[s / 8] >> (s % 8) & 1;
        if (free != *count) return "the free count of track " + std::to_string(track) + " disagrees with its bitmap";
    }
    // On a 1581 the header and two BAM sectors are claimed, elsewhere just the one sector. This
    // has to precede directory and the files, so that running into them is noticed.
    int bams = a.d.drive == 1581 ? 3 : 1;
    for (int s = 0; s < bams; ++s) {
        if (isfree(a.d, dirtrack(a.d), s)) return "the BAM at " + at(dirtrack(a.d), s) + " is free in it";
        a.owner[static_cast<std::size_t>(indexof(a.d, dirtrack(a.d), s))] = -2;
    }
    if (a.d.drive == 1571) {
        if (isfree(a.d, 53, 0)) return "the BAM at track 53 sector 0 is free in it";
        a.owner[static_cast<std::size_t>(indexof(a.d, 53, 0))] = -2;
    }
    std::vector<int> sectors = directory(a);
    if (!a.fault.empty()) return a.fault;
    std::map<int, int> starts;  // a chain's first block: the file it is
    for (int index : sectors) {
        const unsigned char* s = data + static_cast<std::size_t>(index) * 256;
        for (int slot = 0; slot < 8; ++slot) {
            const unsigned char* e = s + 32 * slot;
            if (!(e[2] & 0x80)) continue;
            // An entry with start track 0 has no block to identify it, so it is never treated as a
            // duplicate. A start off the disk also gives -1, and takeentry then reports it.
            int first = e[3] ? indexof(a.d, e[3], e[4]) : -1;
            if (first >= 0 && starts.count(first)) continue;  // a second entry of one file
            int file = static_cast<int>(a.names.size());
            a.names.push_back(name(e));
            if (first >= 0) starts[first] = file;
            if (!takeentry(a, file, e)) return a.fault;
        }
    }
    return "";
}

std::map<std::string, std::vector<unsigned char>> diskfiles(const std::vector<unsigned char>& data)
{
    std::map<std::string, std::vector<unsigned char>> files;
    audit a;
    if (!known(data.data(), data.size(), &a.d)) return files;
    a.owner.assign(static_cast<std::size_t>(a.d.total), -1);
    for (int index : directory(a)) {
        const unsigned char* s = data.data() + static_cast<std::size_t>(index) * 256;
        for (int slot = 0; slot < 8; ++slot) {
            const unsigned char* e = s + 32 * slot;
            // The first entry with a given name wins. Its key is created even when the chain is
            // empty.
            if (!(e[2] & 0x80) || files.count(name(e))) continue;
            std::vector<unsigned char>& content = files[name(e)];
            int track = e[3];
            int sector = e[4];
            // The step limit ends a looping chain, as no owner is recorded here.
            for (int steps = 0; track != 0 && indexof(a.d, track, sector) >= 0 && steps <= a.d.total; ++steps) {
                const unsigned char* p = sectorat(a.d, track, sector);
                // In the last sector the second byte is the index of the last byte used: 5 means
                // bytes 2 to 5, four in all. Values of 0 or 1 add nothing.
                int end = p[0] == 0 ? p[1] + 1 : 256;
                if (end > 2) content.insert(content.end(), p + 2, p + end);
                track = p[0];
                sector = p[1];
            }
        }
    }
    return files;
}

// The raw 256-byte sectors joined together: header and BAM first, then the directory in link
// order. With a broken directory only the former remain.
std::vector<unsigned char> diskbookkeeping(const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> sectors;
    audit a;
    if (!known(data.data(), data.size(), &a.d)) return sectors;
    a.owner.assign(static_cast<std::size_t>(a.d.total), -1);
    std::vector<int> indexes = {indexof(a.d, dirtrack(a.d), 0)};
    if (a.d.drive == 1581) indexes.insert(indexes.end(), {indexof(a.d, 40, 1), indexof(a.d, 40, 2)});
    if (a.d.drive == 1571) indexes.push_back(indexof(a.d, 53, 0));
    for (int index : directory(a)) indexes.push_back(index);
    for (int index : indexes) {
        const unsigned char* s = data.data() + static_cast<std::size_t>(index) * 256;
        sectors.insert(sectors.end(), s, s + 256);
    }
    return sectors;
}

// Sector indexes without duplicates, bookkeeping first and then whole files in directory order.
// The budget limits only the files; the bookkeeping is kept even if it exceeds it.
std::vector<int> diskblocks(const std::vector<unsigned char>& data, std::size_t budget)
{
    std::vector<int> blocks;
    audit a;
    if (!known(data.data(), data.size(), &a.d)) return blocks;
    a.owner.assign(static_cast<std::size_t>(a.d.total), -1);
    std::vector<bool> kept(static_cast<std::size_t>(a.d.total), false);
    auto keep = [&](const std::vector<int>& indexes) {
        for (int index : indexes) {
            // Skipping negative indexes here lets the code below push the result of indexof
            // unchecked.
            if (index < 0 || kept[static_cast<std::size_t>(index)]) continue;
            kept[static_cast<std::size_t>(index)] = true;
            blocks.push_back(index);
        }
    };
    std::vector<int> books = {indexof(a.d, dirtrack(a.d), 0)};
    if (a.d.drive == 1581) books.insert(books.end(), {indexof(a.d, 40, 1), indexof(a.d, 40, 2)});
    if (a.d.drive == 1571) books.push_back(indexof(a.d, 53, 0));
    std::vector<int> sectors = directory(a);
    keep(books);
    keep(sectors);
    // A chain as far as it stays on the disk and off itself.
    auto chain = [&](std::vector<int>& into, int track, int sector) {
        // Fresh for each call, so it stops loops within one chain; blocks shared between chains
        // are dropped later by keep.
        std::vector<bool> seen(static_cast<std::size_t>(a.d.total), false);
        for (int index;
             track != 0 && (index = indexof(a.d, track, sector)) >= 0 && !seen[static_cast<std::size_t>(index)];) {
            seen[static_cast<std::size_t>(index)] = true;
            into.push_back(index);
            const unsigned char* s = sectorat(a.d, track, sector);
            track = s[0];
            sector = s[1];
        }
    };
    for (int index : sectors) {
        const unsigned char* s = data.data() + static_cast<std::size_t>(index) * 256;
        for (int slot = 0; slot < 8; ++slot) {
            const unsigned char* e = s + 32 * slot;
            if (!(e[2] & 0x80)) continue;
            std::vector<int> mine;
            int type = e[2] & 0x0F;
            if (a.d.drive == 1581 && type == 5) {
                int track = e[3];
                int sector = e[4];
                for (int i = 0; i < (e[30] | e[31] << 8) && indexof(a.d, track, sector) >= 0; ++i) {
                    mine.push_back(indexof(a.d, track, sector));
                    if (++sector == 40) sector = 0, ++track;
                }
            } else {
                chain(mine, e[3], e[4]);
                if (type == 4) chain(mine, e[21], e[22]);
                if (type != 4 && e[24] != 0) {
                    mine.push_back(indexof(a.d, e[21], e[22]));
                    if (e[23] == 1 && indexof(a.d, e[3], e[4]) >= 0) {
                        const unsigned char* vlir = sectorat(a.d, e[3], e[4]);
                        for (int record = 0; record < 127; ++record)
                            chain(mine, vlir[2 + 2 * record], vlir[3 + 2 * record]);
                    }
                }
            }
            // Counts the entry's blocks before duplicates are removed. The first entry that does
            // not fit ends the list, so no file is cut short and no later, smaller one is tried.
            if (blocks.size() + mine.size() > budget) return blocks;
            keep(mine);
        }
    }
    return blocks;
}
