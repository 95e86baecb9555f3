// Writes the seed inputs of the fuzz targets: a few programs, an archive,
// disk images and listing lines built here, and, when a corpus of real
// programs is given, its programs and archives and the lines and listings
// of them. Each seed begins with the bytes that choose its target's options
// (fuzzsupport.h), as its contents ask. Also writes a dictionary of the
// listing notation (keywords, brace escapes, section lines).
//   morvane_seeds <seed dir> [corpus dir]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "builders.h"
#include "diskaudit.h"
#include "fuzzsupport.h"
#include "imagewrite.h"
#include "diskcheck.h"
#include "diskgeometry.h"
#include "diskwrite.h"

using namespace morvane;

namespace fs = std::filesystem;

namespace {

std::string seedroot;
// Of the many single lines a corpus gives, one in this many is enough: each
// seed costs a run before the fuzzing proper begins.
constexpr unsigned long long linesample = 8;
bool sampling = false;

unsigned long long hashof(const bytes& data)
{
    unsigned long long hash = 14695981039346656037ull;
    for (unsigned char b : data) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

// Each seed is named by its contents, so a repeated one is written once.
void seed(const char* target, const bytes& data)
{
    unsigned long long hash = hashof(data);
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", hash);
    std::string dir = seedroot + "/" + target;
    fs::create_directories(dir);
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// A seed with the choices its target takes from its first bytes.
template <std::size_t count>
void seed(const char* target, const ways<count>& counts, const ways<count>& picked, const bytes& data)
{
    std::string head = choicesof(counts, picked);
    bytes all(head.begin(), head.end());
    all.insert(all.end(), data.begin(), data.end());
    seed(target, all);
}
template <std::size_t count>
void seed(const char* target, const ways<count>& counts, const ways<count>& picked, const std::string& text)
{
    seed(target, counts, picked, bytes(text.begin(), text.end()));
}

bytes readfile(const fs::path& path)
{
    bytes data;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    int c;
    while ((c = std::getc(f)) != EOF) data.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return data;
}

bytes text(const char* s) { return bytes(s, s + std::strlen(s)); }

bytes joinedall(const std::vector<bytes>& parts)
{
    bytes all;
    for (const bytes& part : parts) all = joined(all, part);
    return all;
}

std::vector<bytes> builtinprograms()
{
    std::vector<bytes> programs;
    programs.push_back(basicprogram(0x0801, {
        {10, joinedall({{0x99, 0x22, 0x93, 0x12, 0x12}, text("HI"), {0xC8, 0xC9, 0x20, 0x20, 0x20, 0xA6, 0xA6, 0x2A, 0x22}})},
        {20, joinedall({{0x97}, text("53280,0:"), {0x8B}, text("A"), {0xB2}, text("1"), {0xA7, 0x89}, text("10")})},
        {30, {0x8F, 0xC1, 0xC2, 0x5C, 0x5F}},
        {40, {0x83, 0x31, 0x2C, 0x32, 0x3A, 0x99, 0x22, 0x05, 0x1C, 0x1C, 0x1C}},
        {63999, {0xCC, 0xE8, 0xE9, 0xFE, 0xFF}},
    }));
    programs.push_back(basicprogram(0x0401, {{10, {0xCC, 0xD0, 0xFD, 0xFE, 0x5C, 0x22, 0xA0, 0xDB, 0x22}}}));
    programs.push_back(basicprogram(0x1C01, {
        {10, {0xCE, 0x02, 0xCE, 0x09, 0xCE, 0x0A, 0xFE, 0x02, 0xFE, 0x26}},
        {20, {0xEB, 0xFE, 0x37, 0xFE, 0x20, 0xFE, 0x22, 0x22, 0x41}},
    }));
    programs.push_back(basicprogram(0x4001, {{10, {0xFE, 0x26, 0xFE, 0x27, 0xFE, 0x38}}}));
    bytes c128 = basicprogram(0x1C01, {{10, {0x99}}});
    c128.insert(c128.begin() + 2, 0x1C01 - 0x132D, 0xEE);
    c128[0] = 0x2D;
    c128[1] = 0x13;
    programs.push_back(c128);
    programs.push_back(basicprogram(0x0801, {{7, bytes(250, 0x41)}, {8, bytes(249, 0xB0)}}));
    // A chain that turns back, and one that ends inside a line.
    programs.push_back({0x01, 0x08, 0x09, 0x08, 0x0A, 0x00, 0x99, 0x41, 0x00, 0x05, 0x08, 0x14, 0x00});
    programs.push_back({0x01, 0x08, 0x20, 0x08, 0x0A, 0x00, 0x22, 0x93});
    programs.push_back({0x01, 0x10, 0x07, 0x10, 0x0A, 0x00, 0x99, 0x00, 0x00, 0x00});
    return programs;
}

// Programs of the dialects chosen by name, with the dialect each lists in.
std::vector<std::pair<bytes, int>> namedprograms()
{
    return {
        {basicprogram(0x1001, {{10, {0xDE, 0x20, 0x31, 0x3A, 0xCE, 0x28, 0x31, 0x29, 0x3A, 0xFD, 0xFE}},
                               {20, {0x99, 0x22, 0xDE, 0x22, 0x8F, 0xE8}}}),
         basic35},
        {basicprogram(0x1001, {{10, {0x99, 0xFF, 0xCB, 0x20, 0xA4, 0x31, 0x30}}}), c64basic},
        {basicprogram(0x0401, {{10, {0xCC, 0xCD, 0xDA, 0xDB, 0xCB}}}), basic4},
        {basicprogram(0x0401, {{10, {0xCA, 0xCB, 0x47, 0x4F}}}), basic1},
        {basicprogram(0x0801, {{10, {0x64, 0x01, 0x64, 0x34, 0x64, 0x22, 0x64, 0x2A, 0x64, 0x7F, 0x80, 0x64}},
                               {20, {0x64, 0x80, 0x91, 0x64, 0x74, 0x8F, 0x64, 0x01}}}),
         simonsbasic},
        {basicprogram(
             0x2001,
             {{10, {0xFE, 0x39, 0xCE, 0x0A, 0xCE, 0x0B, 0xEE, 0xFE, 0x29, 0xFE, 0x23, 0xFE, 0x3D, 0xFE, 0x3E}}}),
         basic10},
        {basicprogram(
             0x2001,
             {{10, {0xFE, 0x39, 0xCE, 0x08, 0xFE, 0x52, 0xFE, 0x54, 0xFE, 0x55, 0xCE, 0x10, 0xCE, 0x11, 0xE9}}}),
         basic65},
    };
}

// Programs whose plain listing does not read back whole, so that their
// listing with labels need not read back either: a DATA line of keyword
// bytes, which lists as their names, too long to tokenize again. In the
// first three the line runs to the file's end, and behind the cut of its
// tokens "@A..." (or "@RUN...") reads as a label that no line has; in the
// others the lister refuses the labels, since a line would not read back
// with them (a prefix byte that the tokenizer takes for a quote ahead of
// THEN's target). Each with the dialect it is listed in, 0 for that of its
// load address. The first three are as long as made the inconvert target
// list them so when it took its options from an input's size.
std::vector<std::pair<bytes, int>> labelfaults()
{
    const bytes quoted = {0x8B, 0x20, 0x41, 0xB3, 0xCE, 0x22, 0xA7, 0x20, 0x35};
    auto data = [](unsigned char keyword, int count) {
        bytes line = {0x83};
        line.insert(line.end(), static_cast<std::size_t>(count), keyword);
        return line;
    };
    // Line 1 at 0801, its link far past the file's end.
    auto unended = [&](const bytes& tail) {
        return joinedall({{0x01, 0x08, 0xFA, 0x08, 0x01, 0x00}, data(0x8D, 50), tail});
    };
    return {
        {unended(joinedall({{0x3A, 0x89}, text("@ABCD")})), 0},
        {unended(joinedall({{0x3A, 0x8A, 0x40, 0x8A}, text("AAAAA")})), c128basic71},
        {unended(joinedall({{0x3A, 0x89}, text("@ABCDEFGHIJ")})), simonsbasic},
        {basicprogram(0x2001, {{5, data(0x99, 70)}, {7, quoted}}), basic10},
        {basicprogram(0x1C01, {{5, data(0xA7, 70)}, {7, quoted}}), c128basic71},
        {basicprogram(0x2001, {{5, data(0x8D, 70)}, {7, quoted}}), basic65},
    };
}

// An archive of the given programs, with a free slot between them.
bytes archive(const std::vector<bytes>& programs)
{
    constexpr unsigned slots = 8;
    constexpr std::size_t dataoffset = 64 + 32 * slots;
    std::vector<bytes> entries;
    bytes data;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (i == 1) entries.push_back(bytes(32, 0));
        const bytes& p = programs[i];
        unsigned address = p[0] | p[1] << 8;
        char name[17];
        std::snprintf(name, sizeof name, "PROG %-11zu", i);
        entries.push_back(tapeslot(1, static_cast<int>(address), static_cast<int>(address + p.size() - 2),
                                   dataoffset + data.size(), name));
        data.insert(data.end(), p.begin() + 2, p.end());
    }
    bytes out = tape("C64S tape image file", slots, static_cast<unsigned>(programs.size() + 1), entries, data);
    setfield(out, 32, 0x0100, 2);  // the version
    std::memcpy(out.data() + 40, "SEEDS                   ", 24);
    return out;
}

// The dialect a program's lines are seeded in: the one it is listed in, or
// that of its load address.
int linedialect(int address, int dialect)
{
    if (dialect > 0) return dialect;
    switch (address) {
    case 0x1C01:
    case 0x132D:
    case 0x4001: return c128basic71;
    case 0x1001: return basic35;
    case 0x0401: return basic4;
    case 0x2001: return basic10;
    default: return c64basic;
    }
}

// The lines of a program as detokenize gets them, each listed every way;
// of a corpus, one way each.
void seedlines(const bytes& file, int dialect)
{
    if (file.size() < 2) return;
    int address = file[0] | file[1] << 8;
    const unsigned picked = static_cast<unsigned>(linedialect(address, dialect) - c64basic);
    std::size_t at = 2;
    if (address == 0x132D) {
        at += 0x1C01 - 0x132D;
        address = 0x1C01;
    }
    while (at + 2 <= file.size()) {
        int link = file[at] | file[at + 1] << 8;
        if (link <= address || link - address > 255) break;
        std::size_t count = static_cast<std::size_t>(link - address - 2);
        if (at + 2 + count > file.size()) break;
        bytes line(file.begin() + static_cast<long>(at) + 2, file.begin() + static_cast<long>(at + 2 + count));
        unsigned long long hash = hashof(line);
        if (!sampling)
            for (unsigned listing = 0; listing < detokenizelistings; ++listing)
                seed("detokenize", detokenizeways, {picked, listing}, line);
        else if (hash % linesample == 0)
            seed("detokenize", detokenizeways,
                 {picked, static_cast<unsigned>(hash / linesample % detokenizelistings)}, line);
        at += 2 + count;
        address = link;
    }
}

// A listing seeds the output side: whole, for conversion, for check mode
// and for images, and line by line, each in its notation; renumbered too.
// labeled: its lines hold labels, and have numbers only where they need one.
void seedlisting(const std::string& listing, const notation& how, int dialect = 0, bool labeled = false)
{
    if (listing.empty()) return;
    const auto kind = static_cast<unsigned>(how.kind);
    const auto charset = static_cast<unsigned>(how.charset);
    const unsigned other = how.othernames ? 1 : 0;
    const auto image = static_cast<unsigned>(hashof(bytes(listing.begin(), listing.end())) % diskwritekinds);
    for (unsigned renumber = 0; renumber <= 1; ++renumber) {
        seed("txt2bas", txt2basways, {0, 0, 0, 1, kind, charset, other, 0, renumber, 0, 0}, listing);
        seed("check", checkways, {0, 0, kind, charset, other, 0, renumber, 0, 0}, listing);
        seed("diskwrite", diskwriteways, {image, 0, 0, kind, charset, other, 0, renumber, 0, 0}, listing);
    }
    // Into an archive, and guessing the dialect.
    seed("txt2bas", txt2basways, {0, 1, 1, 1, kind, charset, other, 0, 0, 0, 0}, listing);
    // The few built here also in every dialect forced, and numbered.
    if (!sampling) {
        for (unsigned forced = 1; forced <= dialectlast; ++forced) {
            seed("check", checkways, {forced, 0, kind, charset, other, 0, 0, 0, 0}, listing);
            seed("txt2bas", txt2basways, {forced, 0, forced % 2, 1, kind, charset, other, 0, 0, 0, 0}, listing);
        }
        seed("check", checkways, {0, 0, kind, charset, other, 1, 1, 1, 1}, listing);
        seed("diskwrite", diskwriteways, {1, 0, 0, kind, charset, other, 1, 0, 2, 3}, listing);
    }
    const unsigned line = static_cast<unsigned>(dialect > 0 ? dialect : 0);
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        std::string text = listing.substr(start, end - start);
        if (!text.empty() && (!sampling || hashof(bytes(text.begin(), text.end())) % linesample == 0))
            seed("tokenize", tokenizeways, {kind, charset, other, line, labeled ? 2u : 0u}, text);
        if (!text.empty() && !sampling)
            for (unsigned each = 0; each <= dialectlast; ++each)
                seed("tokenize", tokenizeways, {kind, charset, other, each, 1}, text);
        start = end + 1;
    }
}

// A program seeds input mode in the dialect it is listed in (0 for that of
// its load address), plain, exact and with labels; of a corpus, one plain
// and one with labels, the rest as its bytes choose.
void seedprogram(const bytes& file, const char* name, int dialect = 0)
{
    const auto picked = static_cast<unsigned>(dialect);
    if (!sampling) {
        for (unsigned exact = 0; exact <= 1; ++exact)
            for (unsigned listing : {inconvertplain, inconvertrenumbered, inconvertkept})
                seed("inconvert", inconvertways, {picked, exact, listing}, file);
        seed("inconvert", inconvertways, {picked, 0, inconvertstrict}, file);
    } else {
        unsigned long long hash = hashof(file);
        const auto exact = static_cast<unsigned>(hash % 2);
        seed("inconvert", inconvertways, {picked, exact, static_cast<unsigned>(hash / 2 % 2)}, file);
        seed("inconvert", inconvertways,
             {picked, exact, static_cast<unsigned>(inconvertrenumbered + hash / 4 % 2)}, file);
    }
    seedlines(file, dialect);
    if (file.size() < 2) return;
    seedlisting(listingof(file.data(), file.size(), name, {true, false, false, false, dialect}), tok64, dialect);
    // The other notations' listings, for the targets that read them too.
    const notation petcat = {petcatnotation, graphicsset, false, madein(fuzzspace())};
    const notation unicode = {unicodenotation, textset, false, madein(fuzzspace())};
    seedlisting(listingof(file.data(), file.size(), name, {true, false, false, false, dialect, 0, petcat}), petcat,
                dialect);
    seedlisting(listingof(file.data(), file.size(), name, {true, false, true, false, dialect, 0, unicode}),
                unicode, dialect);
    if (!sampling)
        seedlisting(
            listingof(file.data(), file.size(), name, {true, false, false, false, dialect, labelsrenumbered}),
            tok64, dialect, true);
}

void seedarchive(const bytes& data, const char* name)
{
    static bytestream stream;
    memoryspan span = {data.data(), data.size()};
    openstream(stream, memoryreader(&span));
    t64reader archive;
    if (!opent64(&archive, &stream, name, nomessages)) return;
    // Each seed costs its run again in every input made from it: a large
    // archive of a corpus is taken the usual way only, by the load address.
    for (unsigned dialect = 0; dialect < (sampling ? 1 : listdialectways); ++dialect)
        for (unsigned exact = 0; exact <= 1; ++exact) seed("t642txt", t642txtways, {dialect, exact}, data);
    std::string listing;
    listprograms(fuzzspace(), t64source(&archive), {true, false, false, false, 0}, stringsink(&listing), nomessages);
    seedlisting(listing, tok64);
}

// An image as the imagewrite target takes it: its bookkeeping and the
// blocks of as many files as fit, then a listing of sections named as its
// first files and one of a new name, with and without --replace.
constexpr std::size_t imagewriteblocks = 200;
void seedimagewrite(const bytes& image)
{
    for (int i = 0; i < disklayoutcount; ++i) {
        if (disklayouts[i].size != static_cast<long>(image.size())) continue;
        std::vector<int> blocks = diskblocks(image, imagewriteblocks);
        std::string listing;
        int named = 0;
        for (const auto& [file, content] : diskfiles(image)) {
            if (named++ == 2) break;
            unsigned char entry[cbmnamesize];
            std::memset(entry, 0xA0, sizeof entry);
            std::memcpy(entry, file.data(), std::min(file.size(), sizeof entry));
            char section[programnamemax];
            entry2program(entry, section);
            listing +=
                std::string("start tok64 ") + section + "\n10 PRINT \"" + section + "\"\n20 GOTO 10\nstop tok64\n";
        }
        listing += "start tok64 new.prg\n";
        for (int line = 1; line <= 30; ++line)
            listing +=
                std::to_string(line) + " PRINT \"" + std::string(40, static_cast<char>('A' + line % 26)) + "\"\n";
        listing += "stop tok64\n";
        for (int replace = 0; replace < 2; ++replace) {
            bytes input = {static_cast<unsigned char>(i | (replace ? imagereplace : 0)),
                           static_cast<unsigned char>(blocks.size() & 0xFF),
                           static_cast<unsigned char>(blocks.size() >> 8 & 0xFF)};
            for (int block : blocks) {
                input.push_back(static_cast<unsigned char>(block & 0xFF));
                input.push_back(static_cast<unsigned char>(block >> 8 & 0xFF));
                const unsigned char* sector = image.data() + static_cast<std::size_t>(block) * sectorsize;
                input.insert(input.end(), sector, sector + sectorsize);
            }
            input.insert(input.end(), listing.begin(), listing.end());
            seed("imagewrite", input);
        }
    }
}

// The window of an image that the disk2txt target lays over a blank disk:
// the index of its size, then its bytes from the header sector on.
constexpr std::size_t diskwindow = 16383;
void seeddisk(const bytes& image)
{
    for (int i = 0; i < disklayoutcount; ++i) {
        if (disklayouts[i].size != static_cast<long>(image.size())) continue;
        std::size_t header = static_cast<std::size_t>(headersector(disklayouts[i]));
        bytes window;
        for (std::size_t k = 0; k < diskwindow; ++k) window.push_back(image[(header + k) % image.size()]);
        seed("disk2txt", disk2txtways, {static_cast<unsigned>(i), 0, 0}, window);
        const auto dialect = static_cast<unsigned>(hashof(window) % listdialectways);
        seed("disk2txt", disk2txtways, {static_cast<unsigned>(i), 1, dialect}, window);
    }
    seedimagewrite(image);
}

// The built-in programs on a disk of each kind, written as output mode does.
void seedmadedisks(const std::vector<bytes>& programs)
{
    static bytestream stream;
    static diskwriter writer;
    std::string listing;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "SEED%zu", i);
        listing += listingof(programs[i].data(), programs[i].size(), name, {true, false, true, false, 0});
    }
    for (const char* kind : {"made.d64", "made.d71", "made.d81"}) {
        memoryfile disk;
        disk.data = formatteddisk(kind);
        bindmemory(&disk, false);
        diskimage image;
        char reason[160];
        if (identifydisk(&image, &disk.file, kind, nomessages) || checkdisk(&image, reason, sizeof reason)) continue;
        memoryspan span = {reinterpret_cast<const unsigned char*>(listing.data()), listing.size()};
        openstream(stream, memoryreader(&span));
        tokenizelisting(fuzzspace(), stream, {0, false, true}, disksink(&writer, &image), nomessages);
        seeddisk(disk.data);
    }
}

