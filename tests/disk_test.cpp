// Disk images: the kinds known by size, the listing of every PRG file, bad
// images read without harm, new files allocated as the drives do and
// written with nothing lost, checked against images laid out here by the
// published layout and against independent tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "diskgeometry.h"
#include "diskread.h"
#include "rooms.h"
#include "diskaudit.h"
#include "modes.h"
#include "tracer.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;
#include "support.h"

namespace {

// Programs of several lines, long enough to cross sector borders.
bytes program(int address, int lines, int seed = 0)
{
    // Line numbers rise in steps of ten from 10. The seed changes both the lengths and the
    // letters, so programs made with different seeds differ in content, and a listing that mixes
    // two of them up does not match.
    std::vector<std::pair<int, bytes>> body;
    for (int i = 0; i < lines; ++i) {
        bytes text = {0x99, 0x20, 0x22};  // PRINT "
        for (int k = 0; k < 20 + (i * 7 + seed) % 60; ++k) text.push_back(static_cast<unsigned char>(0x41 + (k + i + seed) % 26));
        text.push_back(0x22);
        body.push_back({10 * (i + 1), text});
    }
    return basicprogram(address, body);
}

// A name and a number, built without the string sum that GCC 12 warns about.
std::string numbered(const char* prefix, std::size_t number, const char* suffix = "")
{
    std::string name = prefix;
    name += std::to_string(number);
    name += suffix;
    return name;
}

// The order of the sectors is the order of the chain, not their order on the disk. Chains over
// several tracks are built by joining such runs with the operator below.
std::vector<place> run(int track, std::initializer_list<int> sectors)
{
    std::vector<place> p;
    for (int s : sectors) p.push_back({track, s});
    return p;
}

// Takes its left side by value and appends to that copy, so a run used in several chains is not
// changed.
std::vector<place> operator+(std::vector<place> a, const std::vector<place>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs the lister inside the test process and hands back the text. Messages go to standard error,
// so a test that checks them wraps this call in capturestderr. A refused image ends the whole
// process, which is why those cases are death tests.
std::string listing(const std::string& path, int convertall = 0, int exact = 0)
{
    scratchdir dir;
    std::string out = dir.file("listing.txt");
    std::FILE* f = std::fopen(out.c_str(), "w");
    listinput(path.c_str(), {.input = inputkind::diskimage, .convertall = convertall != 0, .exact = exact != 0}, f);
    // Closed before the file is read back: text still in the stream's buffer would be missing from
    // the result.
    std::fclose(f);
    return readtext(out);
}

// The listing of the same program from a program file of the given name.
std::string programlisting(const bytes& file, const std::string& name, int exact = 0)
{
    // The name ends up in the listing's start line, so callers must pass the name that the disk
    // listing makes of the directory entry, such as MY_GAME.prg for MY GAME. Otherwise the two
    // texts differ although the programs agree.
    scratchdir dir;
    writebytes(dir.file(name), file);
    return listfile(dir.file(name), false, exact).listing;
}

TEST(DiskKinds, KnownBySizeAlone)
{
    struct sizecase { long size; int drive; int tracks; long errorbytes; };
    // The sizes are sectors times 256, plus one byte for each sector where error bytes follow. 35
    // tracks of a 1541 have 683 sectors: 683 * 256 = 174848, and 174848 + 683 = 175531. 40 tracks
    // have 768, a 1571 disk 1366, a 1581 disk 3200. The last field is the offset at which the
    // error bytes begin, 0 when the image has none.
    const sizecase cases[] = {
        {174848, drive1541, 35, 0},      {175531, drive1541, 35, 174848}, {196608, drive1541, 40, 0},
        {197376, drive1541, 40, 196608}, {349696, drive1571, 70, 0},      {351062, drive1571, 70, 349696},
        {819200, drive1581, 80, 0},      {822400, drive1581, 80, 819200},
    };
    scratchdir dir;
    for (const sizecase& c : cases) {
        SCOPED_TRACE(c.size);
        // Filled with zeros, the image has no valid header or BAM, so the kind can come from
        // nothing but the size.
        writebytes(dir.file("image"), bytes(static_cast<std::size_t>(c.size), 0));
        descriptorfile f;
        ASSERT_TRUE(bindfile(&f, open(dir.file("image").c_str(), O_RDONLY)));
        diskimage image;
        ASSERT_EQ(0, identifydisk(&image, &f.file, "image", nomessages));
        close(f.fd);
        EXPECT_EQ(c.drive, image.drive);
        EXPECT_EQ(c.tracks, image.tracks);
        EXPECT_EQ(c.errorbytes, image.errorbytes);
    }
    // Sizes next to real ones: a byte less and a byte more than 174848, a byte less than 175531, a
    // byte more than 819200, and also an empty file and a single sector. The answer 1 means no
    // disk image, 0 in the loop above a known one.
    for (long size : {0L, 256L, 174847L, 174849L, 175530L, 819201L}) {
        SCOPED_TRACE(size);
        writebytes(dir.file("image"), bytes(static_cast<std::size_t>(size), 0));
        descriptorfile f;
        ASSERT_TRUE(bindfile(&f, open(dir.file("image").c_str(), O_RDONLY)));
        diskimage image;
        EXPECT_EQ(1, identifydisk(&image, &f.file, "image", nomessages));
        close(f.fd);
    }
}

TEST(DiskKinds, ExtensionNamesTheKindOfANewImage)
{
    // Letter case does not matter, and what counts is the ending of the last path component:
    // dir.d64/x has none, and d64 without a dot is a plain name. A name that is nothing but the
    // ending, .d81, still counts. 0 stands for no disk image.
    const std::pair<const char*, int> cases[] = {
        {"a.d64", drive1541}, {"GAMES.D71", drive1571}, {"dir/x.D81", drive1581}, {"x.d65", 0},
        {"d64", 0},           {"dir.d64/x", 0},         {"x.d6", 0},              {"x.d644", 0},
        {"x.t64", 0},         {".d81", drive1581},
    };
    for (const auto& [path, drive] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(drive, diskdrive(path));
    }
}

TEST(DiskListing, EveryClosedPrgInDirectoryOrderAsAnArchiveEntryIs)
{
    testdisk d = blankdisk(drive1541);
    // The same program is stored under several types, so if one of the wrong entries were listed,
    // the text would hold it a second time. The type byte has 0x80 for a closed file, 0x40 for a
    // locked one and the kind in its low bits, 2 for PRG: 0xC2 is closed, locked and PRG, while
    // 0x02 lacks the closed bit.
    bytes first = program(0x0801, 3);
    bytes second = program(0x1C01, 2, 5);
    putfile(d, 0, 0x82, "MY GAME", run(17, {0}), first);
    putfile(d, 1, 0x81, "TEXT", run(17, {10}), first);          // SEQ
    putfile(d, 2, 0x00, "GONE", run(17, {20}), first);          // scratched
    putfile(d, 3, 0x02, "SPLAT", run(17, {8}), first);          // not closed
    putfile(d, 4, 0x80, "SEPARATOR", {}, {});                   // DEL
    putfile(d, 5, 0xC2, "locked", run(19, {0}), second);        // locked PRG
    putfile(d, 6, 0x83, "USER", run(19, {10}), first);
    putfile(d, 7, 0x84, "RECORDS", run(19, {1}), first);
    scratchdir dir;
    writebytes(dir.file("a.d64"), d.data);
    std::string err;
    std::string text;
    err = capturestderr([&] { text = listing(dir.file("a.d64")); });
    // Just slots 0 and 5 are listed, in directory order. The listing names them in upper case,
    // with an underscore for the space and .prg added, which are the names the comparison with the
    // program files below has to use.
    EXPECT_EQ("Converting: MY_GAME.prg\nConverting: LOCKED.prg\n", err);
    EXPECT_EQ(programlisting(first, "MY_GAME.prg") + programlisting(second, "LOCKED.prg"), text);
}

TEST(DiskListing, ProgramsAcrossSectorsAndKindsListAsTheirFiles)
{
    struct kindcase { int drive; int tracks; std::vector<place> sectors; };
    // Each chain has 14 sectors, room for 14 * 254 = 3556 bytes. The chains jump between tracks
    // far apart and run backwards in places. The 1571 chain visits the second side, tracks 70 and
    // 53, and the 1581 chain goes from the last track to the first, so a wrong sector offset
    // anywhere in between shows.
    const kindcase cases[] = {
        {drive1541, 35, run(17, {0, 10, 20, 8, 18, 6, 16}) + run(16, {3, 13, 1, 2, 4, 5, 6})},
        {drive1541, 40, run(38, {0, 5, 9, 10}) + run(40, {16, 1, 2, 3, 4, 5, 6, 7, 8, 9})},  // beyond the BAM's tracks
        {drive1571, 70, run(17, {0, 6, 12, 1}) + run(70, {16, 3, 1, 2, 4, 5}) + run(53, {4, 5, 6, 7})},
        {drive1581, 80, run(39, {0, 1, 2, 3, 4, 5}) + run(80, {39, 38, 37, 36, 35}) + run(1, {0, 1, 2})},
    };
    for (const kindcase& c : cases) {
        for (int address : {0x0801, 0x132D, 0x4001}) {
            SCOPED_TRACE(std::to_string(c.drive) + " " + std::to_string(address));
            // The third argument adds error bytes behind the sectors. The rounds with address
            // 0x4001 therefore read images of the longer sizes, and the listing has to come out
            // the same.
            testdisk d = blankdisk(c.drive, c.tracks, address == 0x4001);
            bytes file = program(address == 0x132D ? 0x1C01 : address, address == 0x132D ? 10 : 40);
            if (address == 0x132D) {
                // The first line lies at 0x1C01, behind an area that is skipped.
                file[0] = 0x2D;
                file[1] = 0x13;
                // 0x1C01 - 0x132D is 2260 bytes of filler. They go in behind the two address
                // bytes, so that the program's first line again lands at 0x1C01, the address its
                // links were made for.
                bytes gap(0x1C01 - 0x132D, 0xEE);
                file.insert(file.begin() + 2, gap.begin(), gap.end());
            }
            // A sector carries 254 bytes of the file, since its first two are the link. A longer
            // file would not fit on the chain given, and the comparison would then test the layout
            // here and not the reader.
            ASSERT_LE(file.size(), 254 * c.sectors.size());
            putfile(d, 0, 0x82, "PROG", c.sectors, file);
            scratchdir dir;
            writebytes(dir.file("image"), d.data);
            for (int exact : {0, 1}) {
                std::string text;
                std::string err = capturestderr([&] { text = listing(dir.file("image"), 0, exact); });
                EXPECT_EQ(programlisting(file, "PROG.prg", exact), text);
                // The chains are sound, so a complaint about one would mean that the reader
                // stopped early or took a good link for a bad one.
                EXPECT_EQ(std::string::npos, err.find("* Sector chain"));
            }
        }
    }
}

// A chain that breaks ends its file where it breaks; the file after it is
// listed as ever.
TEST(DiskListing, BrokenChainsEndTheirFileAndTheRunGoesOn)
{
    // One way to spoil the link in the first two bytes of a file's first sector. A link track of 0
    // marks a last sector, whose byte 1 is then the index of its last byte in use; lastbyte is -1
    // where the link is an ordinary one.
    struct breakcase {
        const char* what;
        int linktrack;  // where the first sector links to
        int linksector;
        int lastbyte;   // for a last sector: its byte 1
        const char* message;
    };
    // The faults sit just past a border: the image has 35 tracks, so 36 is the first missing one,
    // and track 17 has sectors 0 to 20, so 21 is the first missing one. In the damaged case byte 1
    // is 0, which points into the link itself and so leaves no data at all.
    const breakcase cases[] = {
        {"track beyond the disk", 36, 0, -1, "* Sector chain of BROKEN.prg leaves the disk at track 36 sector 0\n"},
        {"sector beyond its track", 17, 21, -1, "* Sector chain of BROKEN.prg leaves the disk at track 17 sector 21\n"},
        {"loop onto itself", 17, 0, -1, "* Sector chain of BROKEN.prg runs into itself at track 17 sector 0\n"},
        {"into the BAM", 18, 0, -1, "* Sector chain of BROKEN.prg runs into the BAM at track 18 sector 0\n"},
        {"into the directory", 18, 1, -1, "* Sector chain of BROKEN.prg runs into the directory at track 18 sector 1\n"},
        {"damaged last sector", 0, 0, 0, "* Sector chain of BROKEN.prg ends in a damaged sector at track 17 sector 0\n"},
    };
    bytes good = program(0x0801, 5, 3);
    for (const breakcase& c : cases) {
        SCOPED_TRACE(c.what);
        testdisk d = blankdisk(drive1541);
        // Ten lines make more than 254 bytes, so that the file does go on past its first sector
        // and the cut taken below is a real one.
        bytes file = program(0x0801, 10);
        putfile(d, 0, 0x82, "BROKEN", run(17, {0}), file);
        // The link is overwritten after the file was laid out. The 254 data bytes behind it stay
        // as they were, and they are what the reader should still deliver in the cases where the
        // link is broken.
        d.at(17, 0)[0] = static_cast<unsigned char>(c.linktrack);
        d.at(17, 0)[1] = static_cast<unsigned char>(c.lastbyte >= 0 ? c.lastbyte : c.linksector);
        putfile(d, 1, 0x82, "GOOD", run(19, {0, 10}), good);
        scratchdir dir;
        writebytes(dir.file("a.d64"), d.data);
        std::string text;
        std::string err = capturestderr([&] { text = listing(dir.file("a.d64")); });
        // Looked up and not compared whole, because the standard error text also has the lines for
        // both programs being converted. The text of the messages is printed when the search
        // fails.
        EXPECT_NE(std::string::npos, err.find(c.message)) << err;
        // A chain broken in its first sector leaves no load address.
        EXPECT_NE(std::string::npos, err.find(c.lastbyte == 0 ? "Invalid BASIC start address: ffffffff (-1)\n"
                                                               : "Invalid BASIC file: BROKEN.prg\n"))
            << err;
        // What the first sector held is listed up to where its bytes end.
        bytes cut(file.begin(), file.begin() + (c.lastbyte == 0 ? 0 : 254));
        std::string expected = c.lastbyte == 0 ? "" : programlisting(cut, "BROKEN.prg");
        // GOOD stands in the next directory slot, and its full listing must follow: the fault in
        // one chain does not end the run or disturb the next file.
        EXPECT_EQ(expected + programlisting(good, "GOOD.prg"), text);
    }
}

TEST(DiskListing, AFileWithoutDataIsAnEmptyProgramFile)
{
    testdisk d = blankdisk(drive1581);
    // Two ways to have no data: an entry without any sector, and one with a sector that holds no
    // bytes of the file. Both must give the same result, a file without even a load address, which
    // is reported as -1.
    putfile(d, 0, 0x82, "NOTHING", {}, {});
    putfile(d, 1, 0x82, "EMPTY", run(39, {0}), {});
    scratchdir dir;
    writebytes(dir.file("a.d81"), d.data);
    std::string text;
    std::string err = capturestderr([&] { text = listing(dir.file("a.d81")); });
    EXPECT_EQ("Converting: NOTHING.prg\nInvalid BASIC start address: ffffffff (-1)\n"
              "Converting: EMPTY.prg\nInvalid BASIC start address: ffffffff (-1)\n",
              err);
    EXPECT_EQ("", text);
}

TEST(DiskListing, ABrokenDirectoryListsWhatComesBeforeTheFault)
{
    // The fault is the link of the first directory sector, so the entries in that sector itself
    // are sound and still have to be listed. The three cases point back to the same sector, past
    // track 35, and at the BAM.
    struct dircase { const char* what; int track; int sector; const char* message; };
    const dircase cases[] = {
        {"loop", 18, 1, "* Directory of IMAGE runs into itself at track 18 sector 1\n"},
        {"beyond the disk", 41, 0, "* Directory of IMAGE leaves the disk at track 41 sector 0\n"},
        {"into the BAM", 18, 0, "* Directory of IMAGE runs into the BAM at track 18 sector 0\n"},
    };
    bytes file = program(0x0801, 4);
    for (const dircase& c : cases) {
        SCOPED_TRACE(c.what);
        testdisk d = blankdisk(drive1541);
        putfile(d, 0, 0x82, "FIRST", run(17, {0}), file);
        d.at(18, 1)[0] = static_cast<unsigned char>(c.track);
        d.at(18, 1)[1] = static_cast<unsigned char>(c.sector);
        scratchdir dir;
        writebytes(dir.file("IMAGE"), d.data);
        std::string text;
        std::string err = capturestderr([&] {
            // The steps are taken one by one here, and not through listinput, so that the image
            // can be given the name IMAGE that the messages contain. An ASSERT inside the lambda
            // leaves only the lambda; the comparisons after it then fail as well.
            std::FILE* out = std::fopen(dir.file("out").c_str(), "w");
            descriptorfile in;
            ASSERT_TRUE(bindfile(&in, open(dir.file("IMAGE").c_str(), O_RDONLY)));
            const messagesink messages = printedmessages();
            diskimage image;
            ASSERT_EQ(0, identifydisk(&image, &in.file, "IMAGE", messages));
            // Static, so one reader serves the three cases in turn. That relies on opendiskreader
            // setting it up afresh for each image: state left from the case before would mix two
            // disks.
            static diskreader reader;
            opendiskreader(&reader, &image);
            listprograms(testspace(), disksource(&reader), {false, false, false, false, 0}, streamsink(out), messages);
            close(in.fd);
            std::fclose(out);
        });
        // The complaint about the directory comes before the first program is converted, so the
        // order of the two lines is part of what is checked.
        EXPECT_EQ(std::string(c.message) + "Converting: FIRST.prg\n", err);
        EXPECT_EQ(programlisting(file, "FIRST.prg"), readtext(dir.file("out")));
    }
}

TEST(DiskListingDeathTest, AFileOfAnotherSizeIsNoImage)
{
    scratchdir dir;
    // One byte short of a 35 track image. The ending .d64 does not help it, as images are known by
    // their size when they are read. listinput ends the process with status 1, hence EXPECT_EXIT,
    // which runs the call in a child process.
    writebytes(dir.file("short.d64"), bytes(174847, 0));
    EXPECT_EXIT(listinput(dir.file("short.d64").c_str(), {.input = inputkind::diskimage}, stdout),
                testing::ExitedWithCode(1), "File is not a disk image: .*short.d64");
    EXPECT_EXIT(listinput(dir.file("none.d64").c_str(), {.input = inputkind::diskimage}, stdout),
                testing::ExitedWithCode(1), "Unable to open input file: .*none.d64");
}

// The command line, as a user runs it.
struct diskrun {
    // Listings, images and program files of one test lie in this directory, and the program is run
    // with it, so tests can use bare names such as x.d64. A test that loops over cases makes a new
    // one in each round, and nothing carries over.
    scratchdir dir;
    runresult run(const std::vector<std::string>& args) { return runmorvane(dir.path, args); }
    void listingfile(const std::string& name, const std::string& text) { writetext(dir.file(name), text); }
};

// Lines enough to fill blocks sectors and a little.
std::string lines(int count)
{
    // Line i prints 40 + i % 30 letters, between 40 and 69, and the letter changes with i. Ten
    // such lines take three sectors, as the chain expected in
    // ImagesOfOtherWritersTakeFilesBesideTheirOwn shows.
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += std::to_string(i) + " PRINT \"" + std::string(40 + i % 30, 'A' + i % 26) + "\"\n";
    return text;
}

// What the tests need of a directory entry: the raw type byte with its closed and locked bits, the
// first sector of the chain, and the block count as the entry states it, which need not be the
// length of the chain.
struct entryfound {
    int type;
    place first;
    int blocks;
};
// Reads the directory independently of the code under test. Entries are 32 bytes, eight to a
// sector, with the type at byte 2, the first sector at 3 and 4, the name from 5 to 20 and the
// block count at 30 and 31, low byte first. Two entries of one name leave one in the map, so tests
// that compare its size also notice doubled names.
std::map<std::string, entryfound> directory(testdisk& d)
{
    std::map<std::string, entryfound> entries;
    place p{d.dirtrack(), d.drive == drive1581 ? 3 : 1};
    // Bounded at 40 sectors so that a directory that loops still ends. A full one has 18 sectors
    // on track 18 and 37 on track 40, both below the bound.
    for (int n = 0; p.track != 0 && n < 40; ++n) {
        unsigned char* s = d.at(p.track, p.sector);
        for (int e = 0; e < 8; ++e) {
            unsigned char* entry = s + 32 * e;
            // Type 0 is an unused or scratched slot. It has to be skipped and not taken for the
            // end, since entries in use may follow it.
            if (entry[2] == 0) continue;
            std::string name(entry + 5, entry + 21);
            // The name field is padded to 16 bytes with 0xA0. For a name of nothing but padding
            // the search gives npos, and npos + 1 wraps to 0, so the whole string goes.
            name.erase(name.find_last_not_of('\xA0') + 1);
            entries[name] = {entry[2], {entry[3], entry[4]}, entry[30] | entry[31] << 8};
        }
        p = {s[0], s[1]};
    }
    return entries;
}

testdisk loaddisk(const std::string& path) { return diskof(readbytes(path)); }

TEST(DiskWriting, ANewImageIsAFormattedDiskOfItsKind)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    struct newcase { const char* image; int drive; int free; const char* name; };
    // The free counts leave out the directory track: 683 - 19 = 664 on a 1541 disk, 3200 - 40 =
    // 3160 on a 1581 disk. The 1571 also leaves out track 53: 1366 - 19 - 19 = 1328. The disk name
    // is the file name without its last ending, in upper case, with spaces for underscores and cut
    // to 16 characters.
    const newcase cases[] = {
        {"my_games.d64", drive1541, 664, "MY GAMES"},
        {"Double.Sided.D71", drive1571, 1328, "DOUBLE.SIDED"},
        {"a-very-long-disk-name.d81", drive1581, 3160, "A-VERY-LONG-DISK"},
    };
    for (const newcase& c : cases) {
        SCOPED_TRACE(c.image);
        diskrun r;
        // A listing without any section: the image is still made and formatted, and the run ends
        // with status 0.
        r.listingfile("empty.txt", "nothing here\n");
        runresult result = r.run({"-o", "--disk=" + std::string(c.image), "empty.txt"});
        EXPECT_EQ(0, result.status) << result.err;
        testdisk d = loaddisk(r.dir.file(c.image));
        ASSERT_EQ(c.drive, d.drive);
        EXPECT_EQ(c.free, d.blocksfree());
        bytes name = diskentryname(c.name);
        if (c.drive == drive1581) {
            const unsigned char* h = d.at(40, 0);
            // The header starts with the link to the first directory sector, 40/3, and the format
            // letter D. Name, disk ID and DOS type follow at fixed places with 0xA0 between them.
            EXPECT_EQ(bytes({40, 3, 0x44, 0}), bytes(h, h + 4));
            EXPECT_EQ(name, bytes(h + 4, h + 20));
            EXPECT_EQ(bytes({0xA0, 0xA0, 'M', 'V', 0xA0, '3', 'D', 0xA0, 0xA0}), bytes(h + 20, h + 29));
            // The two BAM sectors form a chain of their own, 40/1 linking to 40/2 and that one
            // ending with 0 and 0xFF. The format byte 0x44 is followed by its complement 0xBB,
            // then by the same ID that the header has.
            for (int b = 1; b <= 2; ++b) {
                const unsigned char* p = d.at(40, b);
                EXPECT_EQ(bytes({static_cast<unsigned char>(b == 1 ? 40 : 0), static_cast<unsigned char>(b == 1 ? 2 : 0xFF),
                                 0x44, 0xBB, 'M', 'V', 0xC0, 0}),
                          bytes(p, p + 8));
            }
            // Of the 40 sectors on the directory track four are in use: the header, the two BAM
            // sectors and the first directory sector.
            EXPECT_EQ(36, *d.bam(40).first);
            EXPECT_EQ(bytes({0, 0xFF}), bytes(d.at(40, 3), d.at(40, 3) + 2));
        } else {
            const unsigned char* h = d.at(18, 0);
            // The link to 18/1, the format letter A, and a flag that tells a double sided disk:
            // 0x80 on the 1571, 0 on the 1541.
            EXPECT_EQ(bytes({18, 1, 0x41, static_cast<unsigned char>(c.drive == drive1571 ? 0x80 : 0)}), bytes(h, h + 4));
            EXPECT_EQ(name, bytes(h + 144, h + 160));
            EXPECT_EQ(bytes({0xA0, 0xA0, 'M', 'V', 0xA0, '2', 'A', 0xA0, 0xA0, 0xA0, 0xA0}), bytes(h + 160, h + 171));
            // Track 18 has 19 sectors, of which the BAM and the first directory sector are taken.
            EXPECT_EQ(17, *d.bam(18).first);
            if (c.drive == drive1571) {
                // The second side's directory track counts as full from the start. That keeps
                // files off it and makes the total come to 1328.
                EXPECT_EQ(0, *d.bam(53).first);
            }
            EXPECT_EQ(bytes({0, 0xFF}), bytes(d.at(18, 1), d.at(18, 1) + 2));
        }
    }
}

// Where the drives put a file of 25 blocks on a new disk, and the one after it.
TEST(DiskWriting, BlocksAreAllocatedAsTheDrivesDo)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    struct alloccase { const char* image; std::vector<place> first; place second; };
    // With 21 sectors on track 17 the 1541 goes 0, 10, 20, then 30 - 21 - 1 = 8, and so on. Where
    // the result is taken, the next free sector serves: after 12 it would be 0, so it is 1. From
    // 19 it moves to track 16 at 29 - 21 - 1 = 7. The 1571 does the same in steps of 6, the 1581
    // in steps of 1. The second file starts on 19 where track 17 is full; the 1581's track 39
    // still has room from sector 25 on.
    const alloccase cases[] = {
        // 1541: interleave 10, one less each time round the track; the next
        // track goes on from the last sector.
        {"a.d64",
         run(17, {0, 10, 20, 8, 18, 6, 16, 4, 14, 2, 12, 1, 11, 3, 13, 5, 15, 7, 17, 9, 19}) + run(16, {7, 17, 5, 15}),
         {19, 0}},
        {"a.d71",
         run(17, {0, 6, 12, 18, 2, 8, 14, 20, 4, 10, 16, 1, 7, 13, 19, 3, 9, 15, 5, 11, 17}) + run(16, {1, 7, 13, 19}),
         {19, 0}},
        {"a.d81",
         run(39, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}),
         {39, 25}},
    };
    for (const alloccase& c : cases) {
        SCOPED_TRACE(c.image);
        diskrun r;
        // 25 blocks: 6096 bytes and a little less.
        std::string body;
        // Each line makes 256 bytes: link and number of two bytes each, the REM token, a space, a
        // quote, 248 spaces and the closing zero. The last line has 108. With load address and end
        // mark that is 24 * 256 + 108 + 4 = 6256 bytes, more than 24 * 254 = 6096 and less than 25
        // * 254 = 6350.
        for (int i = 1; i <= 24; ++i) body += std::to_string(i) + " REM \"{space*248}\n";
        body += "25 REM \"{space*100}\n";
        r.listingfile("l.txt", section("BIG", body) + section("NEXT", "10 PRINT\n"));
        runresult result = r.run({"-o", "--disk=" + std::string(c.image), "l.txt"});
        ASSERT_EQ(0, result.status) << result.err;
        testdisk d = loaddisk(r.dir.file(c.image));
        auto entries = directory(d);
        ASSERT_EQ(2u, entries.size());
        EXPECT_EQ(c.first, d.chain(entries["BIG"].first));
        EXPECT_EQ(25, entries["BIG"].blocks);
        EXPECT_EQ(0x82, entries["BIG"].type);
        EXPECT_EQ(c.second, entries["NEXT"].first);
        // The chain alone would not show whether the BAM was brought up to date. A sector left
        // free there would be given to the next file.
        for (const place& p : c.first) EXPECT_FALSE(d.isfree(p.track, p.sector));
        EXPECT_FALSE(d.isfree(c.second.track, c.second.sector));
    }
}

