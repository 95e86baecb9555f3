// What a hostile listing, a full disk or a second run at the same time must
// not break, tried as a user would: no file written outside the current
// directory, no input overwritten, no failure passed off as success, no line
// split or program wrapped without a word. Each run is the built program in
// a scratch directory, ended should it ever hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "rooms.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;
#include "support.h"

namespace fs = std::filesystem;

namespace {

// A case's directory holds work/, in which the program runs, and out/
// beside it, where nothing may ever be written. What was there is there
// after the run as it was, and only what the run writes is new: no
// temporary file is left behind either.
runsetup inwork(streams output = streams::captured, long sizelimit = 0)
{
    return {.in = "work", .onlychanges = true, .output = output, .sizelimit = sizelimit};
}

const std::string invoked = MORVANE_PROGRAM;

// A disk image that the program made from the listing, of the kind its name tells.
std::string imageof(const std::string& listing, const std::string& name = "x.d64")
{
    scratchdir dir;
    writetext(dir.file("l.txt"), listing);
    runresult r = runmorvane(dir.path, {opt("-o"), "--disk=" + name, "l.txt"});
    EXPECT_EQ(0, r.status) << r.err;
    return readtext(dir.file(name));
}

// A file the run writes, whose bytes the tests of its kind hold.
runfile written(const std::string& name) { return {name, "", anymode, filekind::written}; }

// ---- Listings and programs.

std::string repeated(const std::string& line, int count)
{
    std::string lines;
    for (int i = 1; i <= count; ++i) lines += std::to_string(i) + line;
    return lines;
}

// 160 lines of about 250 bytes: some 40 KB, written in one piece.
const std::string biglines = repeated(" REM" + std::string(240, 'x') + "\n", 160);
// 270 such lines reach past 0xFFFF from 0x0801.
const std::string farlines = repeated(" REM" + std::string(240, 'x') + "\n", 270);

const std::string small = chars(basicprogram(0x0801, {{10, {0x99}}}));
// Its listing is some 40 KB too.
const std::string bigprogram = chars(basicprogram(0x0801, [] {
    std::vector<std::pair<int, bytes>> lines;
    for (int i = 1; i <= 160; ++i) lines.push_back({i, bytes(240, 0x41)});
    return lines;
}()));

// A valid archive of another writer with one program in it, its data at 1024.
std::string archive()
{
    bytes data = basicprogram(0x0801, {{10, {0x99}}}, false);
    return chars(tape("C64S tape file", 30, 1, {tapeslot(1, 0x0801, 0x0809, 1024, "ONE")}, data));
}

// ---- The cases.

const std::string endprogram = chars(basicprogram(0x0801, {{10, {0x80}}}));
const runfile outside = {"out", "", anymode, filekind::directory};
const runfile demo = {"work/g.prg", small};

const runcase cases[] = {
    {"a directory component links outside",
     {outside,
      {"work/link", "../out", anymode, filekind::link},
      {"work/l.txt", section("link/x.prg") + section("ok.prg")}},
     {"-o", "l.txt"},
     1,
     "",
     "Processing: l.txt\nTokenizing: link/x.prg\nRefusing to write outside the current directory: link/x.prg\n"
     "Tokenizing: ok.prg\n",
     {{"work/ok.prg", endprogram}},
     "",
     inwork()},
    {"the name links to a file outside",
     {{"out/victim.prg", small},
      {"work/victim.prg", "../out/victim.prg", anymode, filekind::link},
      {"work/l.txt", section("victim.prg")}},
     {"-o", "l.txt"},
     1,
     "",
     "Processing: l.txt\nTokenizing: victim.prg\nRefusing to write outside the current directory: victim.prg\n",
     {},
     "",
     inwork()},
    {"the name is a dangling link",
     {outside, {"work/new.prg", "../out/new.prg", anymode, filekind::link}, {"work/l.txt", section("new.prg")}},
     {"-o", "l.txt"},
     1,
     "",
     "Processing: l.txt\nTokenizing: new.prg\nRefusing to write outside the current directory: new.prg\n",
     {},
     "",
     inwork()},
    {"a link inside climbs out",
     {outside, {"work/sub/up", "../..", anymode, filekind::link}, {"work/l.txt", section("sub/up/out/x.prg")}},
     {"-o", "l.txt"},
     1,
     "",
     "Processing: l.txt\nTokenizing: sub/up/out/x.prg\n"
     "Refusing to write outside the current directory: sub/up/out/x.prg\n",
     {},
     "",
     inwork()},
    {".. behind a link",
     {{"out/deep", "", anymode, filekind::directory},
      {"work/in", "../out/deep", anymode, filekind::link},
      {"work/l.txt", section("in/../x.prg")}},
     {"-o", "l.txt"},
     1,
     "",
     "Processing: l.txt\nTokenizing: in/../x.prg\nRefusing to write outside the current directory: in/../x.prg\n",
     {},
     "",
     inwork()},
    {"a link that stays inside is followed",
     {outside,
      {"work/sub", "", anymode, filekind::directory},
      {"work/here", "sub", anymode, filekind::link},
      {"work/l.txt", section("here/x.prg")}},
     {"-o", "l.txt"},
     0,
     "",
     "Processing: l.txt\nTokenizing: here/x.prg\n",
     {{"work/sub/x.prg", endprogram}},
     "",
     inwork()},
    {"a section names its own listing",
     {outside, {"work/self.txt", section("self.txt") + section("ok.prg")}},
     {"-o", "self.txt"},
     1,
     "",
     "Processing: self.txt\nTokenizing: self.txt\nRefusing to overwrite an input file: self.txt\nTokenizing: ok.prg\n",
     {{"work/ok.prg", endprogram}},
     "",
     inwork()},
    {"a section names a later listing",
     {outside, {"work/a.txt", section("b.txt")}, {"work/b.txt", section("b.prg")}},
     {"-o", "a.txt", "b.txt"},
     1,
     "",
     "Processing: a.txt\nTokenizing: b.txt\nRefusing to overwrite an input file: b.txt\n"
     "Processing: b.txt\nTokenizing: b.prg\n",
     {{"work/b.prg", endprogram}},
     "",
     inwork()},
    {"a section names another name of its listing",
     {outside, {"work/l.txt", section("alias.prg")}, {"work/alias.prg", "work/l.txt", anymode, filekind::hardlink}},
     {"-o", "l.txt"},
     1,
     "",
     "Processing: l.txt\nTokenizing: alias.prg\nRefusing to overwrite an input file: alias.prg\n",
     {},
     "",
     inwork()},
    {"the archive is a listing of the run",
     {outside, {"work/morvane.t64", archive()}, {"work/l.txt", section("x.prg")}},
     {"-o", "-t", "morvane.t64", "l.txt"},
     1,
     "",
     "Processing: morvane.t64\nProcessing: l.txt\nTokenizing: x.prg\nRefusing to overwrite an input file: morvane.t64\n",
     {},
     "",
     inwork()},
    {"the archive is a dangling link",
     {outside, {"work/morvane.t64", "../out/new.t64", anymode, filekind::link}, {"work/l.txt", section("x.prg")}},
     {"-o", "-t", "l.txt"},
     1,
     "",
     "Processing: l.txt\nUnable to create output file morvane.t64\n",
     {},
     "",
     inwork()},
    {"-d names an input",
     {outside, demo, {"work/h.prg", small}},
     {"-i", "-d", "h.prg", "g.prg", "h.prg"},
     1,
     "",
     invoked + ": Refusing to write the listing into an input file: h.prg\n",
     {},
     "",
     inwork()},
    {"standard output is full",
     {outside, demo},
     {"-i", "g.prg"},
     1,
     "",
     "Processing: g.prg\n" + invoked + ": Unable to write output file: standard output\n",
     {},
     "",
     inwork(streams::outputfull)},
    {"standard output is closed",
     {outside, demo},
     {"-i", "g.prg"},
     1,
     "",
     "Processing: g.prg\n" + invoked + ": Unable to write output file: standard output\n",
     {},
     "",
     inwork(streams::outputclosed)},
    {"-d is full",
     {outside, demo},
     {"-i", "-d", "/dev/full", "g.prg"},
     1,
     "",
     "Processing: g.prg\n" + invoked + ": Unable to write output file: /dev/full\n",
     {},
     "",
     inwork()},
    {"a full disk under a listing file",
     {outside, {"work/big.prg", bigprogram}, {"work/out.txt", "kept\n"}},
     {"-i", "-d", "out.txt", "big.prg"},
     1,
     "",
     "Processing: big.prg\n" + invoked + ": Unable to write output file: out.txt\n",
     {},
     "",
     inwork(streams::captured, 16384)},
    {"a full disk under a program file that replaces one",
     {outside, {"work/big.prg", small}, {"work/l.txt", section("big.prg", biglines)}},
     {"-o", "l.txt"},
     1,
     "",
     "Processing: l.txt\nTokenizing: big.prg\nUnable to write output file: big.prg\n",
     {},
     "",
     inwork(streams::captured, 16384)},
    {"a full disk under an archive entry",
     {outside, {"work/morvane.t64", archive()}, {"work/l.txt", section("big.prg", biglines)}},
     {"-o", "-t", "l.txt"},
     1,
     "",
     "Processing: l.txt\nTokenizing: big.prg\nUnable to write output file morvane.t64\n",
     {},
     "",
     inwork(streams::captured, 16384)},
    {"a full disk under a new archive",
     {outside, {"work/l.txt", section("x.prg")}},
     {"-o", "-t", "l.txt"},
     1,
     "",
     "Processing: l.txt\nUnable to create output file morvane.t64\n",
     {},
     "",
     inwork(streams::captured, 512)},
    {"a FIFO as a section's file",
     {outside,
      {"work/fifo.prg", "", anymode, filekind::fifo},
      {"work/l.txt", section("fifo.prg") + section("ok.prg")}},
     {"-o", "l.txt"},
     1,
     "",
     "Processing: l.txt\nTokenizing: fifo.prg\nUnable to open output file: fifo.prg\nTokenizing: ok.prg\n",
     {{"work/ok.prg", endprogram}},
     "",
     inwork()},
    {"a FIFO as the archive",
     {outside, {"work/morvane.t64", "", anymode, filekind::fifo}, {"work/l.txt", section("x.prg")}},
     {"-o", "-t", "l.txt"},
     1,
     "",
     "Processing: l.txt\nUnable to open output file morvane.t64\n",
     {},
     "",
     inwork()},
    {"a directory as listing",
     {outside, {"work/d", "", anymode, filekind::directory}},
     {"-o", "-t", "d"},
     1,
     "",
     "Processing: d\nUnable to open input file: d\n",
     {},
     "",
     inwork()},
    {"a directory as program file",
     {outside, {"work/d", "", anymode, filekind::directory}},
     {"-i", "d"},
     1,
     "",
     "Processing: d\nUnable to open input file: d\n",
     {},
     "",
     inwork()},
    {"a directory as archive",
     {outside, {"work/d", "", anymode, filekind::directory}},
     {"-i", "-t", "d"},
     1,
     "",
     "Processing: d\nUnable to open input file: d\n",
     {},
     "",
     inwork()},
    {"a program past ffff",
     {outside, {"work/l.txt", section("far.prg", farlines)}},
     {"-o", "l.txt"},
     0,
     "",
     "Processing: l.txt\nTokenizing: far.prg\n* Program runs past address ffff, its addresses wrap: far.prg\n",
     {written("work/far.prg")},
     "",
     inwork()},
    {"an archive entry past ffff",
     {outside, {"work/l.txt", section("far.prg", farlines)}},
     {"-o", "-t", "l.txt"},
     0,
     "",
     "Processing: l.txt\nTokenizing: far.prg\n* Program runs past address ffff, its addresses wrap: far.prg\n",
     {written("work/morvane.t64")},
     "",
     inwork()},
    {"a line over 511 characters",
     {outside, {"work/l.txt", section("x.prg", "10" + std::string(509, ' ') + "20 PRINT\n")}},
     {"-o", "l.txt"},
     0,
     "",
     "Processing: l.txt\nTokenizing: x.prg\n* Line longer than 511 characters, split at line 10\n",
     {written("work/x.prg")},
     "",
     inwork()},
    {"a continuation line over 255 characters",
     {outside, {"work/l.txt", section("x.prg", "10 PRINT\\\n" + std::string(300, ' ') + "\n")}},
     {"-o", "l.txt"},
     0,
     "",
     "Processing: l.txt\nTokenizing: x.prg\n* Continuation line longer than 255 characters, split at line 10\n",
     {written("work/x.prg")},
     "",
     inwork()},
    {"a start line over 255 characters",
     {outside, {"work/l.txt", section(std::string(250, 'n'), "")}},
     {"-o", "l.txt"},
     0,
     "",
     "Processing: l.txt\nTokenizing: " + std::string(243, 'n')
         + "\n* Start line longer than 255 characters, "
           "section name cut: "
         + std::string(243, 'n') + "\n",
     {written("work/" + std::string(243, 'n'))},
     "",
     inwork()},
    // The long options keep to the same rules.
    {"--quiet keeps the message of a split line",
     {outside, {"work/l.txt", section("x.prg", "10" + std::string(509, ' ') + "20 PRINT\n")}},
     {"-o", "--quiet", "l.txt"},
     0,
     "",
     "* Line longer than 511 characters, split at line 10\n",
     {written("work/x.prg")},
     "",
     inwork()},
    {"--check opens no section's file, a FIFO neither",
     {outside,
      {"work/fifo.prg", "", anymode, filekind::fifo},
      {"work/link.prg", "../out/link.prg", anymode, filekind::link},
      {"work/l.txt", section("fifo.prg") + section("link.prg") + section("l.txt")}},
     {"-o", "--check", "l.txt"},
     0,
     "",
     "",
     {},
     "",
     inwork()},
    {"--check on a directory",
     {outside, {"work/d", "", anymode, filekind::directory}},
     {"-o", "--check", "d"},
     1,
     "",
     "Unable to open input file: d\n",
     {},
     "",
     inwork()},
    // A file that is replaced keeps its permission bits; a new one has those
    // the umask leaves.
    {"a replaced program and a new one",
     {outside, {"work/l.txt", section("old.prg") + section("new.prg")}, {"work/old.prg", small, 0640}},
     {"-o", "l.txt"},
     0,
     "",
     "Processing: l.txt\nTokenizing: old.prg\nTokenizing: new.prg\n",
     {{"work/old.prg", endprogram, 0640}, {"work/new.prg", endprogram, 0666 & ~022}},
     "",
     inwork()},
    // With the standard error closed, the messages' descriptor is held by
    // /dev/null: nothing of them lands in a file the run writes.
    {"the standard error closed",
     {outside, {"work/l.txt", section("x.prg") + section("y.prg")}},
     {"-o", "l.txt"},
     0,
     "",
     "",
     {{"work/x.prg", endprogram}, {"work/y.prg", endprogram}},
     "",
     inwork(streams::errorsclosed)},
    {"--help to a full standard output",
     {outside},
     {"--help"},
     1,
     "",
     invoked + ": Unable to write output file: standard output\n",
     {},
     "",
     inwork(streams::outputfull)},
    {"--version to a closed standard output",
     {outside},
     {"--version"},
     1,
     "",
     invoked + ": Unable to write output file: standard output\n",
     {},
     "",
     inwork(streams::outputclosed)},
};

TEST(Trust, NothingOutsideNoInputLostNoFailureUnreported)
{
    for (const runcase& c : cases) expectrun(c);
}

// Disk images under the archive's rules: never a listing of the run, never
// anything but a regular file, not made through a link that leads nowhere,
// not made at all when it cannot be whole or the first listing cannot be read.
TEST(Trust, DiskImagesAsTheArchiveIs)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    const std::string oldimage = imageof(section("old.prg"));
    const runcase cases[] = {
        {"the disk image is a listing of the run",
         {outside, {"work/x.d64", oldimage}, {"work/l.txt", section("x.prg")}},
         {"-o", "--disk=x.d64", "x.d64", "l.txt"},
         1,
         "",
         "Processing: x.d64\nProcessing: l.txt\nTokenizing: x.prg\nRefusing to overwrite an input file: x.d64\n",
         {},
         "",
         inwork()},
        {"a FIFO as the disk image",
         {outside, {"work/x.d64", "", anymode, filekind::fifo}, {"work/l.txt", section("x.prg")}},
         {"-o", "--disk=x.d64", "l.txt"},
         1,
         "",
         "Unable to open output file: x.d64\n",
         {},
         "",
         inwork()},
        {"a directory as the disk image",
         {outside, {"work/x.d64", "", anymode, filekind::directory}, {"work/l.txt", section("x.prg")}},
         {"-o", "--disk=x.d64", "l.txt"},
         1,
         "",
         "Unable to open output file: x.d64\n",
         {},
         "",
         inwork()},
        {"the disk image is a dangling link",
         {outside, {"work/x.d64", "../out/x.d64", anymode, filekind::link}, {"work/l.txt", section("x.prg")}},
         {"-o", "--disk=x.d64", "l.txt"},
         1,
         "",
         "Processing: l.txt\nUnable to create output file: x.d64\n",
         {},
         "",
         inwork()},
        {"a full disk under a new image",
         {outside, {"work/l.txt", section("x.prg")}},
         {"-o", "--disk=x.d64", "l.txt"},
         1,
         "",
         "Processing: l.txt\nUnable to create output file: x.d64\n",
         {},
         "",
         inwork(streams::captured, 16384)},
        {"a listing that cannot be read makes no image",
         {outside, {"work/d", "", anymode, filekind::directory}},
         {"-o", "--disk=x.d64", "d"},
         1,
         "",
         "Processing: d\nUnable to open input file: d\n",
         {},
         "",
         inwork()},
        {"a directory as an image to list",
         {outside, {"work/d.d64", "", anymode, filekind::directory}},
         {"-i", "--disk", "d.d64"},
         1,
         "",
         "Processing: d.d64\nUnable to open input file: d.d64\n",
         {},
         "",
         inwork()},
        {"-d names an image to list",
         {outside, {"work/x.d64", oldimage}},
         {"-i", "--disk", "-d", "x.d64", "x.d64"},
         1,
         "",
         invoked + ": Refusing to write the listing into an input file: x.d64\n",
         {},
         "",
         inwork()},
        {"a disk file past ffff",
         {outside, {"work/l.txt", section("far.prg", farlines)}},
         {"-o", "--disk=x.d64", "l.txt"},
         0,
         "",
         "Processing: l.txt\nTokenizing: far.prg\n* Program runs past address ffff, its addresses wrap: far.prg\n",
         {written("work/x.d64")},
         "",
         inwork()},
    };
    for (const runcase& c : cases) expectrun(c);
}

