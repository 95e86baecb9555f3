/*
 * Builds test input in memory: tokenized Commodore BASIC programs, T64 archives, disk images for
 * three drives, and the text of listing sections. A program goes from bodies through lineof, which
 * adds number and closing zero, to linkedlines, which adds the links. The random builders draw
 * from a generator passed by reference, so the same starting state and the same order of calls
 * give the same bytes. Disk work starts from blankdisk or diskof; putfile then writes the sector
 * chain and the directory entry, while the free-sector map is kept inside the image itself.
 */
#include "builders.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "diskgeometry.h"
#include "tables.h"

// Only the names of the dialects and drives come from the program.
using morvane::basic10;
using morvane::basic35;
using morvane::basic4;
using morvane::basic65;
using morvane::c128basic70;
using morvane::c128basic71;
using morvane::c64basic;
using morvane::drive1541;
using morvane::drive1571;
using morvane::drive1581;
using morvane::graphics52;
using morvane::simonsbasic;
using morvane::tfc3;

// ---- Programs.

bytes linkedlines(int address, const std::vector<bytes>& lines, bool withaddress)
{
    bytes file;
    if (withaddress) file = {static_cast<unsigned char>(address & 0xFF), static_cast<unsigned char>(address >> 8 & 0xFF)};
    // Tracks where each line would lie in memory, whether or not the file itself begins with the
    // address.
    int current = address;
    for (const bytes& line : lines) {
        // A line already holds its number, body and closing zero, so the 2 is for the link. From
        // 0x0801, a line of 7 bytes gives 0x080A, stored as 0A 08: the address of the next line's
        // link.
        current += static_cast<int>(line.size()) + 2;
        file.push_back(static_cast<unsigned char>(current & 0xFF));
        file.push_back(static_cast<unsigned char>(current >> 8 & 0xFF));
        file.insert(file.end(), line.begin(), line.end());
    }
    // Two zeros where the next link would stand end the program. With no lines they are the whole
    // program.
    file.push_back(0);
    file.push_back(0);
    return file;
}

bytes basicprogram(int address, const std::vector<std::pair<int, bytes>>& lines, bool withaddress)
{
    std::vector<bytes> tokenized;
    // Lines keep the order given; numbers are neither sorted nor checked for duplicates.
    for (const auto& [number, body] : lines) tokenized.push_back(lineof(static_cast<unsigned>(number), body));
    return linkedlines(address, tokenized, withaddress);
}