// Disks laid out by hand with what output mode never writes: other kinds
// of file, a scratched entry, a chain that turns back on itself. Their
// files lie behind the header sector, within the window.
void seedlaiddisks(const std::vector<bytes>& programs)
{
    for (int drive : {drive1541, drive1571, drive1581}) {
        testdisk d = blankdisk(drive);
        int track = d.dirtrack() + 1;
        putfile(d, 0, 0x82, "FIRST", {{track, 0}, {track, 9}, {track, 18}}, programs[5]);
        putfile(d, 1, 0x81, "TEXT", {{track, 1}}, programs[1]);
        putfile(d, 2, 0x00, "GONE", {{track, 2}}, programs[2]);
        putfile(d, 3, 0x80, "SEPARATOR", {}, {});
        putfile(d, 4, 0xC2, "LOOP", {{track, 3}, {track, 4}}, programs[5]);
        d.at(track, 4)[0] = static_cast<unsigned char>(track);
        d.at(track, 4)[1] = 3;
        seeddisk(d.data);
    }
}

// Files that share their sectors, as other writers leave them: a loop
// entry on a program's chain, one that joins it halfway, a REL file whose
// side sector is its last, a sequential GEOS program and its info block, a
// chain whose last link is a sector that claims no byte.
void seedshareddisks(const std::vector<bytes>& programs)
{
    for (int drive : {drive1541, drive1581}) {
        testdisk d = blankdisk(drive);
        int track = d.dirtrack() - 1;
        place directory = {d.dirtrack(), drive == drive1581 ? 3 : 1};
        putfile(d, 0, 0x82, "A", {{track, 0}, {track, 3}, {track, 6}}, programs[5]);
        putentry(d, directory, 1, 0x82, diskentryname("LOOP"), {track, 0}, 3);
        putentry(d, directory, 2, 0x82, diskentryname("HALF"), {track, 3}, 2);
        putfile(d, 3, 0x84, "REL", {{track, 9}}, bytes(200, 0x55));
        unsigned char* rel = d.at(directory.track, directory.sector) + 3 * 32;
        rel[21] = static_cast<unsigned char>(track), rel[22] = 6, rel[23] = 20;
        putfile(d, 4, 0x82, "GEOS", {{track, 12}, {track, 15}}, programs[0]);
        std::memset(d.at(track, 18) + 2, 0x11, 254);
        d.at(track, 18)[1] = 0xFF;
        d.use(track, 18);
        unsigned char* geos = d.at(directory.track, directory.sector) + 4 * 32;
        geos[21] = static_cast<unsigned char>(track), geos[22] = 18, geos[24] = 6;
        putfile(d, 5, 0x82, "DAMAGED", {{track, 1}, {track, 4}}, programs[0]);
        d.at(track, 4)[0] = 0, d.at(track, 4)[1] = 0;
        seeddisk(d.data);
    }
}