// A write into an image that fails once the file's data is out: the
// directory and the BAM go back to what they were, so that no entry names
// sectors the BAM calls free. On a D71 the file goes to track 17 and the BAM
// of the second side lies far behind the directory track, where a size
// limit lets every write before it through.
constexpr long d71sector = 256;
constexpr long d71track17 = 16 * 21 * d71sector;  // where track 17 begins
constexpr long d71track18 = 17 * 21 * d71sector;  // 18/0, the BAM of side one; 18/1, the first directory sector
constexpr long d71secondbam = (683 + 17 * 21) * d71sector;  // 53/0: behind side one's 683 sectors and tracks 36-52

// The image made from listing, before and after new.prg was added to it
// with every write from the second BAM on failing.
struct failedwrite {
    bytes before;
    bytes after;
};
failedwrite failingdiskwrite(const scratchdir& dir, const std::string& listing)
{
    writetext(dir.file("x.d71"), imageof(listing, "x.d71"));
    failedwrite w;
    w.before = readbytes(dir.file("x.d71"));
    writetext(dir.file("l.txt"), section("new.prg"));
    runresult r = runmorvane(dir.path, {opt("-o"), "--disk=x.d71", "l.txt"}, "", streams::captured, d71secondbam);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Processing: l.txt\nTokenizing: new.prg\nUnable to write disk image: x.d71\n", r.err);
    w.after = readbytes(dir.file("x.d71"));
    EXPECT_EQ(w.before.size(), w.after.size());
    return w;
}