// A file too big for the tracks below the directory goes on above it, from
// the track next to it; the 1571's second side follows its first, without
// track 53.
TEST(DiskWriting, ABigFileFillsOneSideOfTheDirectoryThenTheOther)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    // The line counts are chosen so that the file crosses the directory track. In across stands
    // the first sector used beyond it, which shows that the interleave goes on from the last
    // sector of the lower side and does not start again at 0.
    struct bigcase { const char* image; int lines; std::vector<int> tracks; place across; };
    std::vector<int> d64, d71, d81;
    for (int t = 17; t >= 1; --t) d64.push_back(t);
    for (int t = 19; t <= 22; ++t) d64.push_back(t);
    d71 = d64;
    // Keeps the tracks 17 down to 1, which both kinds share, and drops the 1541's four above the
    // directory. The loop below then adds tracks 19 to 55 without 53.
    d71.resize(17);
    for (int t = 19; t <= 55; ++t)
        if (t != 53) d71.push_back(t);
    for (int t = 39; t >= 1; --t) d81.push_back(t);
    d81.push_back(41);
    // At 256 bytes a line, 420 lines need 424 blocks: 17 * 21 = 357 lie below the directory, and
    // the other 67 reach into track 22. For the 1571, 1050 lines need 1059 blocks, which end
    // exactly with track 55. For the 1581, 1570 lines need 1583, of which 1560 fill the tracks 39
    // to 1 and 23 go to track 41.
    const bigcase cases[] = {
        {"a.d64", 420, d64, {19, 10}},
        {"a.d71", 1050, d71, {19, 6}},
        {"a.d81", 1570, d81, {41, 1}},
    };
    for (const bigcase& c : cases) {
        SCOPED_TRACE(c.image);
        diskrun r;
        std::string body;
        for (int i = 1; i <= c.lines; ++i) body += std::to_string(i) + " REM \"{space*248}\n";
        r.listingfile("l.txt", section("BIG", body));
        runresult result = r.run({"-o", "--disk=" + std::string(c.image), "l.txt"});
        ASSERT_EQ(0, result.status) << result.err;
        testdisk d = loaddisk(r.dir.file(c.image));
        std::vector<place> chain = d.chain(directory(d)["BIG"].first);
        std::vector<int> tracks;
        // Runs of sectors on one track become one number. A chain that came back to a track it had
        // left would give that number twice and fail the comparison.
        for (const place& p : chain)
            if (tracks.empty() || tracks.back() != p.track) tracks.push_back(p.track);
        EXPECT_EQ(c.tracks, tracks);
        auto first = std::find_if(chain.begin(), chain.end(), [&](const place& p) { return p.track == c.across.track; });
        ASSERT_NE(chain.end(), first);
        EXPECT_EQ(c.across, *first);
    }
}