const char* const notationlines[] = {
    "10 PRINT{red*255}", "10 {096}{96}{000}{null}{256}{999}", "10 PRINT\"{space*3}{cm a}{CM A}{Clear}{ }\"",
    "10 TOTAL=total", "10 REM Hello \"Hi\"", "10 DATA 1,A:PRINT", "10 PRINT \"HI", "10 A^2:REM ^",
    "10 {red", "10 {abcdefghijklmnopqrst}", "10 {}", "10 {red*3x}", "10 {034}A", "\t 10\tPRINT",
    "64000 END", "65536 END", "4294967296 END", "10 DO:DOPEN:XOR:BANK:RGR:WHILE:MERGE:OFF",
    "10 ORDER:TOGL:INPUT#1:GO TO:GOTO", "10 PRINT A;\\", "    B", "start morvane 4909",
    "start tok128 demo.prg", "start tok64 ", "STOP TOK64", "10 END PROC:ON KEY:ONKEY:HI COL:AT(1,2)",
    "10 FOREGROUND:FORE:LOG10:a<<2:DIRECTORY:FREAD#1", "10 RLUM:GO TO 10:CONCAT",
    "start morvane 4097 basic35", "start morvane BASIC65", "@loop", " @a_1\t", "GOTO @loop:GO TO @x",
    "ON X GOSUB @a, ,@b:IF A THEN @c ELSE @d", "TRAP @t:RESUME @r:COLLISION 1,@c:RESTORE @d", "PRINT \"@a\":REM @a",
    // The other notations: petcat's names, counts and case, other tools'
    // names, Unicode characters.
    "   10 print\"{clr}{CBM-A}{SHIFT-*}{3 down}{$a0}{147}{rvs on}\"", "10 data a:print~\\_", "10 pRint{$cb}to",
    "10 PRINT\"{CLR}{5 SPACES}{$c1:20}{SHIFT-^}{C=A}\"", "10 PRINT\"\xC2\xA3\xE2\x86\x91\xCF\x80\xE2\x99\xA0\"",
};