TEST(Trust, AFailedDiskWriteTakesBackTheEntryAndTheBam)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    failedwrite w = failingdiskwrite(dir, section("old.prg"));
    ASSERT_EQ(w.before.size(), w.after.size());
    const bytes& before = w.before;
    const bytes& after = w.after;
    // The data went out, into sectors that were free and are again.
    EXPECT_FALSE(std::equal(before.begin() + d71track17, before.begin() + d71track18, after.begin() + d71track17));
    EXPECT_TRUE(std::equal(before.begin() + d71track18, before.end(), after.begin() + d71track18));
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + d71track17, after.begin()));
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.path))
        left.push_back(fs::relative(e.path(), dir.path).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{"l.txt", "x.d71"}), left);
}

// A file that needs a new directory sector: that sector is free again in
// the BAM, and the directory ends where it did.
TEST(Trust, AFailedDiskWriteTakesBackANewDirectorySector)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    std::string eight;
    for (char c = '1'; c <= '8'; ++c) eight += section(std::string("old") + c + ".prg");
    failedwrite w = failingdiskwrite(dir, eight);
    ASSERT_EQ(w.before.size(), w.after.size());
    EXPECT_TRUE(std::equal(w.before.begin() + d71track18, w.before.begin() + d71track18 + 2 * d71sector,
                           w.after.begin() + d71track18));
}