TEST(DiskWriting, FilesComeBackAsTheProgramFilesOfTheSameListing)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    diskrun r;
    // Data of 253, 254 and 255 bytes and more: the last sector's byte count at its ends.
    std::string text;
    const int sizes[] = {1, 40, 49, 50, 51, 120, 300};
    for (int n : sizes) text += section(numbered("P", static_cast<std::size_t>(n)), lines(n));
    // Two names and addresses off the usual path: a lower case name with a space, whose entry on
    // the disk is in upper case, and the load addresses 0x1C01 and 0x0401, which must come back in
    // the first two bytes of the file.
    text += section("c128 prog", "10 GRAPHIC1\n", 0x1C01);
    text += section("at0401", "10 PRINT\n", 0x0401);
    r.listingfile("l.txt", text);
    for (const char* image : {"x.d64", "x.d71", "x.d81"}) {
        SCOPED_TRACE(image);
        runresult result = r.run({"-o", "--disk=" + std::string(image), "l.txt"});
        ASSERT_EQ(0, result.status) << result.err;
        testdisk d = loaddisk(r.dir.file(image));
        auto entries = directory(d);
        ASSERT_EQ(9u, entries.size());
        // Run again without --disk, the same listing gives plain program files under the names of
        // the sections. They are the measure for what the chains on the image hold.
        ASSERT_EQ(0, r.run({"-o", "l.txt"}).status);
        for (int n : sizes) {
            std::string name = numbered("P", static_cast<std::size_t>(n));
            bytes expected = readbytes(r.dir.file(name));
            EXPECT_EQ(expected, d.file(entries[name].first)) << name;
            // Rounded up to whole sectors: 254 bytes are one block, 255 are two.
            EXPECT_EQ(static_cast<int>((expected.size() + 253) / 254), entries[name].blocks);
        }
        EXPECT_EQ(readbytes(r.dir.file("c128 prog")), d.file(entries["C128 PROG"].first));
        EXPECT_EQ(readbytes(r.dir.file("at0401")), d.file(entries["AT0401"].first));
    }
}

TEST(DiskWriting, TheDirectoryGrowsOnItsTrackUntilItIsFull)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    struct growcase { const char* image; int entries; std::vector<place> sectors; };
    // Eight entries fit in a sector. Track 18 has 18 sectors besides the BAM, so 144 entries;
    // track 40 has 37 from sector 3 on, so 296. The 1541 directory grows in steps of 3, and after
    // 16 it goes on with 2 and later with 3; the 1581 takes the sectors in order.
    const growcase cases[] = {
        {"a.d64", 144, run(18, {1, 4, 7, 10, 13, 16, 2, 5, 8, 11, 14, 17, 3, 6, 9, 12, 15, 18})},
        {"a.d81", 296, run(40, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39})},
    };
    for (const growcase& c : cases) {
        SCOPED_TRACE(c.image);
        diskrun r;
        std::string text;
        for (int i = 0; i < c.entries; ++i) text += section(numbered("F", static_cast<std::size_t>(i)), "10 PRINT\n");
        r.listingfile("l.txt", text);
        runresult result = r.run({"-o", "--disk=" + std::string(c.image), "l.txt"});
        ASSERT_EQ(0, result.status) << result.err;
        testdisk d = loaddisk(r.dir.file(c.image));
        EXPECT_EQ(c.entries, static_cast<int>(directory(d).size()));
        std::vector<place> chain;
        // The chain is walked here once more, since directory() gives the entries but not the
        // sectors in the order of their links. The bound of 50 ends a looping one.
        place p{d.dirtrack(), d.drive == drive1581 ? 3 : 1};
        for (; p.track != 0 && chain.size() < 50; p = {d.at(p.track, p.sector)[0], d.at(p.track, p.sector)[1]})
            chain.push_back(p);
        EXPECT_EQ(c.sectors, chain);
        for (const place& s : chain) EXPECT_FALSE(d.isfree(s.track, s.sector));

        // One more has no room: the image stays as it was.
        bytes before = readbytes(r.dir.file(c.image));
        r.listingfile("more.txt", section("ONE MORE", "10 PRINT\n"));
        result = r.run({"-o", "--disk=" + std::string(c.image), "more.txt"});
        EXPECT_EQ(1, result.status);
        EXPECT_NE(std::string::npos,
                  result.err.find("Disk image full: no directory entry left on " + std::string(c.image) + " for ONE MORE\n"))
            << result.err;
        EXPECT_EQ(before, readbytes(r.dir.file(c.image)));
    }
}

TEST(DiskWriting, AFullDiskTakesNothingOfAFileThatDoesNotFit)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    diskrun r;
    // 202 blocks each: the fourth does not fit on a 1541 disk.
    std::string body;
    // 200 lines of 256 bytes and 4 bytes more are 51204 bytes, 202 blocks. Three such programs
    // take 606 of the 664 free blocks and leave the 58 that the message names.
    for (int i = 1; i <= 200; ++i) body += std::to_string(i) + " REM \"{space*248}\n";
    r.listingfile("a.txt", section("ONE", body) + section("TWO", body) + section("THREE", body));
    r.listingfile("b.txt", section("FOUR", body) + section("FIVE", "10 PRINT\n"));
    ASSERT_EQ(0, r.run({"-o", "--disk=x.d64", "a.txt"}).status);
    bytes before = readbytes(r.dir.file("x.d64"));
    runresult result = r.run({"-o", "--disk=x.d64", "b.txt"});
    EXPECT_EQ(1, result.status);
    // The output ends with FOUR: the section FIVE behind it would have fitted, but a full disk
    // ends the run. A name that is taken does not, as the next test shows.
    EXPECT_EQ("Processing: b.txt\nTokenizing: FOUR\nDisk image full: FOUR needs 202 blocks, x.d64 has 58 free\n",
              result.err);
    // Its data went into sectors that were free and still are: every
    // sector in use before, the BAM and the directory among them, is as it was.
    testdisk old{drive1541, 35, before};
    testdisk after = loaddisk(r.dir.file("x.d64"));
    ASSERT_EQ(before.size(), after.data.size());
    for (int track = 1; track <= 35; ++track) {
        for (int sector = 0; sector < zonesectors(drive1541, track); ++sector) {
            if (old.isfree(track, sector)) continue;
            EXPECT_EQ(bytes(old.at(track, sector), old.at(track, sector) + 256),
                      bytes(after.at(track, sector), after.at(track, sector) + 256))
                << track << "/" << sector;
        }
    }
}

TEST(DiskWriting, ANameOnTheDiskIsRefusedAndTheRunGoesOn)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    diskrun r;
    // The section's ending .prg does not go into the directory, so this file is GAME on the disk
    // and clashes with both GAME and game below.
    r.listingfile("a.txt", section("game.prg", "10 PRINT\n"));
    ASSERT_EQ(0, r.run({"-o", "--disk=x.d81", "a.txt"}).status);
    bytes before = readbytes(r.dir.file("x.d81"));
    // The same name however the section spells it, then a new one.
    r.listingfile("b.txt", section("GAME", "10 GOTO10\n") + section("game", "10 END\n") + section("other", "10 END\n"));
    runresult result = r.run({"-o", "--disk=x.d81", "b.txt"});
    // The status tells of the refused sections even though the last section was written.
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("Processing: b.txt\nTokenizing: GAME\nFile exists on disk image x.d81: \"GAME\", the name of GAME\n"
              "Tokenizing: game\nFile exists on disk image x.d81: \"GAME\", the name of game\nTokenizing: other\n",
              result.err);
    testdisk d = loaddisk(r.dir.file("x.d81"));
    auto entries = directory(d);
    // GAME and OTHER. The next lines check that GAME still has the content it had before the run,
    // so neither of the two refused sections replaced it.
    ASSERT_EQ(2u, entries.size());
    testdisk old{drive1581, 80, before};
    EXPECT_EQ(old.file(directory(old)["GAME"].first), d.file(entries["GAME"].first));
}