// Two sections, an address line, a continuation, errors and a missing stop.
const char* const notationlistings[] = {
    "\nstart morvane 1025\nstart tok64 demo.prg\n10 PRINT a\n20 GOTO10\nstop tok64\n(morvane 1.0)\n"
    "\nstart tok64 game.prg\n10 PRINT A;\\\n    B\n20 {red*3x}{}\nstop tok64\n",
    "start morvane 4096\nstart tok64 x.prg\n10 DO\r\n20 REM\r\nstop tok64\r\n"
    "start tok128 y.prg\n10 BANK 1:MERGE\"A\"\n",
    "START TOK64 MyProg.prg\n10 END\\\n",
    "start tok64 a_b.prg.bak\nstop tok64\nstart tok64 \n10 END\nstart morvane\nstart tok64 c.prg\n",
    "10 rem no header\n; a comment\n\n\n;/x/y.prg ==1c01==\n   10 do\n\n;<stdin> ==0801==\n20 end",
    "\xEF\xBB\xBF\nstart charset text\nstart tok64 u.prg\r\n10 print\"Aa\xC2\xA3\"\r\nstop tok64\r\n",
    // Labels, lines without numbers and their errors.
    "start tok64 l.prg\n@top\nPRINT\n\nON X GOTO @top, ,@end\n100 GOSUB @end\nGOTO A\n@end\nRETURN\n@top\n@tail\nstop tok64\n"
    "start tok128 m.prg\n@a\nTRAP @b:IF X THEN @a ELSE @b\n@b\nRESUME @a:COLLISION 1,@a\n5 END\nstop tok128\n",
};