bytes joined(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bytes lineof(unsigned number, const bytes& body)
{
    // Two bytes for the number and one for the closing zero, which the fill already supplies.
    // Number 10 with body 99 becomes 0A 00 99 00.
    bytes line(body.size() + 3, 0);
    line[0] = static_cast<unsigned char>(number & 0xFF);
    line[1] = static_cast<unsigned char>(number >> 8 & 0xFF);
    std::copy(body.begin(), body.end(), line.begin() + 2);
    return line;
}

std::string chars(const bytes& b) { return std::string(b.begin(), b.end()); }

void setfield(bytes& b, std::size_t at, unsigned long value, int size)
{
    // Low byte first, dropping what does not fit: 0x1234 in size 2 gives 34 12. The field must
    // already lie within b, as nothing is grown here.
    for (int i = 0; i < size; ++i) b[at + static_cast<std::size_t>(i)] = (value >> (8 * i)) & 0xFF;
}

// ---- Random and generated lines.

std::uint64_t generator::next()
{
    // This is SplitMix64. It relies on unsigned 64-bit wraparound, so the sequence depends on the
    // state alone and is the same on each host.
    state += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Gives 0 to n - 1, and n must be above zero. Each call uses up one draw, so adding or removing a
// call changes everything generated after it.
int generator::below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

unsigned anynumber(generator& random)
{
    // Nine draws in ten stay within 0 to 63999, the line numbers BASIC lets a user type; the tenth
    // takes 64000 to 65535, which only a stored program can hold.
    return static_cast<unsigned>(random.below(10) ? random.below(64000) : 64000 + random.below(1536));
}

bytes anybody(generator& random)
{
    // Each of these is written so that it reads back as something else:
    // GO TO, GO SUB, INPUT #, PRINT #, S TO P, A + B, a quoted 0xB9.
    static const bytes spelling[] = {{0xCB, 0xA4}, {0xCB, 0x53, 0x55, 0x42}, {0x85, 0x23}, {0x99, 0x23},
                                     {0x53, 0xA4, 0x50}, {0x41, 0x2B, 0x42}, {0x22, 0xB9, 0x22}};
    // Three bodies in four stay under 40 bytes; the others may reach 250.
    std::size_t size = static_cast<std::size_t>(random.below(4) ? random.below(40) : random.below(251));
    bytes body;
    // Leading spaces are put in before size is looked at, so a body of size 0 can still hold up to
    // three.
    if (random.below(16) == 0) body.assign(static_cast<std::size_t>(1 + random.below(3)), 0x20);
    while (body.size() < size) {
        bytes piece;
        switch (random.below(10)) {
        case 0:
        case 1: piece = {random.byte()}; break;
        case 2:
        case 3:
            // Gives 0x80 to 0xFE. 0xCE and 0xFE are prefixes in some dialects, so here they get a
            // second byte that is not zero.
            piece = {static_cast<unsigned char>(0x80 + random.below(0x7F))};
            if (piece[0] == 0xCE || piece[0] == 0xFE) piece.push_back(static_cast<unsigned char>(1 + random.below(0x3F)));
            break;
        case 4: piece = {static_cast<unsigned char>(0x41 + random.below(26))}; break;
        case 5: piece = {static_cast<unsigned char>(0x20 + random.below(0x21))}; break;
        // A quote switches string mode and a colon starts a new statement, so both change how the
        // bytes after them are read.
        case 6: piece = {static_cast<unsigned char>(random.below(2) ? 0x22 : 0x3A)}; break;
        case 7: {
            // One draw after the other: the order of a call's arguments is
            // the compiler's, and every host must make the same lines.
            unsigned char b = random.byte();
            piece.assign(static_cast<std::size_t>(2 + random.below(20)), b);
            break;
        }
        // REM or DATA, after which BASIC takes what follows as text instead of statements.
        case 8: piece = {static_cast<unsigned char>(random.below(2) ? 0x8F : 0x83)}; break;
        default: piece = spelling[random.below(static_cast<int>(std::size(spelling)))]; break;
        }
        // This leaves the while loop, not the switch. A piece that does not fit is dropped whole,
        // so a pair or a spelling is never cut and size is only an upper limit.
        if (body.size() + piece.size() > size) break;
        body.insert(body.end(), piece.begin(), piece.end());
    }
    return body;
}

namespace {

// Tokens of C64 BASIC 2.0 that statements begin with, and the functions.
constexpr unsigned char statements[] = {0x99, 0x99, 0x99, 0x97, 0x81, 0x82, 0x8B, 0x89,
                                        0x8D, 0x8E, 0x85, 0xA1, 0x9E, 0x87, 0x86, 0x9C};
// The tables are indexed with below(sizeof table), which is right only while their elements are
// one byte wide.
constexpr unsigned char functions[] = {0xC2, 0xB5, 0xBB, 0xC7, 0xC4, 0xC3, 0xC6, 0xC8};
constexpr unsigned char operators[] = {0xAA, 0xAB, 0xAC, 0xAD, 0xB2, 0xB1, 0xB3, 0xAF};
// Colours, cursor keys, clear, reverse and the commodore-key graphics.
constexpr unsigned char controls[] = {0x93, 0x13, 0x11, 0x91, 0x1D, 0x9D, 0x12, 0x92,
                                      0x05, 0x1C, 0x1E, 0x1F, 0x9E, 0x81, 0x90, 0x9A};

void put(bytes& b, unsigned char c) { b.push_back(c); }
void putnumber(bytes& b, unsigned value)
{
    // Digits come out last first and are then written backwards. The do loop runs at least once,
    // so 0 gives one digit.
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) put(b, static_cast<unsigned char>(digits[--n]));
}
void putvariable(generator& r, bytes& b)
{
    put(b, static_cast<unsigned char>('A' + r.below(26)));
    if (r.chance(40)) put(b, static_cast<unsigned char>('A' + r.below(26)));
    if (r.chance(20)) put(b, '$');
}
// Writes one term and perhaps an operator with a number. Types are not matched, so the result is
// meant to be listed, not necessarily run.
void putexpression(generator& r, bytes& b)
{
    if (r.chance(30)) {
        put(b, functions[r.below(sizeof functions)]);
        put(b, '(');
        putvariable(r, b);
        put(b, ')');
    } else if (r.chance(50)) {
        putvariable(r, b);
    } else {
        putnumber(b, static_cast<unsigned>(r.below(r.chance(50) ? 10 : 65536)));
    }
    if (r.chance(40)) {
        put(b, operators[r.below(sizeof operators)]);
        putnumber(b, static_cast<unsigned>(r.below(256)));
    }
}
// No branch can produce a quote or a zero, so the string ends at its own closing quote. The length
// is an upper limit, since runs also move i.
void putstring(generator& r, bytes& b, int length)
{
    put(b, '"');
    for (int i = 0; i < length; ++i) {
        int kind = r.below(10);
        if (kind < 5) {
            put(b, static_cast<unsigned char>('A' + r.below(26)));  // lower case on screen
        } else if (kind < 6) {
            put(b, ' ');
        } else if (kind < 8) {
            put(b, controls[r.below(sizeof controls)]);
        } else if (kind < 9) {
            put(b, static_cast<unsigned char>(0xA0 + r.below(32)));  // graphics
        } else {
            // A run, which the listing writes with a count.
            unsigned char c = r.chance(50) ? 0x20 : controls[r.below(sizeof controls)];
            // The check against length cuts a run at the string's end: with length 5, a run of 4
            // that starts at i = 3 writes two bytes.
            for (int n = 2 + r.below(6); n > 0 && i < length; --n, ++i) put(b, c);
        }
    }
    put(b, '"');
}
// A pair of a prefix and a second byte from 2 up to before end, but none
// of the empty entries 0x20, 0x22 and 0x3A.
void putpair(generator& r, bytes& b, unsigned char prefix, int end)
{
    put(b, prefix);
    // With end 0x0B this gives 2 to 0x0A. The three empty entries are replaced instead of drawn
    // again, so the number of draws stays fixed.
    unsigned char second = static_cast<unsigned char>(2 + r.below(end - 2));
    put(b, second == 0x20 || second == 0x22 || second == 0x3A ? 0x21 : second);
}

// The keywords of the dialects chosen by name.
void putnewer(generator& r, bytes& b, int dialect)
{
    if (dialect == basic35) {
        // Reaches 0xCC to 0xFD. In this dialect 0xCE is drawn like the others, as a token of one
        // byte.
        put(b, static_cast<unsigned char>(0xCC + r.below(50)));
    } else if (dialect == basic4) {
        put(b, static_cast<unsigned char>(0xCC + r.below(15)));
    } else if (dialect == simonsbasic) {
        put(b, 0x64);
        put(b, static_cast<unsigned char>(1 + r.below(0x7F)));
    } else if (dialect == basic10 || dialect == basic65) {
        int kind = r.below(3);
        if (kind == 0) {
            putpair(r, b, 0xFE, dialect == basic10 ? 0x3E : 0x55);
        } else if (kind == 1) {
            putpair(r, b, 0xCE, dialect == basic10 ? 0x0B : 0x11);
        } else {
            // 0xCE is a prefix here and would swallow the byte after it, so a bare one becomes
            // 0xCC.
            unsigned char t = static_cast<unsigned char>(0xCC + r.below(50));
            put(b, t == 0xCE ? 0xCC : t);
        }
    } else {
        put(b, statements[r.below(sizeof statements)]);  // BASIC 1.0: its own are BASIC 2.0's
    }
}

// Keywords of the extended dialects, so their tables are exercised too.
void putextended(generator& r, bytes& b, int dialect)
{
    if (dialect == c128basic70 || dialect == c128basic71) {
        int kind = r.below(3);
        if (kind == 0) {
            put(b, 0xFE);
            put(b, static_cast<unsigned char>(2 + r.below(0x24)));
            // Replaces the second byte in place; b.back() is that byte because the pair was just
            // written.
            if (b.back() == 0x20 || b.back() == 0x22) b.back() = 0x21;
        } else if (kind == 1) {
            put(b, 0xCE);
            put(b, static_cast<unsigned char>(2 + r.below(8)));
        } else {
            unsigned char t = static_cast<unsigned char>(0xCC + r.below(50));
            put(b, t == 0xCE ? 0xCC : t);
        }
    } else if (dialect == graphics52) {
        put(b, static_cast<unsigned char>(0xCC + r.below(50)));
    } else if (dialect == tfc3) {
        put(b, static_cast<unsigned char>(0xCC + r.below(29)));
    } else {
        putnewer(r, b, dialect);
    }
}
void putstatement(generator& r, bytes& b, int dialect)
{
    // Ten equal shares: three for PRINT, two for assignments and one each for FOR, IF, POKE, a
    // dialect keyword and a plain statement.
    int kind = r.below(10);
    if (kind < 3) {
        put(b, 0x99);  // PRINT
        putstring(r, b, 4 + r.below(30));
        if (r.chance(30)) put(b, ';');
    } else if (kind < 5) {
        putvariable(r, b);
        put(b, 0xB2);  // =
        putexpression(r, b);
    } else if (kind < 6) {
        put(b, 0x81);  // FOR
        putvariable(r, b);
        put(b, 0xB2);
        putnumber(b, 1);
        put(b, 0xA4);  // TO
        putexpression(r, b);
    } else if (kind < 7) {
        put(b, 0x8B);  // IF
        putexpression(r, b);
        put(b, 0xA7);  // THEN
        // The target is a multiple of 10 from 0 to 19990 and is not tied to a line that exists.
        putnumber(b, static_cast<unsigned>(10 * r.below(2000)));
    } else if (kind < 8) {
        put(b, 0x97);  // POKE
        putnumber(b, 53280 + static_cast<unsigned>(r.below(40)));
        put(b, ',');
        putexpression(r, b);
    } else if (kind < 9 && dialect != c64basic) {
        putextended(r, b, dialect);
        putexpression(r, b);
    } else {
        // In c64basic this branch also takes the share of the dialect keywords. 0x99 stands three
        // times among the 16 entries, so PRINT is drawn more often than the rest.
        put(b, statements[r.below(sizeof statements)]);
        putexpression(r, b);
    }
}

}  // namespace

bytes makebody(generator& r, int dialect, int maxbody)
{
    bytes b;
    // One body in twenty is a REM and two are DATA. Both return without looking at maxbody: a REM
    // takes at most 46 bytes and a DATA 72.
    int kind = r.below(20);
    if (kind == 0) {
        put(b, 0x8F);  // REM
        put(b, ' ');
        for (int n = 5 + r.below(40); n > 0; --n)
            put(b, r.chance(15) ? ' ' : static_cast<unsigned char>('A' + r.below(26)));
        return b;
    }
    if (kind < 3) {
        put(b, 0x83);  // DATA
        for (int n = 3 + r.below(16); n > 0; --n) {
            putnumber(b, static_cast<unsigned>(r.below(256)));
            if (n > 1) put(b, ',');
        }
        return b;
    }
    for (;;) {
        putstatement(r, b, dialect);
        // Past half of maxbody no further statement is begun, which keeps cuts rare. The colon is
        // written only when another statement follows.
        if (static_cast<int>(b.size()) > maxbody / 2 || r.chance(45)) break;
        put(b, ':');
    }
    // A cut may drop a closing quote, which BASIC allows at the end of a line. A lone prefix is
    // worse: it would take the line's closing zero as its second byte, so it is removed next.
    if (static_cast<int>(b.size()) > maxbody) b.resize(static_cast<std::size_t>(maxbody));
    // A cut string must not leave a zero or end inside a prefix pair.
    if (!b.empty() && (b.back() == 0xCE || b.back() == 0xFE || (dialect == simonsbasic && b.back() == 0x64)))
        b.pop_back();
    return b;
}

bytes makeline(generator& r, unsigned number, int dialect) { return lineof(number, makebody(r, dialect, 120)); }

bytes makeprogram(generator& r, int address, int dialect, int size)
{
    std::vector<bytes> lines;
    int current = address;
    int length = 2;  // the load address
    unsigned number = 10;
    constexpr int memorytop = 0xFF00;
    while (length < size) {
        bytes line = makeline(r, number, dialect);
        // The same sum as in linkedlines, and the two must agree for the memory limit to hold.
        int link = current + 2 + static_cast<int>(line.size());
        // The 2 leaves room for the zeros that end the program. The line that would pass the limit
        // is thrown away, though its draws are spent.
        if (link + 2 > memorytop) break;
        lines.push_back(line);
        length += link - current;
        current = link;
        // Steps of 1 to 20 keep the numbers rising without duplicates. The check comes after the
        // line is stored, so it only stops a later line from going above 63999.
        number += 1 + static_cast<unsigned>(r.below(20));
        if (number > 63999) break;
    }
    return linkedlines(address, lines);
}

// ---- T64 archives.

bytes tapeheader(const std::string& signature, unsigned maximum, unsigned used)
{
    bytes h(64, 0);
    // The signature should stay within 34 bytes, because the counts are written over what follows.
    // They are stored as given and not compared with the entries.
    std::copy(signature.begin(), signature.end(), h.begin());
    setfield(h, 34, maximum, 2);
    setfield(h, 36, used, 2);
    return h;
}

bytes tapeslot(int type, int start, int end, unsigned long offset, const std::string& name)
{
    bytes e(32, 0);
    e[0] = static_cast<unsigned char>(type);
    e[1] = 1;
    setfield(e, 2, static_cast<unsigned>(start), 2);
    setfield(e, 4, static_cast<unsigned>(end), 2);
    setfield(e, 8, offset, 4);
    // Pads with spaces and then cuts, so the name field is always 16 bytes, for an empty or an
    // overlong name too.
    std::string padded = (name + std::string(16, ' ')).substr(0, 16);
    std::copy(padded.begin(), padded.end(), e.begin() + 16);
    return e;
}

bytes tape(const std::string& signature, unsigned maximum, unsigned used, const std::vector<bytes>& entries,
           const bytes& data)
{
    bytes file = tapeheader(signature, maximum, used);
    for (const bytes& e : entries) file.insert(file.end(), e.begin(), e.end());
    // Fills unused slots with zeros, and cuts off entries beyond maximum. The data therefore
    // begins at 64 + 32 * maximum, 1024 for 30 slots, and the offsets given to tapeslot have to
    // count from there.
    file.resize(64 + 32 * maximum, 0);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// ---- Disk images.

int zonesectors(int drive, int track)
{
    if (drive == drive1581) return 40;
    // The second side repeats the zones of the first: track 53 counts as track 18 and has 19
    // sectors.
    if (drive == drive1571 && track > 35) track -= 35;
    return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

long testdisk::offset(int track, int sector) const
{
    // The image stores its tracks one after another from track 1. On a 1541, track 18 sector 0
    // comes after 17 * 21 = 357 sectors, at byte 91392.
    long index = sector;
    for (int t = 1; t < track; ++t) index += zonesectors(drive, t);
    return index * 256;
}

int testdisk::dirtrack() const { return drive == drive1581 ? 40 : 18; }

std::pair<unsigned char*, unsigned char*> testdisk::bam(int track)
{
    if (drive == drive1581) {
        // Each entry is a count and five bytes of bitmap, 40 tracks to a sector. Track 41 starts
        // again at byte 16 of sector 2.
        unsigned char* p = track <= 40 ? at(40, 1) + 16 + 6 * (track - 1) : at(40, 2) + 16 + 6 * (track - 41);
        return {p, p + 1};
    }
    if (track <= 35) return {at(18, 0) + 4 * track, at(18, 0) + 4 * track + 1};
    // On the second side of a 1571 the count lies in 18/0 and the bitmap in 53/0, which is why two
    // pointers are returned. Callers test inbam first, since a 1541 track above 35 has no entry.
    return {at(18, 0) + 0xDD + track - 36, at(53, 0) + 3 * (track - 36)};
}

bool testdisk::inbam(int track) const { return drive != drive1541 || track <= 35; }

bool testdisk::isfree(int track, int sector)
{
    // A set bit means free. Sector 10 is bit 2 of byte 1.
    return inbam(track) && (bam(track).second[sector / 8] >> (sector % 8) & 1);
}

void testdisk::use(int track, int sector)
{
    if (!inbam(track)) return;
    auto [count, bitmap] = bam(track);
    // A sector already in use is left alone; otherwise the count would drop twice and no longer
    // match the bitmap.
    if (!(bitmap[sector / 8] >> (sector % 8) & 1)) return;
    bitmap[sector / 8] &= ~(1 << (sector % 8));
    --*count;
}

int testdisk::blocksfree()
{
    int free = 0;
    // Sums the count bytes, leaving out the tracks the system uses. A blank 1541 disk gives 683 -
    // 19 = 664.
    int last = drive == drive1541 ? 35 : tracks;
    for (int t = 1; t <= last; ++t)
        if (t != dirtrack() && !(drive == drive1571 && t == 53)) free += *bam(t).first;
    return free;
}

bytes testdisk::file(place first)
{
    bytes content;
    for (place p = first; p.track != 0;) {
        unsigned char* s = at(p.track, p.sector);
        // In the last sector the second byte is the index of the last byte used: 4 means bytes 2
        // to 4, three bytes of content. The chain has to end, as this loop has no limit; chain()
        // has one.
        int end = s[0] == 0 ? s[1] + 1 : 256;
        content.insert(content.end(), s + 2, s + end);
        p = {s[0], s[1]};
    }
    return content;
}

std::vector<place> testdisk::chain(place first)
{
    // The limit of 4000 lies above the 3200 sectors of an 80-track 1581 disk, so it stops a
    // looping chain without cutting a proper one.
    std::vector<place> sectors;
    for (place p = first; p.track != 0 && sectors.size() < 4000; p = {at(p.track, p.sector)[0], at(p.track, p.sector)[1]})
        sectors.push_back(p);
    return sectors;
}

testdisk blankdisk(int drive, int tracks, bool errorbytes)
{
    testdisk d{drive, tracks ? tracks : drive == drive1541 ? 35 : drive == drive1571 ? 70 : 80, {}};
    // Sized only now because sectors() needs the drive and track count. The zeros matter too,
    // since freeall only sets bits.
    d.data.assign(static_cast<std::size_t>(d.sectors() * 256), 0);
    if (errorbytes) {
        d.errorbytes = true;
        d.data.insert(d.data.end(), static_cast<std::size_t>(d.sectors()), 1);
    }
    auto freeall = [&](int t) {
        auto [count, bitmap] = d.bam(t);
        *count = static_cast<unsigned char>(zonesectors(drive, t));
        for (int s = 0; s < zonesectors(drive, t); ++s) bitmap[s / 8] |= 1 << (s % 8);
    };
    if (drive == drive1581) {
        unsigned char* h = d.at(40, 0);
        h[0] = 40, h[1] = 3, h[2] = 0x44;
        // Padding goes first, then the name and the id over it; the other order would wipe them
        // out.
        std::memset(h + 4, 0xA0, 25);
        std::memcpy(h + 4, "TEST", 4);
        h[22] = '0', h[23] = '1', h[25] = '3', h[26] = 'D';
        for (int b = 1; b <= 2; ++b) {
            unsigned char* p = d.at(40, b);
            p[0] = b == 1 ? 40 : 0, p[1] = b == 1 ? 2 : 0xFF, p[2] = 0x44, p[3] = 0xBB, p[4] = '0', p[5] = '1', p[6] = 0xC0;
        }
        for (int t = 1; t <= 80; ++t) freeall(t);
        // Takes the header, both map sectors and the first directory sector. This must follow
        // freeall, which would mark them free again.
        for (int s = 0; s < 4; ++s) d.use(40, s);
        d.at(40, 3)[1] = 0xFF;
    } else {
        unsigned char* h = d.at(18, 0);
        h[0] = 18, h[1] = 1, h[2] = 0x41, h[3] = drive == drive1571 ? 0x80 : 0;
        std::memset(h + 144, 0xA0, 27);
        std::memcpy(h + 144, "TEST", 4);
        h[162] = '0', h[163] = '1', h[165] = '2', h[166] = 'A';
        // Stops at 35 on a 1541 even if the image has more tracks, because those have no entry in
        // the map.
        for (int t = 1; t <= (drive == drive1571 ? 70 : 35); ++t) freeall(t);
        d.use(18, 0);
        d.use(18, 1);
        // Track 53 holds the bitmaps of the second side, and the whole track is kept from files.
        if (drive == drive1571)
            for (int s = 0; s < 19; ++s) d.use(53, s);
        d.at(18, 1)[1] = 0xFF;
    }
    return d;
}

testdisk diskof(const bytes& data)
{
    // The drive is told by exact size: 683 or 1366 sectors of 256 bytes, and anything else is
    // taken for a 1581. Pass plain images without error bytes or extra tracks.
    testdisk d{data.size() == 174848 ? drive1541 : data.size() == 349696 ? drive1571 : drive1581, 0, data};
    d.tracks = d.drive == drive1541 ? 35 : d.drive == drive1571 ? 70 : 80;
    return d;
}

void putchain(testdisk& d, const std::vector<place>& sectors, const bytes& content)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        unsigned char* s = d.at(sectors[i].track, sectors[i].sector);
        // A sector carries 254 bytes after its link. 300 bytes in two sectors split into 254 and
        // 46, and the last sector then gets 47 as its end index. Content beyond the sectors given
        // is dropped.
        std::size_t part = std::min<std::size_t>(254, content.size() - at);
        if (part > 0) std::memcpy(s + 2, content.data() + at, part);
        at += part;
        if (i + 1 < sectors.size()) {
            s[0] = static_cast<unsigned char>(sectors[i + 1].track);
            s[1] = static_cast<unsigned char>(sectors[i + 1].sector);
        } else {
            s[0] = 0;
            s[1] = static_cast<unsigned char>(part + 1);
        }
        d.use(sectors[i].track, sectors[i].sector);
    }
}

bytes diskentryname(const std::string& name)
{
    // 0xA0 pads the name on disk. A name may have at most 16 characters, as the copy does not
    // check.
    bytes n(16, 0xA0);
    std::copy(name.begin(), name.end(), n.begin());
    return n;
}

void putentry(testdisk& d, place directory, int slot, int type, const bytes& name, place first, int blocks)
{
    unsigned char* e = d.at(directory.track, directory.sector) + 32 * slot;
    // Bytes 0 and 1 are spared because in slot 0 they are the link of the directory sector.
    std::memset(e + 2, 0, 30);
    e[2] = static_cast<unsigned char>(type);
    e[3] = static_cast<unsigned char>(first.track);
    e[4] = static_cast<unsigned char>(first.sector);
    std::copy(name.begin(), name.end(), e + 5);
    e[30] = static_cast<unsigned char>(blocks & 0xFF);
    e[31] = static_cast<unsigned char>(blocks >> 8);
}

void putfile(testdisk& d, int slot, int type, const std::string& name, const std::vector<place>& sectors,
             const bytes& content)
{
    putchain(d, sectors, content);
    // Writes to the first directory sector only, so slot runs from 0 to 7. Without sectors the
    // entry starts at 0/0, which file() and chain() read as empty. The block count is the number
    // of sectors given, not worked out from the content.
    putentry(d, {d.dirtrack(), d.drive == drive1581 ? 3 : 1}, slot, type, diskentryname(name),
             sectors.empty() ? place{0, 0} : sectors[0], static_cast<int>(sectors.size()));
}

// ---- Listing sections.

// Built by appending: GCC 12 warns about a sum of strings that begins with a literal.
std::string section(const std::string& name, const std::string& lines, int address)
{
    std::string text;
    // 0x0801 is the usual start of BASIC on the C64 and gets no line of its own. Another address
    // is written in decimal: 0x1C01 becomes 7169.
    if (address != 0x0801) {
        text = "start morvane ";
        text += std::to_string(address);
        text += '\n';
    }
    text += "start tok64 ";
    text += name;
    text += '\n';
    // The lines must bring their own final newline, or the stop line would run on from the last
    // one.
    text += lines;
    text += "stop tok64\n";
    return text;
}

std::string listedsection(const std::string& name, const std::string& lines, int address)
{
    // The blank line comes before the start lines and the version line after the stop line, so the
    // section itself stays the same as from section().
    std::string text = "\n";
    text += section(name, lines, address);
    text += "(morvane 1.0)\n";
    return text;
}