// Images whose BAM and directory do not agree, or that no drive wrote,
// are refused before a byte of them changes.
TEST(DiskWriting, AnImageThatFailsItsChecksIsNeverChanged)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    // Each spoil function damages one thing on an otherwise sound image. They capture nothing, so
    // a plain function pointer can hold them.
    struct badcase { const char* what; void (*spoil)(testdisk&); const char* reason; };
    // On 18/0 the BAM has four bytes for a track from 4 * track on: the free count, then three
    // bytes of bits, where a set bit is a free sector. Bit 0 of the first is sector 0, and bit 2
    // of the second is sector 8 + 2 = 10. The count is raised along with the bit so that the two
    // still agree and the fault named is the free sector. For the same reason d.use(1, 0)
    // allocates the sector that the stray directory link points to.
    const badcase cases[] = {
        {"DOS version", [](testdisk& d) { d.at(18, 0)[2] = 0x42; }, "its BAM is not in the format of the 1541"},
        {"BAM marked free", [](testdisk& d) { d.at(18, 0)[4 * 18 + 1] |= 1, ++*d.bam(18).first; },
         "track 18 sector 0 holds the BAM but is free in it"},
        {"directory loop", [](testdisk& d) { d.at(18, 1)[0] = 18, d.at(18, 1)[1] = 1; },
         "the directory runs into itself at track 18 sector 1"},
        {"directory off its track", [](testdisk& d) { d.at(18, 1)[0] = 1, d.at(18, 1)[1] = 0, d.use(1, 0); },
         "the directory leaves its track at track 1 sector 0"},
        {"directory sector free", [](testdisk& d) { d.at(18, 0)[4 * 18 + 1] |= 2, ++*d.bam(18).first; },
         "directory sector track 18 sector 1 is free in the BAM"},
        {"file sector free", [](testdisk& d) { d.bam(17).second[1] |= 4, ++*d.bam(17).first; },
         "track 17 sector 10 of FILE is free in the BAM"},
        {"file chain out of range", [](testdisk& d) { d.at(17, 10)[0] = 99; },
         "the sector chain of FILE leaves the disk at track 99 sector 20"},
    };
    for (const badcase& c : cases) {
        SCOPED_TRACE(c.what);
        diskrun r;
        testdisk d = blankdisk(drive1541);
        putfile(d, 0, 0x82, "FILE", run(17, {0, 10, 20}), program(0x0801, 20));
        c.spoil(d);
        writebytes(r.dir.file("x.d64"), d.data);
        r.listingfile("l.txt", section("NEW", "10 PRINT\n"));
        runresult result = r.run({"-o", "--disk=x.d64", "l.txt"});
        EXPECT_EQ(1, result.status);
        EXPECT_EQ("Refusing to write into disk image x.d64: " + std::string(c.reason) + "\n", result.err);
        // Compared with the image after it was spoilt: a refused image is not repaired either.
        EXPECT_EQ(d.data, readbytes(r.dir.file("x.d64")));
    }
    diskrun r;
    // A file that has the right ending but no known size. It gets another message than the images
    // above, and its 1000 bytes must stay as they are.
    writebytes(r.dir.file("x.d64"), bytes(1000, 0));
    r.listingfile("l.txt", section("NEW", "10 PRINT\n"));
    runresult result = r.run({"-o", "--disk=x.d64", "l.txt"});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("File is not a disk image: x.d64\n", result.err);
    EXPECT_EQ(bytes(1000, 0), readbytes(r.dir.file("x.d64")));
}

// With --replace a program file of the section's name is replaced whole:
// one entry, in the old one's slot, on the new blocks, the old blocks free.
// Any other kind of file of the name stays as it is.
TEST(DiskWriting, ReplaceTakesTheOldFilesPlace)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    diskrun r;
    testdisk d = blankdisk(drive1541);
    putfile(d, 0, 0x82, "FIRST", run(17, {0}), program(0x0801, 2));
    putfile(d, 1, 0x82, "GAME", run(17, {10, 20}), program(0x0801, 20));
    // A SEQ file. The section named notes meets it, and as --replace touches only program files,
    // that section is refused and the status is 1, although GAME is replaced in the same run.
    putfile(d, 2, 0x81, "NOTES", run(17, {1}), bytes(40, 'x'));
    writebytes(r.dir.file("x.d64"), d.data);
    r.listingfile("l.txt", section("game.prg", "10 PRINT\n") + section("notes", "10 END\n"));
    runresult result = r.run({"-o", "--quiet", "--replace", "--disk=x.d64", "l.txt"});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("File exists on disk image x.d64: \"NOTES\", the name of notes\n", result.err);
    testdisk after{drive1541, 35, readbytes(r.dir.file("x.d64"))};
    auto entries = directory(after);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(basicprogram(0x0801, {{10, {0x99}}}), after.file(entries["GAME"].first));
    EXPECT_EQ(1, entries["GAME"].blocks);
    // Entries are 32 bytes, and the type is at byte 2 of each, so this is the type of slot 1.
    EXPECT_EQ(0x82, after.at(18, 1)[32 + 2]);  // the second slot, as before
    // Both old sectors are free afterwards, so the new program was put somewhere else and did not
    // overwrite the old data in place.
    EXPECT_TRUE(after.isfree(17, 10));
    EXPECT_TRUE(after.isfree(17, 20));
    // The count gains the two sectors of the old GAME and loses the one that the new program
    // needs.
    EXPECT_EQ(d.blocksfree() + 2 - 1, after.blocksfree());
    EXPECT_EQ(d.file({17, 0}), after.file(entries["FIRST"].first));
    EXPECT_EQ(d.file({17, 1}), after.file(entries["NOTES"].first));
    if (installed("cbmconvert")) {
        std::vector<bytes> out = cbmconverted("-d", r.dir.file("x.d64"));
        EXPECT_EQ(3u, out.size());
    }
}

// Two sections whose names agree in the 16 characters a directory keeps:
// the message names the name they share, and the second is not written.
TEST(DiskWriting, NamesAlikeInSixteenCharactersAreTold)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    diskrun r;
    r.listingfile("l.txt", section("averyveryverylongname1.prg", "10 END\n") + section("averyveryverylongname2.prg", "10 END\n"));
    runresult result = r.run({"-o", "--quiet", "--disk=x.d64", "l.txt"});
    EXPECT_EQ(1, result.status);
    // Both lines name the cut name, AVERYVERYVERYLON, and the section that asked for it. The first
    // says that the clash arose within this run, the second is the usual refusal of a name that
    // the image holds.
    EXPECT_EQ("* \"AVERYVERYVERYLON\", the name of averyveryverylongname2.prg, was written before in this run\n"
              "File exists on disk image x.d64: \"AVERYVERYVERYLON\", the name of averyveryverylongname2.prg\n",
              result.err);
    testdisk after = loaddisk(r.dir.file("x.d64"));
    EXPECT_EQ(1u, directory(after).size());
}

// A scratched entry keeps its name, but names no file: a new file of that
// name is no clash, and takes the free slot.
TEST(DiskWriting, AScratchedEntryOfTheNameIsNoClash)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    diskrun r;
    testdisk d = blankdisk(drive1541);
    // Type 0 with a name still in the entry, as a scratched file leaves it. Code that compared
    // names before looking at the type would find a clash here.
    putfile(d, 0, 0x00, "NEW", {}, {});
    writebytes(r.dir.file("x.d64"), d.data);
    r.listingfile("l.txt", section("NEW", "10 PRINT\n"));
    runresult result = r.run({"-o", "--quiet", "--disk=x.d64", "l.txt"});
    ASSERT_EQ(0, result.status) << result.err;
    EXPECT_EQ("", result.err);
    testdisk after{drive1541, 35, readbytes(r.dir.file("x.d64"))};
    auto entries = directory(after);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(0x82, entries["NEW"].type);
    EXPECT_EQ(1, entries["NEW"].blocks);
    // The new entry is the scratched one's slot, the first of the directory.
    EXPECT_EQ(0x82, after.at(18, 1)[2]);
}

TEST(DiskWriting, ImagesOfOtherWritersTakeFilesBesideTheirOwn)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    diskrun r;
    testdisk d = blankdisk(drive1541, 35, true);
    bytes old = program(0x0801, 8);
    putfile(d, 0, 0x82, "OLD", run(17, {0, 10}), old);
    // A sector the original disk could not read is left alone.
    d.data[static_cast<std::size_t>(174848 + d.offset(17, 11) / 256)] = 5;
    writebytes(r.dir.file("x.d64"), d.data);
    r.listingfile("l.txt", section("NEW", lines(10)));
    runresult result = r.run({"-o", "--disk=x.d64", "l.txt"});
    ASSERT_EQ(0, result.status) << result.err;
    testdisk after{drive1541, 35, readbytes(r.dir.file("x.d64"))};
    auto entries = directory(after);
    EXPECT_EQ(old, after.file(entries["OLD"].first));
    // Sectors 0 and 10 belong to OLD, so the file starts at 1. Ten further is 11, which is free
    // but has the error mark, so 12 is taken. From there 22 - 21 - 1 = 0 is in use, and so is 1,
    // which leaves 2.
    EXPECT_EQ(std::vector<place>(run(17, {1, 12, 2})), after.chain(entries["NEW"].first));
    EXPECT_EQ(d.blocksfree() - 3, after.blocksfree());
    // The sector with the error is passed over, not allocated: the BAM goes on calling it free,
    // and the free count falls by just the three sectors of NEW.
    EXPECT_TRUE(after.isfree(17, 11));
}

// A second writer waits for the first, so that writers started together
// (xargs -P) lose nothing: while the lock is held the image stays as it
// is, and once it is let go the waiting run adds its program.
TEST(DiskWriting, ASecondWriterWaitsForTheLock)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    diskrun r;
    r.listingfile("l.txt", section("NEW", "10 PRINT\n"));
    ASSERT_EQ(0, r.run({"-o", "--disk=x.d64", "l.txt"}).status);
    bytes before = readbytes(r.dir.file("x.d64"));
    // O_CLOEXEC matters: a flock belongs to the open file, which a child process would share. If
    // the program under test inherited the descriptor, closing it here would not release the lock
    // and the run would wait for itself.
    int held = open(r.dir.file("x.d64").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(0, flock(held, LOCK_EX));
    r.listingfile("m.txt", section("MORE", "10 PRINT\n"));
    runresult result;
    std::thread waiting([&] { result = r.run({"-o", "--quiet", "--disk=x.d64", "m.txt"}); });
    // Gives the second run time to reach the lock. If a slow machine needs longer, the check below
    // still holds, since the image cannot have changed by then; the test is then only less strict.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(before, readbytes(r.dir.file("x.d64")));
    // Closing the one descriptor of this open file releases the lock, and the waiting run can go
    // on. Its result may be read only after the join.
    close(held);
    waiting.join();
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("", result.err);
    EXPECT_NE(before, readbytes(r.dir.file("x.d64")));
    EXPECT_NE(std::string::npos, r.run({"-i", "--disk", "x.d64"}).err.find("Converting: MORE.prg"));
}

// The temporary files a run left in dir.
std::vector<std::string> litterof(const std::string& dir)
{
    std::vector<std::string> found;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind(".morvane-", 0) == 0) found.push_back(e.path().filename().string());
    return found;
}

// Sizes that cbmconvert reads; the others are compared with the same image
// without its error bytes.
bool cbmconvertreads(std::size_t size) { return size == 174848 || size == 349696 || size == 819200; }

// For each kind: the file ending, the free blocks of a new disk, the most entries its directory
// can hold, and the option that makes cbmconvert write that kind.
struct diskkind { const char* extension; int blocks; int entries; const char* cbmconvert; };
constexpr diskkind kinds[] = {{".d64", 664, 144, "-D4"}, {".d71", 1328, 144, "-D7"}, {".d81", 3160, 296, "-D8"}};

// ---- Every block that holds data is known before anything is written.

// The directory's sectors, from the header's link on.
std::vector<place> directorysectors(testdisk& d)
{
    std::vector<place> chain;
    // Starts from the link in the header, while directory() starts from the fixed sector. Images
    // made by other tools are therefore followed as their own header says.
    unsigned char* header = d.at(d.dirtrack(), 0);
    for (place p{header[0], header[1]}; p.track != 0 && chain.size() < 40; p = {d.at(p.track, p.sector)[0], d.at(p.track, p.sector)[1]})
        chain.push_back(p);
    return chain;
}

// Every sector that the BAM of before held, but its header, BAM and
// directory, is in after as it was: the files of before are as they were.
void keptsectors(testdisk& before, testdisk& after)
{
    // The sectors that a run may rightly change although they were in use: the directory as it was
    // and as it has become, the header, and the further BAM sectors, 40/1 and 40/2 on the 1581 and
    // 53/0 on the 1571.
    std::vector<place> changing = directorysectors(before);
    for (place p : directorysectors(after)) changing.push_back(p);
    changing.push_back({before.dirtrack(), 0});
    if (before.drive == drive1581) changing.insert(changing.end(), {{40, 1}, {40, 2}});
    if (before.drive == drive1571) changing.push_back({53, 0});
    for (int track = 1; track <= before.tracks; ++track) {
        for (int sector = 0; sector < zonesectors(before.drive, track); ++sector) {
            // Sectors that were free before may hold anything now: the new file's data, or what a
            // refused run left in them.
            if (before.isfree(track, sector)) continue;
            if (std::find(changing.begin(), changing.end(), place{track, sector}) != changing.end()) continue;
            EXPECT_EQ(bytes(before.at(track, sector), before.at(track, sector) + 256),
                      bytes(after.at(track, sector), after.at(track, sector) + 256))
                << "track " << track << " sector " << sector;
        }
    }
}

// One sector allocated, its link and bytes of its own.
void putsector(testdisk& d, place p, place link, unsigned char fill)
{
    unsigned char* s = d.at(p.track, p.sector);
    // Bytes 2 to 255 get the fill value and the link goes in front. A link of 0 and 0xFF makes a
    // full last sector, 0 and 17 one whose last byte in use is at 17. The sector is also
    // allocated; cases that need it free set its bit again afterwards.
    std::memset(s + 2, fill, 254);
    s[0] = static_cast<unsigned char>(link.track);
    s[1] = static_cast<unsigned char>(link.sector);
    d.use(p.track, p.sector);
}