void writedictionary()
{
    std::FILE* dict = std::fopen((seedroot + "/morvane.dict").c_str(), "w");
    if (!dict) return;
    auto entry = [&](const std::string& word) {
        if (word.empty()) return;
        std::fputc('"', dict);
        for (unsigned char c : word) {
            if (c == '"' || c == '\\') std::fprintf(dict, "\\%c", c);
            else if (c < 0x20 || c >= 0x7F) std::fprintf(dict, "\\x%02X", c);
            else std::fputc(c, dict);
        }
        std::fputs("\"\n", dict);
    };
    for (const char* w : c64tokens) entry(w);
    for (const char* w : graphics52tokens) entry(w);
    for (const char* w : tfc3tokens) entry(w);
    for (const char* w : c128tokens) entry(w);
    for (const char* w : c128CEtokens) entry(w);
    for (const char* w : c128FEtokens) entry(w);
    for (const char* w : basic35tokens) entry(w);
    for (const char* w : basic4tokens) entry(w);
    for (const char* w : simonstokens) entry(w);
    for (const char* w : basic10tokens) entry(w);
    for (const char* w : basic10CEtokens) entry(w);
    for (const char* w : basic10FEtokens) entry(w);
    for (const char* w : basic65tokens) entry(w);
    for (const char* w : basic65CEtokens) entry(w);
    for (const char* w : basic65FEtokens) entry(w);
    for (const dialectname& d : dialectnames) entry(std::string(" ") + d.name);
    for (const char* name : petscii) entry(std::string("{") + name + "}");
    for (const char* w : {"{space*", "*2}", "*255}", "start tok64 ", "start tok128 ", "start morvane ",
                          "stop tok64", "stop tok128", "(morvane 1.0)", "\\\n", "\r\n", ".prg", "../", "/", "\n@",
                          "@l10", "\n@a\n"})
        entry(w);
    // The other notations: petcat's names and header, the character set
    // line, other tools' names, and a few characters of each set.
    for (const char* name : petcatquoted) entry(name);
    for (const notationname& alias : petcataliases) entry(std::string("{") + alias.name + "}");
    for (const othername& row : othernames) entry(std::string("{") + row.name + "}");
    for (const char* w : {";", " ==0801==", " ==1c01==", "{$", "{3 ", ":20}", "start charset ", "graphics", "text",
                          "\xEF\xBB\xBF", "\xC2\xA3", "\xE2\x86\x91", "\xCF\x80", "\xE2\x99\xA0", "\xF0\x9F\xAE\x96"})
        entry(w);
    std::fclose(dict);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s seed-dir [corpus-dir]\n", argv[0]);
        return 1;
    }
    seedroot = argv[1];
    fs::create_directories(seedroot);
    std::vector<bytes> programs = builtinprograms();
    int count = 0;
    for (const bytes& p : programs) {
        char name[16];
        std::snprintf(name, sizeof name, "seed%d.prg", count++);
        seedprogram(p, name);
    }
    for (const auto& [p, dialect] : namedprograms()) {
        char name[16];
        std::snprintf(name, sizeof name, "seed%d.prg", count++);
        seedprogram(p, name, dialect);
    }
    bytes made = archive({programs[0], programs[2], programs[6]});
    seedarchive(made, "made.t64");
    seedmadedisks(programs);
    seedlaiddisks(programs);
    seedshareddisks(programs);
    // The lines in every notation as ever, and in every dialect in tok64's.
    for (const char* line : notationlines) {
        for (unsigned kind = 0; kind < notationcount; ++kind)
            for (unsigned charset = 0; charset < charsetcount; ++charset)
                for (unsigned other = 0; other <= 1; ++other)
                    seed("tokenize", tokenizeways, {kind, charset, other, 0, 0}, std::string(line));
        for (unsigned dialect = 1; dialect <= dialectlast; ++dialect)
            seed("tokenize", tokenizeways, {0, 0, 0, dialect, 0}, std::string(line));
        seed("tokenize", tokenizeways, {0, 0, 0, 0, 1}, std::string(line));
        seed("tokenize", tokenizeways, {0, 0, 0, c128basic71, 2}, std::string(line));
    }
    for (const char* listing : notationlistings)
        for (int kind = 0; kind < notationcount; ++kind) seedlisting(listing, {kind, graphicsset, kind != 0});
    for (const auto& [p, dialect] : labelfaults())
        seed("inconvert", inconvertways, {static_cast<unsigned>(dialect), 0, inconvertrenumbered}, p);

    if (argc > 2 && fs::is_directory(argv[2])) {
        fs::path corpus = argv[2];
        sampling = true;
        if (fs::is_directory(corpus / "prg"))
            for (const fs::directory_entry& e : fs::directory_iterator(corpus / "prg"))
                if (e.is_regular_file()) seedprogram(readfile(e.path()), e.path().filename().c_str());
        if (fs::is_directory(corpus / "t64"))
            for (const fs::directory_entry& e : fs::directory_iterator(corpus / "t64"))
                if (e.is_regular_file()) seedarchive(readfile(e.path()), e.path().filename().c_str());
        if (fs::is_directory(corpus / "disk"))
            for (const fs::directory_entry& e : fs::directory_iterator(corpus / "disk"))
                if (e.is_regular_file()) seeddisk(readfile(e.path()));
    }
    writedictionary();
    return 0;
}