// Nor a setuid, setgid or sticky bit: the new file is the run's, whoever
// owned the one it replaces. (A file with an execute bit is not replaced at
// all.)
TEST(Trust, ReplacedProgramTakesNoSetuidSetgidOrStickyBit)
{
    const mode_t modes[] = {04644, 02640, 01644, 07666, 06600};
    for (mode_t mode : modes) {
        SCOPED_TRACE(mode);
        scratchdir dir;
        writetext(dir.file("l.txt"), section("old.prg"));
        writetext(dir.file("old.prg"), small);
        ASSERT_EQ(0, chmod(dir.file("old.prg").c_str(), mode));
        struct stat info;
        ASSERT_EQ(0, stat(dir.file("old.prg").c_str(), &info));
        // A bit that the system would not give this user is none to pass on.
        mode_t given = info.st_mode & 07777;
        EXPECT_EQ(mode & 0777, given & 0777);
        runresult r = runmorvane(dir.path, {opt("-o"), "l.txt"});
        EXPECT_EQ(0, r.status) << r.err;
        ASSERT_EQ(0, stat(dir.file("old.prg").c_str(), &info));
        EXPECT_EQ(mode & 0666, info.st_mode & 07777);
        EXPECT_EQ(linkedlines(0x0801, {{0x0A, 0x00, 0x80, 0x00}}), readbytes(dir.file("old.prg")));
    }
}