// A GEOS file: its info block, then a VLIR index and its records, or a
// chain of data for a sequential one.
void putgeos(testdisk& d, int slot, const std::string& name, place info, place first, bool vlir,
             const std::vector<std::vector<place>>& records)
{
    // The info block is a sector of its own that no chain reaches: just bytes 21 and 22 of the
    // directory entry point to it. A check that follows chains alone would miss it.
    putsector(d, info, {0, 0xFF}, 0x11);
    if (vlir) {
        putsector(d, first, {0, 0xFF}, 0);
        unsigned char* index = d.at(first.track, first.sector);
        for (std::size_t r = 0; r < records.size(); ++r) {
            // The index holds a track and sector pair for each record from byte 2 on, so record 0
            // is at 2 and 3 and record 1 at 4 and 5. Each record is a chain of its own, whose 300
            // bytes need two sectors, 254 and 46.
            index[2 + 2 * r] = static_cast<unsigned char>(records[r][0].track);
            index[3 + 2 * r] = static_cast<unsigned char>(records[r][0].sector);
            putchain(d, records[r], bytes(300, static_cast<unsigned char>(0x20 + r)));
        }
        index[3 + 2 * records.size()] = 0xFF;  // the first unused record
    } else {
        // For a sequential file the data goes to records[0], but the directory entry gets first.
        // Callers must pass the first place of that chain as first, or the entry points elsewhere.
        putchain(d, records[0], bytes(400, 0x30));
    }
    putentry(d, {d.dirtrack(), d.drive == drive1581 ? 3 : 1}, slot, 0x83, diskentryname(name), first, 9);
    // The GEOS fields lie in bytes that plain program entries leave at zero: 21 and 22 for the
    // info block, 23 for the structure, 1 being VLIR, and 24 for the file type. The slot is one of
    // the first directory sector, so it must be below 8.
    unsigned char* e = d.at(d.dirtrack(), d.drive == drive1581 ? 3 : 1) + 32 * slot;
    e[21] = static_cast<unsigned char>(info.track);
    e[22] = static_cast<unsigned char>(info.sector);
    e[23] = vlir ? 1 : 0;
    e[24] = 6;  // an application
}

// A 1581 partition: blocks whole sectors from first on, allocated, each
// filled with a byte of its own.
void putpartition(testdisk& d, int slot, const std::string& name, place first, int blocks, bool allocate = true)
{
    place p = first;
    // Ends at track 80 even when blocks asks for more, so that a partition said to run past the
    // disk can be made without writing past the image. The entry below still states the full
    // length.
    for (int i = 0; i < blocks && p.track <= 80; ++i) {
        // Track 40 is left as it is: overwriting it would destroy the header, the BAM and the
        // directory that the test needs.
        if (p.track != 40) std::memset(d.at(p.track, p.sector), 0x40 + i % 64, 256);
        if (allocate) d.use(p.track, p.sector);
        // Partitions are not chains: their sectors simply follow one another, 40 to a track, so 39
        // is followed by sector 0 of the next track.
        if (++p.sector == 40) p = {p.track + 1, 0};
    }
    putentry(d, {40, 3}, slot, 0x85, diskentryname(name), first, blocks);
}

// A partition laid out as a disk of its own, a subdirectory: its header,
// its BAM, its directory with one file.
void putsubdirectory(testdisk& d, int slot, const std::string& name, int track, int tracks)
{
    // Fills and allocates the whole area first. The header, BAM, directory and file are then
    // written over that filler, so this call has to stay in front.
    putpartition(d, slot, name, {track, 0}, 40 * tracks);
    unsigned char* h = d.at(track, 0);
    std::memset(h, 0, 256);
    h[0] = static_cast<unsigned char>(track), h[1] = 3, h[2] = 0x44;
    std::memset(h + 4, 0xA0, 16);
    std::memcpy(h + 4, "SUB", 3);
    for (int b = 1; b <= 2; ++b) {
        unsigned char* p = d.at(track, b);
        std::memset(p, 0, 256);
        p[0] = b == 1 ? static_cast<unsigned char>(track) : 0, p[1] = b == 1 ? 2 : 0xFF, p[2] = 0x44, p[3] = 0xBB;
    }
    unsigned char* dir = d.at(track, 3);
    std::memset(dir, 0, 256);
    // Byte 0 is already 0, so this is the last directory sector, and its one entry starts at byte
    // 2 with the type.
    dir[1] = 0xFF;
    dir[2] = 0x82;
    dir[3] = static_cast<unsigned char>(track);
    dir[4] = 4;
    std::memset(dir + 5, 0xA0, 16);
    std::memcpy(dir + 5, "INNER", 5);
    dir[30] = 1;
    bytes inner = program(0x0801, 3);
    unsigned char* s = d.at(track, 4);
    std::memset(s, 0, 256);
    // The last sector of a chain states the index of its last byte in use. The data starts at byte
    // 2, so n bytes end at n + 1: the three lines with their address and end mark are 112 bytes,
    // which gives 113. The program has to fit within 254 bytes.
    s[1] = static_cast<unsigned char>(inner.size() + 1);
    std::memcpy(s + 2, inner.data(), inner.size());
}

struct blockcase {
    const char* what;
    int drive;
    std::function<void(testdisk&)> make;
    const char* reason;  // "" when the image takes the new file
};

// Most of the refused cases free one sector of an otherwise sound file. The byte of the bitmap is
// the sector divided by 8 and the bit the rest: 0x20 in byte 1 is sector 13, 0x80 in byte 0 is
// sector 7. Slot 0 is left to the file OLD that the test puts there.
const blockcase blockcases[] = {
    {"a closed DEL file", drive1541, [](testdisk& d) { putfile(d, 1, 0x80, "GONE", run(17, {10, 20}), program(0x0801, 12)); }, ""},
    {"a closed DEL file on free blocks", drive1541,
     [](testdisk& d) {
         putfile(d, 1, 0x80, "GONE", run(17, {10, 20}), program(0x0801, 12));
         d.bam(17).second[1] |= 4, ++*d.bam(17).first;
     },
     "track 17 sector 10 of GONE is free in the BAM"},
    {"a locked DEL file whose chain leaves the disk", drive1541,
     [](testdisk& d) {
         putfile(d, 1, 0xC0, "GONE", run(17, {10}), program(0x0801, 3));
         d.at(17, 10)[0] = 36, d.at(17, 10)[1] = 0;
     },
     "the sector chain of GONE leaves the disk at track 36 sector 0"},
    {"a file never closed, on free blocks", drive1541,
     [](testdisk& d) {
         // Type 0x02 lacks the closed bit. Such a file does not own its blocks, so the free sector
         // is no fault and the image takes the new file, unlike the closed DEL file above.
         putfile(d, 1, 0x02, "OPEN", run(17, {10}), program(0x0801, 3));
         d.bam(17).second[1] |= 4, ++*d.bam(17).first;
     },
     ""},
    {"a REL file's side sector on a free block", drive1541,
     [](testdisk& d) {
         putfile(d, 1, 0x84, "DATA", run(17, {10}), bytes(200, 0x55));
         putsector(d, {19, 0}, {0, 17}, 0);
         unsigned char* e = d.at(18, 1) + 32;
         // In a REL entry bytes 21 and 22 point to the first side sector and byte 23 is the record
         // length. The data chain on track 17 is sound, so the fault can only be found by
         // following the side sectors too.
         e[21] = 19, e[22] = 0, e[23] = 20;
         d.bam(19).second[0] |= 1, ++*d.bam(19).first;
     },
     "track 19 sector 0 of DATA is free in the BAM"},
    {"a GEOS VLIR file", drive1541,
     [](testdisk& d) { putgeos(d, 1, "GEOSAPP", {19, 5}, {19, 0}, true, {run(17, {10, 20}), run(16, {3, 13})}); }, ""},
    {"a GEOS info block on a free block", drive1541,
     [](testdisk& d) {
         putgeos(d, 1, "GEOSAPP", {19, 5}, {19, 0}, true, {run(17, {10, 20}), run(16, {3, 13})});
         d.bam(19).second[0] |= 0x20, ++*d.bam(19).first;
     },
     "the GEOS info block of GEOSAPP at track 19 sector 5 is free in the BAM"},
    {"a GEOS info block off the disk", drive1541,
     [](testdisk& d) {
         putgeos(d, 1, "GEOSAPP", {19, 5}, {19, 0}, true, {run(17, {10, 20})});
         d.at(18, 1)[32 + 21] = 36;
     },
     "the GEOS info block of GEOSAPP leaves the disk at track 36 sector 5"},
    {"a VLIR record on a free block", drive1541,
     [](testdisk& d) {
         putgeos(d, 1, "GEOSAPP", {19, 5}, {19, 0}, true, {run(17, {10, 20}), run(16, {3, 13})});
         d.bam(16).second[1] |= 0x20, ++*d.bam(16).first;
     },
     "track 16 sector 13 of record 1 of GEOSAPP is free in the BAM"},
    {"a VLIR record that runs into itself", drive1541,
     [](testdisk& d) {
         putgeos(d, 1, "GEOSAPP", {19, 5}, {19, 0}, true, {run(17, {10, 20}), run(16, {3, 13})});
         // The second sector of the record links back to the first. Following it without a check
         // for sectors already seen would not end.
         d.at(16, 13)[0] = 16, d.at(16, 13)[1] = 3;
     },
     "the sector chain of record 1 of GEOSAPP runs into itself at track 16 sector 3"},
    {"a GEOS sequential file's info block on a free block", drive1571,
     [](testdisk& d) {
         putgeos(d, 1, "GEOSDOC", {52, 1}, {20, 0}, false, {run(20, {0, 10})});
         d.bam(52).second[0] |= 2, ++*d.bam(52).first;
     },
     "the GEOS info block of GEOSDOC at track 52 sector 1 is free in the BAM"},
    {"a 1581 partition", drive1581, [](testdisk& d) { putpartition(d, 1, "PART", {38, 20}, 60); }, ""},
    {"a 1581 subdirectory", drive1581, [](testdisk& d) { putsubdirectory(d, 1, "SUBDIR", 37, 3); }, ""},
    {"a partition sector free", drive1581,
     [](testdisk& d) {
         // 120 sectors from 1/0 on are the tracks 1 to 3, so the sector freed on track 2 lies in
         // the middle of the area, and the check has to look at more than its first and last
         // sectors.
         putpartition(d, 1, "PART", {1, 0}, 120);
         d.bam(2).second[0] |= 0x80, ++*d.bam(2).first;
     },
     "track 2 sector 7 of PART is free in the BAM"},
    {"a partition past the last track", drive1581, [](testdisk& d) { putpartition(d, 1, "PART", {79, 0}, 120); },
     "the partition PART leaves the disk at track 81 sector 0"},
    {"a partition over the header", drive1581,
     [](testdisk& d) {
         // 41 sectors from 39/0 on end with 40/0, the header. Nothing is allocated by the call
         // itself; the loop marks track 39 alone, since 40/0 is in use on a blank disk already.
         putpartition(d, 1, "PART", {39, 0}, 41, false);
         for (int s = 0; s < 40; ++s) d.use(39, s);
     },
     "the partition PART runs into the BAM at track 40 sector 0"},
};

TEST(DiskBlocks, EveryBlockThatHoldsDataIsKnownBeforeAnythingIsWritten)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const blockcase& c : blockcases) {
        SCOPED_TRACE(c.what);
        diskrun r;
        testdisk d = blankdisk(c.drive);
        // OLD lies on a track that none of the cases touch, 60 on the 1581 and 25 on the others,
        // so each image also has a sound file besides the special one.
        putfile(d, 0, 0x82, "OLD", run(c.drive == drive1581 ? 60 : 25, {0}), program(0x0801, 2));
        c.make(d);
        std::string image = c.drive == drive1541 ? "x.d64" : c.drive == drive1571 ? "x.d71" : "x.d81";
        writebytes(r.dir.file(image), d.data);
        r.listingfile("l.txt", section("NEW", lines(30)));
        runresult result = r.run({"-o", "--quiet", "--disk=" + image, "l.txt"});
        if (*c.reason) {
            EXPECT_EQ(1, result.status);
            EXPECT_EQ("Refusing to write into disk image " + image + ": " + c.reason + "\n", result.err);
            // A refusal must come before the first write, so the image is compared byte for byte.
            EXPECT_EQ(d.data, readbytes(r.dir.file(image)));
            continue;
        }
        ASSERT_EQ(0, result.status) << result.err;
        testdisk after = loaddisk(r.dir.file(image));
        keptsectors(d, after);
        // auditdisk answers with the first disagreement it finds, or with an empty string. It is
        // called on the result to see that the run left the BAM, directory and chains in
        // agreement.
        EXPECT_EQ("", auditdisk(after.data));
        EXPECT_EQ(1u, directory(after).count("NEW"));
        if (installed("cbmconvert")) {
            scratchdir before;
            writebytes(before.file(image), d.data);
            std::vector<bytes> old = cbmconverted("-d", before.file(image));
            std::vector<bytes> now = cbmconverted("-d", r.dir.file(image));
            // Looks for each old file by content among those taken out after the run. The new
            // program may come on top, so the two lists are not compared as wholes.
            for (const bytes& file : old) EXPECT_NE(now.end(), std::find(now.begin(), now.end(), file));
        }
    }
}

// A 1541 image of A, 20 lines on three sectors, and what make adds: with
// cc1541 when it is installed, as one gets the images that the tool writes,
// else laid out alike by hand.
testdisk imageofa(diskrun& r, const char* cc1541options, const std::function<void(testdisk&)>& byhand)
{
    writebytes(r.dir.file("a.prg"), program(0x0801, 20));
    // The tool may lay A out on other sectors than the fallback below does. Cases must therefore
    // find A through its directory entry and chain; only what byhand adds may rely on sector 17/0.
    if (installed("cc1541")) {
        std::string command = "cd " + shellquoted(r.dir.path) + " && cc1541 -q -f a -w a.prg " + cc1541options
                              + " x.d64 >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) return loaddisk(r.dir.file("x.d64"));
        // Marks the test as failed but goes on with the image made by hand, so the rest of the
        // test still runs.
        ADD_FAILURE() << command;
    }
    testdisk d = blankdisk(drive1541);
    putfile(d, 0, 0x82, "A", run(17, {0, 10, 20}), program(0x0801, 20));
    byhand(d);
    return d;
}

// The entry of name in the first directory sector.
unsigned char* entryof(testdisk& d, const std::string& name)
{
    // Looks at the eight slots of the first directory sector only, which is enough for the small
    // images here. The result points into the image's own bytes, so writing through it changes the
    // entry, and it is null when the name is missing.
    unsigned char* s = d.at(d.dirtrack(), d.drive == drive1581 ? 3 : 1);
    for (int e = 0; e < 8; ++e)
        if (s[32 * e + 2] != 0 && bytes(s + 32 * e + 5, s + 32 * e + 21) == diskentryname(name)) return s + 32 * e;
    return nullptr;
}

// The first free sector of a track.
place firstfree(testdisk& d, int track)
{
    for (int s = 0; s < zonesectors(d.drive, track); ++s)
        if (d.isfree(track, s)) return {track, s};
    // No free sector on the track. Tracks count from 1, so track 0 cannot be mistaken for a place.
    return {0, 0};
}

struct replacecase {
    const char* what;
    std::function<testdisk(diskrun&)> make;
    int status;
    const char* err;  // "" for none
    // Of the old A: how many sectors the run frees; the rest stay allocated
    // and as they were, another entry reaching them.
    int freed;
};

// --replace frees only the old file's sectors that no other entry reaches, so
// that every file it did not replace reads as before; a GEOS program file
// becomes a plain one, its info block freed, and a GEOS VLIR file is refused.
// Each image written takes a further file, and the tests' reader and
// cbmconvert find every file that was there in it.
TEST(DiskReplace, FreesOnlySectorsNoOtherEntryReaches)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    // What decides the number of freed sectors is where the other entry enters A's chain. One that
    // starts at the first sector keeps the whole chain, one that joins at the second sector keeps
    // all but the first, and one that enters at the third leaves two to be freed.
    const replacecase cases[] = {
        {"a loop entry B, on A's chain",
         [](diskrun& r) {
             return imageofa(r, "-f b -l a", [](testdisk& d) {
                 putentry(d, {18, 1}, 1, 0x82, diskentryname("B"), {17, 0}, 3);
             });
         },
         0, "", 0},
        {"an entry B that joins A's chain at its second sector",
         [](diskrun& r) {
             testdisk d = imageofa(r, "", [](testdisk&) {});
             std::vector<place> chain = d.chain({entryof(d, "A")[3], entryof(d, "A")[4]});
             putentry(d, {18, 1}, 1, 0x82, diskentryname("B"), chain[1], 2);
             return d;
         },
         0, "", 1},
        {"a REL file whose side sector is A's last sector",
         [](diskrun& r) {
             testdisk d = imageofa(r, "", [](testdisk&) {});
             std::vector<place> chain = d.chain({entryof(d, "A")[3], entryof(d, "A")[4]});
             putfile(d, 1, 0x84, "DATA", {firstfree(d, 16)}, bytes(200, 0x55));
             unsigned char* e = entryof(d, "DATA");
             e[21] = static_cast<unsigned char>(chain[2].track);
             e[22] = static_cast<unsigned char>(chain[2].sector);
             e[23] = 20;
             return d;
         },
         0, "", 2},
        {"a sequential GEOS program file",
         [](diskrun&) {
             testdisk d = blankdisk(drive1541);
             putgeos(d, 0, "A", {19, 5}, {17, 0}, false, {run(17, {0, 10, 20})});
             // Made a PRG entry, since putgeos writes type USR and --replace leaves files of other
             // types alone. The four sectors freed are the three of the chain and the info block
             // at 19/5.
             entryof(d, "A")[2] = 0x82;
             putfile(d, 1, 0x82, "B", run(16, {0}), program(0x0801, 2));
             return d;
         },
         0, "", 4},
        {"a 1581 partition over A's chain",
         [](diskrun&) {
             testdisk d = blankdisk(drive1581);
             putpartition(d, 1, "PART", {39, 0}, 40);
             // Laid after the partition, because putpartition fills its sectors and would
             // overwrite the program. The partition goes on covering A's old sectors, so none of
             // them may become free.
             putfile(d, 0, 0x82, "A", run(39, {0, 1, 2}), program(0x0801, 20));
             return d;
         },
         0, "", 0},
        {"a GEOS VLIR program file",
         [](diskrun&) {
             testdisk d = blankdisk(drive1541);
             putgeos(d, 0, "A", {19, 5}, {19, 0}, true, {run(17, {10, 20}), run(16, {3, 13})});
             // Also made a PRG entry, so that the refusal comes from the VLIR structure and not
             // from the file type.
             entryof(d, "A")[2] = 0x82;
             return d;
         },
         1,
         "Refusing to replace a GEOS VLIR file on disk image x.d64: \"A\", the name of a (its records would be lost)\n",
         0},
    };
    const bytes written = basicprogram(0x0801, {{10, {0x99}}});
    for (const replacecase& c : cases) {
        SCOPED_TRACE(c.what);
        diskrun r;
        testdisk before = c.make(r);
        const std::string image = before.drive == drive1581 ? "x.d81" : "x.d64";
        writebytes(r.dir.file(image), before.data);
        // Noted before the run, as the entry for A is rewritten by it and the old chain can then
        // no longer be found from the directory.
        std::vector<place> old = before.chain({entryof(before, "A")[3], entryof(before, "A")[4]});
        // A file type at byte 24 with structure 0 at byte 23 is a sequential GEOS file. Its info
        // block, at the place which that case uses, counts among the old sectors.
        if (entryof(before, "A")[24] != 0 && entryof(before, "A")[23] == 0) old.push_back({19, 5});
        r.listingfile("a.txt", section("a", "10 PRINT\n"));
        runresult result = r.run({"-o", "--quiet", "--replace", "--disk=" + image, "a.txt"});
        EXPECT_EQ(c.status, result.status);
        EXPECT_EQ(c.err, result.err);
        testdisk after = loaddisk(r.dir.file(image));
        if (c.status != 0) {
            EXPECT_EQ(before.data, after.data);
            continue;
        }
        EXPECT_EQ("", auditdisk(after.data));
        keptsectors(before, after);
        unsigned char* entry = entryof(after, "A");
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(0x82, entry[2]);
        // Bytes 21 to 29 held the GEOS fields or were zero. Had they been carried over, GEOS data
        // would still be attached to a plain program, and its freed info block would be in use
        // again for the checks.
        EXPECT_EQ(bytes(9, 0), bytes(entry + 21, entry + 30));  // no GEOS file any more
        int freed = 0;
        for (place p : old) freed += after.isfree(p.track, p.sector);
        EXPECT_EQ(c.freed, freed);
        // The new program takes one block, and c.freed sectors come back. Together with the count
        // above this shows that no other sector was freed or lost on the way.
        EXPECT_EQ(before.blocksfree() + c.freed - 1, after.blocksfree());
        std::map<std::string, bytes> files = diskfiles(before.data);
        std::map<std::string, bytes> now = diskfiles(after.data);
        EXPECT_EQ(written, now["A"]);
        for (const auto& [name, content] : files) {
            if (name == "A") continue;
            EXPECT_EQ(content, now[name]) << name;
        }
        if (installed("cbmconvert")) {
            std::vector<bytes> taken = cbmconverted("-d", r.dir.file(image));
            EXPECT_NE(taken.end(), std::find(taken.begin(), taken.end(), written));
            for (const auto& [name, content] : files) {
                // The tool's output is compared for closed program files alone. Other kinds, such
                // as the REL file and the partition, are covered by the comparison through
                // diskfiles above.
                if (name == "A" || entryof(before, name)[2] != 0x82) continue;
                EXPECT_NE(taken.end(), std::find(taken.begin(), taken.end(), content)) << name;
            }
        }
        // A second run over the result: a sector freed wrongly would now be handed to NEW, and the
        // image has to pass the writer's own checks once more.
        r.listingfile("new.txt", section("NEW", lines(30)));
        runresult next = r.run({"-o", "--quiet", "--disk=" + image, "new.txt"});
        EXPECT_EQ(0, next.status) << next.err;
        EXPECT_EQ("", auditdisk(readbytes(r.dir.file(image))));
    }
}

// A chain whose last link points at a free sector of zeros, which the reader
// lists as a damaged last sector, owns that sector: the image is refused
// before the next file could be written into it.
TEST(DiskBlocks, AChainEndingOnAFreeSectorIsRefused)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    diskrun r;
    testdisk d = imageofa(r, "", [](testdisk&) {});
    std::vector<place> chain = d.chain({entryof(d, "A")[3], entryof(d, "A")[4]});
    // On the same track as the chain's end. Its bytes are zeroed, so as a sector of the chain it
    // reads as a last one with byte 1 at 0, the damaged form.
    place zeros = firstfree(d, chain.back().track);
    std::memset(d.at(zeros.track, zeros.sector), 0, 256);
    d.at(chain.back().track, chain.back().sector)[0] = static_cast<unsigned char>(zeros.track);
    d.at(chain.back().track, chain.back().sector)[1] = static_cast<unsigned char>(zeros.sector);
    writebytes(r.dir.file("x.d64"), d.data);
    std::string where = "track " + std::to_string(zeros.track) + " sector " + std::to_string(zeros.sector);
    // The tests' own audit must see the fault as well. It is checked here so that its empty
    // answers elsewhere mean something.
    EXPECT_EQ(where + " of A (chain) is free in the BAM", auditdisk(d.data));
    r.listingfile("l.txt", section("B", lines(30)));
    // --replace is tried too, because it frees and allocates sectors and might otherwise take
    // another way past the check.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", "--quiet", "--disk=x.d64", "l.txt"},
          std::vector<std::string>{"-o", "--quiet", "--replace", "--disk=x.d64", "l.txt"}}) {
        runresult result = r.run(args);
        EXPECT_EQ(1, result.status);
        EXPECT_EQ("Refusing to write into disk image x.d64: " + where + " of A is free in the BAM\n", result.err);
        EXPECT_EQ(d.data, readbytes(r.dir.file("x.d64")));
    }
    // Allocated, the sector is A's, and the next file goes elsewhere.
    d.use(zeros.track, zeros.sector);
    writebytes(r.dir.file("x.d64"), d.data);
    runresult result = r.run({"-o", "--quiet", "--disk=x.d64", "l.txt"});
    ASSERT_EQ(0, result.status) << result.err;
    testdisk after = loaddisk(r.dir.file("x.d64"));
    EXPECT_EQ("", auditdisk(after.data));
    keptsectors(d, after);
}

// Free counts that disagree with sound bitmaps are taken from the bitmaps
// and written right with the next file; a run that adds none changes nothing.
TEST(DiskBlocks, FreeCountsComeFromTheBitmaps)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    struct countcase { const char* image; int drive; std::vector<int> tracks; };
    const countcase cases[] = {
        {"x.d64", drive1541, {1, 5, 35}},
        {"x.d71", drive1571, {36, 52, 70}},
        {"x.d81", drive1581, {1, 41, 80}},
    };
    for (const countcase& c : cases) {
        SCOPED_TRACE(c.image);
        diskrun r;
        testdisk d = blankdisk(c.drive);
        putfile(d, 0, 0x82, "OLD", run(d.dirtrack() - 1, {0}), program(0x0801, 2));
        // Odd tracks get 0 and even ones 99: too low and too high. The 1541 case thus has three
        // zeros, the 1571 case 99 on tracks 36, 52 and 70, and the 1581 case both.
        for (int track : c.tracks) *d.bam(track).first = track % 2 ? 0 : 99;
        writebytes(r.dir.file(c.image), d.data);
        r.listingfile("old.txt", section("OLD", "10 END\n"));
        // The name is taken, so this run adds nothing. It shows that the wrong counts alone do not
        // get the image refused, and that they are not put right on the side.
        runresult refused = r.run({"-o", "--quiet", "--disk=" + std::string(c.image), "old.txt"});
        EXPECT_EQ(1, refused.status);
        EXPECT_EQ("File exists on disk image " + std::string(c.image) + ": \"OLD\", the name of OLD\n", refused.err);
        EXPECT_EQ(d.data, readbytes(r.dir.file(c.image)));
        r.listingfile("l.txt", section("NEW", "10 END\n"));
        runresult result = r.run({"-o", "--quiet", "--disk=" + std::string(c.image), "l.txt"});
        ASSERT_EQ(0, result.status) << result.err;
        testdisk after = loaddisk(r.dir.file(c.image));
        EXPECT_EQ("", auditdisk(after.data));
        keptsectors(d, after);
        // Neither OLD nor NEW lies on these tracks, so the right count is the full number of
        // sectors of the track.
        for (int track : c.tracks) EXPECT_EQ(zonesectors(c.drive, track), *after.bam(track).first) << track;
    }
}