// ---- Two runs on one archive at once.

constexpr int pairs = 20;
constexpr int sectionsperrun = 5;

// Five programs of a run, each of its own bytes.
std::string runlisting(char who)
{
    std::string listing;
    for (int i = 1; i <= sectionsperrun; ++i) {
        std::string name = std::string(1, who) + std::to_string(i);
        listing += section(name + ".prg", repeated(" PRINT\"" + name + "\"\n", 20 * i));
    }
    return listing;
}

TEST(Trust, TwoRunsAtOnceBothKeepAllTheirEntries)
{
    scratchdir listings;
    writetext(listings.file("a.txt"), runlisting('a'));
    writetext(listings.file("b.txt"), runlisting('b'));
    // Each program's data, from a run that writes program files.
    std::map<std::string, bytes> expected;
    for (const char* listing : {"a.txt", "b.txt"})
        ASSERT_EQ(0, runmorvane(listings.path, {opt("-o"), listing}).status);
    for (char who : {'a', 'b'})
        for (int i = 1; i <= sectionsperrun; ++i) {
            std::string name = std::string(1, who) + std::to_string(i);
            bytes prg = readbytes(listings.file(name + ".prg"));
            ASSERT_GT(prg.size(), 2u);
            std::string entryname = name;
            for (char& ch : entryname) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            expected[entryname + std::string(16 - entryname.size(), ' ')] = bytes(prg.begin() + 2, prg.end());
        }

    for (int p = 0; p < pairs; ++p) {
        SCOPED_TRACE("pair " + std::to_string(p));
        // The listings lie beside the archive: an absolute path would read as
        // options in the OS/2 flavour.
        scratchdir dir;
        writetext(dir.file("a.txt"), runlisting('a'));
        writetext(dir.file("b.txt"), runlisting('b'));
        int gate[2];
        ASSERT_EQ(0, pipe(gate));
        started first = startmorvane(dir.path, {opt("-o"), opt("-t"), "a.txt"},
                                     {"", dir.file("a.out"), dir.file("a.err")}, gate);
        started second = startmorvane(dir.path, {opt("-o"), opt("-t"), "b.txt"},
                                      {"", dir.file("b.out"), dir.file("b.err")}, gate);
        close(gate[0]);
        close(gate[1]);  // both go
        EXPECT_EQ(0, finishmorvane(first));
        EXPECT_EQ(0, finishmorvane(second));

        bytes t64 = readbytes(dir.file(archivename));
        ASSERT_GE(t64.size(), 1024u);
        ASSERT_EQ(2u * sectionsperrun, getfield(t64.data() + t64used, 2));
        std::map<std::string, bytes> found;
        for (unsigned slot = 0; slot < 2 * sectionsperrun; ++slot) {
            const unsigned char* e = t64.data() + t64slot(slot);
            EXPECT_EQ(1, e[t64entrytype]);
            unsigned long offset = getfield(e + t64offset, 4);
            unsigned long length = (getfield(e + t64end, 2) - getfield(e + t64start, 2)) & 0xFFFF;
            ASSERT_LE(offset + length, t64.size());
            found[std::string(e + t64filename, e + t64filename + 16)] =
                bytes(t64.begin() + static_cast<long>(offset), t64.begin() + static_cast<long>(offset + length));
        }
        EXPECT_EQ(expected, found);
    }
}

}  // namespace