// The images that cc1541 and cbmconvert write with their usual options take
// new files and keep theirs as they were, the ones the issue names among
// them: loop files, files on the directory track, entries without a chain,
// block counts that do not match, DEL and REL files, the 40-track layouts
// of SpeedDOS and DolphinDOS, and D71 images whose free counts of the
// second side are zeros.
TEST(DiskInterop, ImagesOfOtherWritersTakeNewFilesAndKeepTheirs)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    if (!installed("cc1541") || !installed("cbmconvert")) GTEST_SKIP() << "cc1541 or cbmconvert is not installed";
    // Each command makes IMAGE of the kind its name says.
    const char* cc1541options[] = {
        "-w a.prg -w b.prg",
        "-T DEL -f gone -w a.prg -T USR -f usr -w b.prg",
        "-T REL -f rel -w big.prg -w a.prg",
        "-w a.prg -f loop -l a.prg",
        "-t -r DIR -w a.prg -w b.prg",
        "-f nochain -L -w a.prg",
        "-B 99 -w a.prg -w b.prg",
        "-w big.prg -f big2 -w big.prg",
    };
    std::vector<std::pair<std::string, std::string>> makers;
    for (const char* options : cc1541options)
        for (const char* image : {"x.d64", "x.d71", "x.d81"}) {
            // DIR: the directory track, on which the files go then.
            std::string command = std::string("cc1541 -q ") + options + " " + image;
            // The letters DIR in the options stand for the number of the directory track, which
            // depends on the kind of image: 40 for the 1581 and 18 for the others.
            if (command.find("DIR") != std::string::npos)
                command.replace(command.find("DIR"), 3, diskdrive(image) == drive1581 ? "40" : "18");
            makers.push_back({command, image});
        }
    // Files on tracks 36-40, which only the BAM of the DOS extension knows.
    makers.push_back({"cc1541 -q -4 -w a.prg -r 36 -f high -w b.prg x.d64", "x.d64"});
    makers.push_back({"cc1541 -q -5 -w a.prg -r 36 -f high -w b.prg x.d64", "x.d64"});
    for (const diskkind& kind : kinds)
        makers.push_back({std::string("cbmconvert -n ") + kind.cbmconvert + " x" + kind.extension + " a.prg b.prg big.prg",
                          std::string("x") + kind.extension});
    for (const auto& [maker, image] : makers) {
        SCOPED_TRACE(maker);
        diskrun r;
        writebytes(r.dir.file("a.prg"), program(0x0801, 10, 1));
        writebytes(r.dir.file("b.prg"), program(0x0801, 40, 2));
        writebytes(r.dir.file("big.prg"), program(0x0801, 300, 3));
        std::string command = "cd " + shellquoted(r.dir.path) + " && " + maker + " >/dev/null 2>&1";
        ASSERT_EQ(0, std::system(command.c_str()));
        bytes data = readbytes(r.dir.file(image));
        testdisk before = loaddisk(r.dir.file(image));
        // 196608 bytes are 768 sectors, 40 tracks. The tracks 36 to 40 have to be part of the
        // comparison, so the image is set up with that number explicitly.
        if (data.size() == 196608) before = testdisk{drive1541, 40, data};
        // A copy under another name, since the run changes the image itself and cbmconvert has to
        // read the state before it further down.
        writebytes(r.dir.file("old" + image), data);
        std::map<std::string, bytes> files = diskfiles(data);
        r.listingfile("l.txt", section("NEW ONE", lines(30)) + section("NEW TWO", lines(5)));
        runresult result = r.run({"-o", "--quiet", "--disk=" + image, "l.txt"});
        ASSERT_EQ(0, result.status) << result.err;
        bytes written = readbytes(r.dir.file(image));
        testdisk after{before.drive, before.tracks, written};
        keptsectors(before, after);
        EXPECT_EQ("", auditdisk(written));
        std::map<std::string, bytes> now = diskfiles(written);
        for (const auto& [name, content] : files) EXPECT_EQ(content, now[name]) << name;
        // The two new sections and nothing else. Together with the loop above this shows that no
        // file was lost and none appeared twice under a new name.
        EXPECT_EQ(files.size() + 2, now.size());
        if (cbmconvertreads(written.size())) {
            std::vector<bytes> old = cbmconverted("-d", r.dir.file("old" + image));
            std::vector<bytes> taken = cbmconverted("-d", r.dir.file(image));
            for (const bytes& file : old) EXPECT_NE(taken.end(), std::find(taken.begin(), taken.end(), file));
            EXPECT_EQ(old.size() + 2, taken.size());
        }
    }
}

// A section far bigger than any disk goes no further than the free sectors,
// held one sector at a time: the program's memory stays what it is for a
// small one, and nothing but free sectors changes.
TEST(DiskWriting, ASectionBiggerThanTheDiskIsRefusedWithNothingStaged)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    diskrun r;
    testdisk d = blankdisk(drive1541);
    putfile(d, 0, 0x82, "OLD", run(17, {0}), program(0x0801, 2));
    writebytes(r.dir.file("x.d64"), d.data);
    std::string huge;
    // 60000 lines of 248 bytes each are more than 14 megabytes, while the whole image has 174848
    // bytes. The line numbers run from 2 to 60001, all within what BASIC allows.
    for (int i = 1; i <= 60000; ++i) huge += std::to_string(i % 63999 + 1) + " REM \"" + std::string(240, 'A') + "\n";
    r.listingfile("huge.txt", section("HUGE", huge));
    r.listingfile("small.txt", section("SMALL", "10 END\n"));
    runresult small = r.run({"-o", "--disk=x.d64", "small.txt"});
    ASSERT_EQ(0, small.status) << small.err;
    bytes held = readbytes(r.dir.file("x.d64"));
    runresult big = r.run({"-o", "--disk=x.d64", "huge.txt"});
    EXPECT_EQ(1, big.status);
    EXPECT_NE(std::string::npos, big.err.find("Disk image full: HUGE needs ")) << big.err;
    // 664 blocks of a new disk less one for OLD and one for SMALL. The number of blocks needed is
    // left open in the check.
    EXPECT_NE(std::string::npos, big.err.find(" blocks, x.d64 has 662 free\n")) << big.err;
    testdisk before{drive1541, 35, held};
    testdisk after = loaddisk(r.dir.file("x.d64"));
    // The data sectors that were free may have changed, so the whole image cannot be compared.
    // What records the files has to be the same, and keptsectors looks at the sectors in use.
    EXPECT_EQ(diskbookkeeping(held), diskbookkeeping(after.data));
    keptsectors(before, after);
    EXPECT_TRUE(litterof(r.dir.path).empty());
    // Through an emulator or the sanitizers, the memory is mostly theirs.
    if (!untraceable().empty()) return;
    // A run's resident pages vary by a few hundred kilobytes from one run
    // to the next (the C library's pages that other processes have brought
    // in, a loaded machine): the least of a few runs is the program's own.
    auto leastpeak = [&](const char* listing) {
        long least = -1;
        for (int round = 0; round < 5; ++round) {
            int status;
            long peak = peakkilobytes(r.dir.path, {"-o", "--disk=x.d64", listing}, &status);
            if (peak >= 0 && (least < 0 || peak < least)) least = peak;
        }
        return least;
    };
    long smallpeak = leastpeak("small.txt");
    long bigpeak = leastpeak("huge.txt");
    if (smallpeak < 0 || bigpeak < 0) GTEST_SKIP() << "the system does not let a run be traced";
    // A few dozen pages more of the C library's code come and go; a staged
    // section would be hundreds of kilobytes.
    EXPECT_LT(bigpeak - smallpeak, 400) << "kilobytes more for the big section";
    EXPECT_LT(bigpeak, 2048) << "kilobytes";
}

// A new image that has received no file when its run fails is not left
// behind; one whose run ends well stays, with files or without.
TEST(DiskWriting, ANewImageWithoutAFileGoesWithItsFailedRun)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    std::string big;
    // 800 lines of 248 bytes and 4 bytes more are 198404 bytes, 782 blocks, against the 664 of an
    // empty disk.
    for (int i = 1; i <= 800; ++i) big += std::to_string(i) + " REM \"" + std::string(240, 'A') + "\n";
    struct newcase { const char* what; std::vector<std::pair<std::string, std::string>> listings; int status;
                     int files; };
    // A files value of -1 means that the image must be gone; otherwise it is the number of entries
    // expected. An empty text stands for a listing that is named in the arguments but not created,
    // so it cannot be read.
    const newcase cases[] = {
        {"the first section does not fit", {{"l.txt", section("BIG", big)}}, 1, -1},
        {"a later listing cannot be read", {{"l.txt", "no sections\n"}, {"gone.txt", ""}}, 1, -1},
        {"a second section does not fit", {{"l.txt", section("ONE", "10 END\n") + section("BIG", big)}}, 1, 1},
        {"no section at all", {{"l.txt", "no sections\n"}}, 0, 0},
    };
    for (const newcase& c : cases) {
        SCOPED_TRACE(c.what);
        diskrun r;
        std::vector<std::string> args = {"-o", "--quiet", "--disk=new.d64"};
        for (const auto& [name, text] : c.listings) {
            if (!text.empty()) r.listingfile(name, text);
            args.push_back(name);
        }
        runresult result = r.run(args);
        EXPECT_EQ(c.status, result.status) << result.err;
        EXPECT_TRUE(litterof(r.dir.path).empty());
        if (c.files < 0) {
            EXPECT_FALSE(exists(r.dir.file("new.d64")));
            continue;
        }
        ASSERT_TRUE(exists(r.dir.file("new.d64")));
        testdisk d = loaddisk(r.dir.file("new.d64"));
        EXPECT_EQ(static_cast<std::size_t>(c.files), directory(d).size());
        EXPECT_EQ("", auditdisk(d.data));
    }
}

// A run that waits for the lock of an image that its maker then removes
// again, having failed before it held a file, makes the image itself.
TEST(DiskWriting, AWaitingWriterMakesTheImageThatAFailedRunTookBack)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    diskrun r;
    // A FIFO in place of a listing lets the test decide when the first run gets which part of its
    // input, and so keep it waiting with the new image made and locked.
    ASSERT_EQ(0, mkfifo(r.dir.file("slow.txt").c_str(), 0644));
    r.listingfile("m.txt", section("MORE", "10 PRINT\n"));
    runresult first;
    std::thread maker([&] { first = r.run({"-o", "--quiet", "--disk=x.d64", "slow.txt"}); });
    // Opening a FIFO for writing waits until a reader has it open, so once this returns the first
    // run has got as far as its listing.
    int fifo = open(r.dir.file("slow.txt").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    // The first run makes the image once it has read the listing's start,
    // and holds its lock while it waits for the rest.
    std::string start = "start tok64 BIG\n";
    ASSERT_EQ(static_cast<ssize_t>(start.size()), write(fifo, start.data(), start.size()));
    // Waits up to 200 times 10 milliseconds, two seconds, for the image to appear. The second run
    // must be started after that, or it would make the image itself with no lock in its way.
    for (int i = 0; i < 200 && !exists(r.dir.file("x.d64")); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(exists(r.dir.file("x.d64")));
    auto before = std::signal(SIGPIPE, SIG_IGN);  // should the first run end before it took all
    runresult second;
    std::thread waiting([&] { second = r.run({"-o", "--quiet", "--disk=x.d64", "m.txt"}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string rest;
    // The same 800 lines that do not fit on a 1541 disk, so the first run fails without having
    // stored a file.
    for (int i = 1; i <= 800; ++i) rest += std::to_string(i) + " REM \"" + std::string(240, 'A') + "\n";
    rest += "stop tok64\n";
    // About 200 kilobytes, more than a Linux pipe usually holds, so the write waits for the
    // reader. The full count shows that the first run took in the listing instead of ending in the
    // middle.
    EXPECT_EQ(static_cast<ssize_t>(rest.size()), write(fifo, rest.data(), rest.size()));
    close(fifo);
    maker.join();
    waiting.join();
    std::signal(SIGPIPE, before);
    EXPECT_EQ(1, first.status);
    EXPECT_EQ(0, second.status) << second.err;
    ASSERT_TRUE(exists(r.dir.file("x.d64")));
    testdisk d = loaddisk(r.dir.file("x.d64"));
    auto entries = directory(d);
    EXPECT_EQ(1u, entries.size());
    // The second run wrote into an image that still exists under its name. Had it gone on with the
    // file it had been waiting for, MORE would have gone into a removed file and x.d64 would be
    // missing.
    EXPECT_EQ(1u, entries.count("MORE"));
}

TEST(DiskCommandLine, MistakesAreUsageErrors)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    struct mistake { std::vector<std::string> args; const char* message; };
    // The messages are about the options alone, although x.d64 does not exist in the input cases.
    // The options are thus checked before a file is opened, and the checks below see that nothing
    // was created.
    const mistake cases[] = {
        {{"-o", "-t", "--disk=x.d64", "l.txt"}, "Options -t and --disk cannot be used together\n"},
        {{"-i", "--disk", "-t", "x.d64"}, "Options -t and --disk cannot be used together\n"},
        {{"-o", "--disk=x.t64", "l.txt"}, "Disk image name must end in .d64, .d71 or .d81: x.t64\n"},
        {{"-o", "--disk=x", "l.txt"}, "Disk image name must end in .d64, .d71 or .d81: x\n"},
        {{"-o", "--disk", "l.txt"}, "Option --disk needs an image in output mode: --disk=IMAGE\n"},
        {{"-i", "--disk=x.d64", "l.txt"}, "Option --disk takes no image in input mode: x.d64\n"},
    };
    for (const mistake& c : cases) {
        SCOPED_TRACE(c.message);
        diskrun r;
        r.listingfile("l.txt", section("NEW", "10 PRINT\n"));
        runresult result = r.run(c.args);
        EXPECT_EQ(1, result.status);
        EXPECT_EQ(c.message, result.err);
        EXPECT_FALSE(exists(r.dir.file("x.d64")));
        EXPECT_FALSE(exists(r.dir.file("NEW")));
    }
}

TEST(DiskCommandLine, ListsEveryImageGivenWithOneProcessingLineEach)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    diskrun r;
    r.listingfile("l.txt", section("ONE", "10 PRINT\n") + section("TWO", "10 GOTO10\n"));
    ASSERT_EQ(0, r.run({"-o", "--disk=a.d64", "l.txt"}).status);
    ASSERT_EQ(0, r.run({"-o", "--disk=b.d71", "l.txt"}).status);
    runresult result = r.run({"-i", "--disk", "a.d64", "b.d71"});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("Processing: a.d64\nConverting: ONE.prg\nConverting: TWO.prg\n"
              "Processing: b.d71\nConverting: ONE.prg\nConverting: TWO.prg\n",
              result.err);
    std::string two = "\nstart tok64 ONE.prg\n10 PRINT\nstop tok64\n(morvane 1.0)\n"
                      "\nstart tok64 TWO.prg\n10 GOTO10\nstop tok64\n(morvane 1.0)\n";
    // Both kinds of image give the same text, one listing after the other in the order of the
    // arguments. The names have .prg added, though the sections were called ONE and TWO.
    EXPECT_EQ(two + two, result.out);
}

// Independent readers and writers of disk images, and the real images of
// the corpus.


std::vector<std::string> listfiles(const std::string& dir)
{
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    // Sorted, because the order in which a directory is iterated is not specified.
    std::sort(names.begin(), names.end());
    return names;
}


// Programs to put on disks: those of the corpus, else a few made here.
std::vector<bytes> diskprograms()
{
    std::vector<bytes> programs;
    for (const std::string& path : corpusfiles("prg")) programs.push_back(readbytes(path));
    if (programs.empty())
        for (int i = 0; i < 40; ++i) programs.push_back(program(i % 3 ? 0x0801 : 0x1C01, 1 + i * 5, i));
    return programs;
}

// Those of them that fit on one disk of the kind, as copies named P1.prg,
// P2.prg, ... (names that come back from a directory as they are).
std::vector<std::string> fitting(const std::vector<bytes>& programs, std::size_t from, int blocks, int entries,
                                 const scratchdir& dir, std::size_t* next)
{
    // Takes programs in order from index from on and stops at the first that does not fit, without
    // looking for a smaller one behind it. The index after the last one taken goes to next, so a
    // loop can fill disk after disk and leave none out. If not even one fits, the list is empty
    // and next equals from: callers must check for that, or their loop would not end.
    std::vector<std::string> names;
    std::size_t i = from;
    for (; i < programs.size() && static_cast<int>(names.size()) < entries; ++i) {
        int need = static_cast<int>((programs[i].size() + 253) / 254);
        if (need > blocks) break;
        blocks -= need;
        // Numbered by the position in the whole list, so names stay unique over all the disks of a
        // loop.
        names.push_back(numbered("P", i + 1, ".prg"));
        writebytes(dir.file(names.back()), programs[i]);
    }
    *next = i;
    return names;
}


std::vector<std::string> args(std::vector<std::string> first, const std::vector<std::string>& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// Section bodies of a listing: each section's start line without its name,
// and its lines with the names in error lines left out.
std::vector<std::string> bodies(const std::string& listing)
{
    std::vector<std::string> found;
    for (const auto& each : sections(listing)) {
        // The search starts at index 6, behind "start ", so it finds the space after the tok64
        // word: "start tok64 ONE.prg" is cut to "start tok64". Without a second space the whole
        // line stays.
        std::string body = each.start.substr(0, each.start.find(' ', 6));
        for (std::string line : each.lines) {
            std::size_t error = line.find("Invalid BASIC input ");
            // The searched text has 20 characters. It is kept itself, and only the name behind it
            // goes.
            if (error != std::string::npos) line.erase(error + 20);
            body += "\n" + line;
        }
        found.push_back(body);
    }
    return found;
}

TEST(DiskInterop, EveryFileWrittenComesBackThroughCbmconvert)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    if (!installed("cbmconvert")) GTEST_SKIP() << "cbmconvert is not installed";
    std::vector<bytes> programs = diskprograms();
    for (const diskkind& kind : kinds) {
        SCOPED_TRACE(kind.extension);
        scratchdir dir;
        std::size_t next;
        std::vector<std::string> names = fitting(programs, 0, kind.blocks, kind.entries, dir, &next);
        ASSERT_FALSE(names.empty());
        ASSERT_EQ(0, runmorvane(dir.path, args({"-i", "--exact", "-d", "listing.txt"}, names)).status);
        // What output mode writes as program files goes onto the disk.
        scratchdir files;
        // A program with line numbers above 63999 is written with the summary
        // of its errors, and the status says so: the files are what count.
        runmorvane(files.path, {"-o", dir.file("listing.txt")});
        std::vector<bytes> expected;
        // The expected files come from the listing, as output mode writes them, and not from the
        // original programs: the test compares two ways of writing, not the way through the
        // listing.
        for (const std::string& name : names) expected.push_back(readbytes(files.file(name)));
        std::string image = dir.file(std::string("x") + kind.extension);
        runresult written = runmorvane(dir.path, {"-o", "--disk=" + image, "listing.txt"});
        // Lines that do not read back whole are written with the summary of
        // their errors, and the status tells.
        ASSERT_EQ(written.err.find("\n* ") == std::string::npos ? 0 : 1, written.status) << written.err;
        // A message that begins with Unable is a failure to read or write, which the status 1
        // allowed above must not hide.
        ASSERT_EQ(std::string::npos, written.err.find("\nUnable")) << written.err;
        EXPECT_TRUE(samefiles(expected, cbmconverted("-d", image)));
    }
}

TEST(DiskInterop, ImagesOfCc1541AndCbmconvertListAsTheirPrograms)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    if (!installed("cbmconvert") || !installed("cc1541")) GTEST_SKIP() << "cbmconvert or cc1541 is not installed";
    std::vector<bytes> programs = diskprograms();
    for (const diskkind& kind : kinds) {
        // Every program goes onto one disk or another.
        for (std::size_t from = 0, next = 0; from < programs.size(); from = next) {
            SCOPED_TRACE(std::string(kind.extension) + " from " + std::to_string(from));
            scratchdir dir;
            std::vector<std::string> names = fitting(programs, from, kind.blocks - 2, kind.entries, dir, &next);
            // Also keeps the loop from running for ever: with nothing taken, next would stay at
            // from.
            ASSERT_FALSE(names.empty());
            runresult own = runmorvane(dir.path, args({"-i", "-a", "--exact"}, names));
            std::string image = std::string("cc") + kind.extension;
            std::string command = "cd " + shellquoted(dir.path) + " && cc1541 -q -m";
            for (const std::string& name : names)
            {
                command += " -f ";
                // The tool gets the name without .prg, since the listing adds that ending to the
                // names it finds in the directory.
                command += shellquoted(name.substr(0, name.size() - 4));
                command += " -w ";
                command += shellquoted(name);
            }
            ASSERT_EQ(0, std::system((command + " " + image + " >/dev/null 2>&1").c_str()));
            runresult cc = runmorvane(dir.path, {"-i", "-a", "--exact", "--disk", image});
            EXPECT_EQ(0, cc.status);
            EXPECT_EQ(bodies(own.out), bodies(cc.out));
            std::string other = std::string("cbm") + kind.extension;
            command = "cd " + shellquoted(dir.path) + " && cbmconvert -n " + kind.cbmconvert + " " + other;
            for (const std::string& name : names) {
                command += ' ';
                command += shellquoted(name);
            }
            ASSERT_EQ(0, std::system((command + " >/dev/null 2>&1").c_str()));
            runresult cbm = runmorvane(dir.path, {"-i", "-a", "--exact", "--disk", other});
            EXPECT_EQ(0, cbm.status);
            EXPECT_EQ(bodies(own.out), bodies(cbm.out));
        }
    }
}

// The corpus programs through an exact listing onto a disk and back: the
// same listing, but for programs whose lines output mode reads in pieces.
TEST(DiskRoundTrip, ExactListingsComeBackFromADisk)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    std::vector<std::string> corpus = corpusfiles("prg");
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    std::vector<bytes> programs;
    for (const std::string& path : corpus) {
        std::string err = capturestderr([&] {
            std::FILE* sink = std::fopen("/dev/null", "w");
            listinput(path.c_str(), {.exact = true}, sink);
            std::fclose(sink);
        });
        // Keeps only programs whose exact listing gives no warning about long lines. With the
        // others the second listing would differ, and the comparison of whole texts below would
        // fail for a reason that has nothing to do with disks.
        if (err.find("lines longer than") == std::string::npos) programs.push_back(readbytes(path));
    }
    ASSERT_FALSE(programs.empty()) << "no corpus program that an exact listing carries back";
    for (std::size_t from = 0, next = 0; from < programs.size(); from = next) {
        scratchdir dir;
        // The numbers are those of a 1581 disk: 3160 free blocks and 296 entries.
        std::vector<std::string> names = fitting(programs, from, 3160, 296, dir, &next);
        ASSERT_FALSE(names.empty());
        ASSERT_EQ(0, runmorvane(dir.path, args({"-i", "--exact", "-d", "first.txt"}, names)).status);
        runresult written = runmorvane(dir.path, {"-o", "--disk=x.d81", "first.txt"});
        ASSERT_EQ(0, written.status) << written.err;
        ASSERT_EQ(0, runmorvane(dir.path, {"-i", "--exact", "-d", "again.txt", "--disk", "x.d81"}).status);
        // Compared whole, names included: P1.prg and the like go into the directory as P1 and come
        // back with the ending added.
        EXPECT_EQ(readtext(dir.file("first.txt")), readtext(dir.file("again.txt")));
    }
}


TEST(DiskCorpus, RealImagesListAsTheFilesCbmconvertTakesOut)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    std::vector<std::string> images = corpusfiles("disk");
    // The directory also holds other files, such as the manifest. Those whose ending is not that
    // of an image are dropped.
    images.erase(std::remove_if(images.begin(), images.end(),
                                [](const std::string& path) { return diskdrive(path.c_str()) == 0; }),
                 images.end());
    if (images.empty()) GTEST_SKIP() << "no corpus";
    if (!installed("cbmconvert")) GTEST_SKIP() << "cbmconvert is not installed";
    // The manifest counts each image's BASIC programs at the addresses
    // listed without -a.
    std::map<std::string, int> counted;
    std::string manifest = readtext(corpusdir() + "/disk/MANIFEST.tsv");
    // Starts behind the first line, which is not a row. A last row without a line end is taken
    // too: substr then runs to the end of the text, and at is set to its size.
    for (std::size_t at = manifest.find('\n') + 1; at < manifest.size();) {
        std::size_t end = manifest.find('\n', at);
        std::string row = manifest.substr(at, end - at);
        at = end == std::string::npos ? manifest.size() : end + 1;
        std::vector<std::string> fields;
        for (std::size_t from = 0;;) {
            std::size_t tab = row.find('\t', from);
            fields.push_back(row.substr(from, tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        // The name is the first field and the count the eighth. Shorter rows are left out, and an
        // image without a row counts as 0 below, since the map makes a missing entry with that
        // value.
        if (fields.size() > 7) counted[fields[0]] = std::atoi(fields[7].c_str());
    }
    int compared = 0;
    for (const std::string& image : images) {
        std::string name = basename(image);
        SCOPED_TRACE(name);
        scratchdir dir;
        runresult listed = runmorvane(dir.path, {"-i", "--disk", image});
        // An image without a program at the usual addresses ends with status 1. With -a the run
        // below has to end with 0 in any case.
        EXPECT_EQ(counted[name] ? 0 : 1, listed.status);
        EXPECT_EQ(counted[name], static_cast<int>(bodies(listed.out).size()));
        runresult all = runmorvane(dir.path, {"-i", "-a", "--disk", image});
        EXPECT_EQ(0, all.status);
        bytes data = readbytes(image);
        std::vector<std::string> ours = bodies(all.out);
        // Sorted on both sides, as the directory order and the order of the files taken out need
        // not agree. Names are not compared, since bodies leaves them out.
        std::sort(ours.begin(), ours.end());
        if (!cbmconvertreads(data.size())) {
            // With error bytes an image has 257 bytes for each sector, so its size divides by 257.
            // A 40 track image without them, 196608 bytes, does not and has no second reading to
            // compare with.
            if (data.size() % 257 != 0) continue;
            // Cuts the error bytes off: 175531 / 257 * 256 = 174848. The listing of the plain
            // sectors must be the same as that of the full image.
            data.resize(data.size() / 257 * 256);
            writebytes(dir.file("plain" + image.substr(image.size() - 4)), data);
            runresult plain = runmorvane(dir.path, {"-i", "-a", "--disk", "plain" + image.substr(image.size() - 4)});
            std::vector<std::string> theirs = bodies(plain.out);
            std::sort(theirs.begin(), theirs.end());
            EXPECT_EQ(ours, theirs);
            continue;
        }
        scratchdir out;
        std::string command = "cd " + shellquoted(out.path) + " && cbmconvert -N -d " + shellquoted(image) + " >/dev/null 2>&1";
        ASSERT_EQ(0, std::system(command.c_str()));
        std::vector<std::string> files = listfiles(out.path);
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [](const std::string& f) { return f.size() < 4 || f.substr(f.size() - 4) != ".prg"; }),
                    files.end());
        for (std::string& f : files) f = out.file(f);
        runresult theirs = runmorvane(dir.path, args({"-i", "-a"}, files));
        // With no program taken out the command had no files to list, so its output is not used
        // and nothing is expected.
        std::vector<std::string> expected = files.empty() ? std::vector<std::string>() : bodies(theirs.out);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, ours);
        ++compared;
    }
    // Every image could be of a size that the tool does not read. The loop would then pass without
    // having compared anything with it, which this line turns into a failure.
    EXPECT_GT(compared, 0) << "no image of a size that cbmconvert reads";
}

}  // namespace
