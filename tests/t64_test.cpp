// T64 tape archives: the header test, both name mappings, listing every
// program of an archive, and the steps that create and append to the output
// archive, checked byte for byte and against an independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "rooms.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;
#include "support.h"

using namespace std::string_literals;

namespace {

// Copies by the string's own length, so a NUL inside a std::string is kept; a plain literal passed
// here ends at its first NUL before it becomes a string.
bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// 10 PRINT at 0x0801: eight bytes, the last of them at 0x0808.
const bytes print10 = basicprogram(0x0801, {{10, {0x99}}}, false);
// The program's line without the frame of its section; listedsection puts that around it when a
// whole listing is compared.
const char* const print10listing = "10 PRINT\n";
// 20 GOTO at 0x0401, eight bytes too.
const bytes goto20 = basicprogram(0x0401, {{20, {0x89}}}, false);
const char* const goto20listing = "20 GOTO\n";

TEST(CheckValidHeader, ResultFollowsSignatureAndCounts)
{
    // maximum and used are checked for refused headers too. A header refused for its signature
    // must leave both at 0, while one refused for its counts still reports them, as 30 and 31 in
    // "more used than slots".
    struct headercase {
        const char* what;
        bytes header;
        int result;
        unsigned maximum;
        unsigned used;
        const char* err;
    };
    // Text may fill all 64 bytes; the 65th, an 'e', must never complete "tape".
    bytes full(65, 'x');
    // "C64" takes bytes 0 to 2 and "tape" bytes 60 to 63, the last four of the header. The counts
    // lie in the filler, so both read as two 'x' bytes, 0x7878; equal counts are valid, a full
    // archive being one.
    std::memcpy(full.data(), "C64", 3);
    std::memcpy(full.data() + 60, "tape", 4);
    bytes cut = full;
    // Moves the word one byte on: "tap" at 61 to 63 and the 'e' at 64. A search that looks one
    // byte too far finds "tape" here and wrongly takes the header.
    cut[60] = 'x';
    std::memcpy(cut.data() + 61, "tap", 3);
    cut[64] = 'e';
    // The two cases with 0x0100 and 0x00FF need the counts read as 16 bits. By low bytes alone,
    // 256 slots with 255 used would look like 0 slots and be refused, and 255 slots with 256 used
    // would look like 0 used and pass.
    const headercase cases[] = {
        {"another writer", tapeheader("C64S tape file", 30, 1), 0, 30, 1, ""},
        {"either order", tapeheader("tape of C64 programs", 1, 1), 0, 1, 1, ""},
        {"no entry used", tapeheader("C64 tape image file", 30, 0), 0, 30, 0, ""},
        {"high bytes count", tapeheader("C64S tape file", 0x0100, 0x00FF), 0, 0x0100, 0x00FF, ""},
        {"text to the last byte", full, 0, 0x7878, 0x7878, ""},
        {"case matters", tapeheader("c64 TAPE", 30, 1), 1, 0, 0, "File is not a T64 archive: x.t64\n"},
        {"tape after NUL", tapeheader(std::string("C64\0tape", 8), 30, 1), 1, 0, 0,
         "File is not a T64 archive: x.t64\n"},
        {"tape past the header", cut, 1, 0, 0, "File is not a T64 archive: x.t64\n"},
        {"no slots", tapeheader("C64S tape file", 0, 0), 1, 0, 0, "Error in T64 archive header: x.t64\n"},
        {"more used than slots", tapeheader("C64S tape file", 30, 31), 1, 30, 31,
         "Error in T64 archive header: x.t64\n"},
        {"low byte alone is not the count", tapeheader("C64S tape file", 0x00FF, 0x0100), 1, 0x00FF,
         0x0100, "Error in T64 archive header: x.t64\n"},
    };
    for (const headercase& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned maximum = 0;
        unsigned used = 0;
        // Neither of the two results, so a call that never assigned it can't pass for one.
        int result = -1;
        std::string err = capturestderr(
            [&] { result = checkvalidheader(c.header.data(), &maximum, &used, "x.t64", printedmessages()); });
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.err, err);
        EXPECT_EQ(c.maximum, maximum);
        EXPECT_EQ(c.used, used);
    }
}

// An entry name: the bytes given, then blanks up to 16 (or the fill given).
bytes entryname(const std::string& name, unsigned char fill = 0x20)
{
    // resize works both ways: a short name is filled up to 16 bytes, and a longer one would be cut
    // there without notice.
    bytes e(name.begin(), name.end());
    e.resize(16, fill);
    return e;
}

TEST(Entry2program, MapsPetsciiNamesToProgramNames)
{
    struct namecase {
        bytes entry;
        const char* program;
    };
    // Trailing blanks and shifted blanks (0xA0) go, in any mixture, while those inside or in front
    // become '_'. A NUL ends the name. Codes are brought down to the capitals' range: 0xC8 gives
    // 'H' (0x48), 0x60 gives '@' (0x40), 0xE1 gives 'A' (0x41). Control codes become '_'. The
    // literal "\x1B" "B" is split because the hex escape would otherwise take the B as a further
    // digit.
    const namecase cases[] = {
        {entryname("MY\xA0GAME", 0xA0), "MY_GAME.prg"},
        {entryname(""), ".prg"},
        {entryname("", 0xA0), ".prg"},
        {entryname("HELLO\0WORLD"s), "HELLO.prg"},
        {entryname("\0ABCDEFGHIJKLMNO"s), ".prg"},
        {entryname("\xC8\xC9 \xA0 \xA0"), "HI.prg"},
        {entryname(" A B"), "_A_B.prg"},
        {entryname("`\x7F\xE1\xFF\xDB/1"), "@_A_[/1.prg"},
        {entryname("ABCDEFGHIJKLMNOP"), "ABCDEFGHIJKLMNOP.prg"},
        {entryname("A\x0A\x80\x8D\x1B" "B"), "A____B.prg"},
    };
    for (const namecase& c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_EQ(16u, c.entry.size());
        // The longest result: 16 characters of the name, four of ".prg" and the closing NUL.
        char program[21];
        entry2program(c.entry.data(), program);
        EXPECT_STREQ(c.program, program);
    }
}

TEST(Entry2program, EveryByteGivesOnePrintableLineWithinTwentyOneBytes)
{
    // An entry of one byte repeated puts that byte at the start, inside and at the end of the name
    // at once. For a blank or a NUL nothing but ".prg" is left, hence the lower bound of 4 below.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        bytes entry(16, static_cast<unsigned char>(b));
        // Larger than the 21 bytes the function may use, and filled with 0x55, so that a write
        // past the limit is seen in the bytes from 21 on instead of damaging the stack.
        char program[32];
        std::memset(program, 0x55, sizeof program);
        entry2program(entry.data(), program);
        std::string name = program;
        // An ASSERT, since a name shorter than 4 would make the position for substr below wrap
        // round, and substr would throw.
        ASSERT_LE(4u, name.size());
        EXPECT_LE(name.size(), 20u);
        EXPECT_EQ(".prg", name.substr(name.size() - 4));
        // The blank is left out on purpose, as it must have become '_'. Bytes from 0x80 up fail
        // whether char is signed (they are negative) or not (they are above 0x7F).
        for (char c : name) EXPECT_TRUE(c > 0x20 && c < 0x7F) << static_cast<int>(c);
        for (std::size_t i = 21; i < sizeof program; ++i) EXPECT_EQ(0x55, program[i]);
    }
}

TEST(Section2entry, MapsSectionNamesToPetsciiEntryNames)
{
    struct sectioncase {
        const char* section;
        const char* entry;
    };
    // The name ends at the first ".prg", in lower case only: "a.prg.bak" gives A, but "MYPROG.PRG"
    // is kept whole. '_' becomes a blank, and 0x60 to 0x7F drop by 0x20, so '{' (0x7B) gives '['
    // (0x5B) and 0x7F gives the '_' code. From 0xE0 up they drop by 0x20 too, while 0x80 and 0xA0
    // stay.
    const sectioncase cases[] = {
        {"MY_PROG.prg", "MY PROG         "},
        {"my_prog.prg", "MY PROG         "},
        {"a.prg.bak", "A               "},
        {"MYPROG.PRG", "MYPROG.PRG      "},
        {"x.prg.prg", "X               "},
        {".prg", "                "},
        {"", "                "},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
        {"abcdefghijklmnop.prg", "ABCDEFGHIJKLMNOP"},
        {"`{|}~\x7F", "@[\\]^_          "},
        {"\xE0\xFF\xA0\x80\x40", "\xC0\xDF\xA0\x80\x40           "},
    };
    for (const sectioncase& c : cases) {
        SCOPED_TRACE(c.section);
        // One byte more than an entry name. The 0x55 in the last shows that a name of 16
        // characters or more gets no closing NUL, which in an archive would fall on the byte after
        // the name.
        unsigned char entry[17];
        entry[16] = 0x55;
        cbmname(c.section, entry, 0x20);
        EXPECT_EQ(text(c.entry), bytes(entry, entry + 16));
        EXPECT_EQ(0x55, entry[16]);
    }
}

TEST(Section2entry, ProgramNamesComeBackFromTheirEntries)
{
    // These names survive both mappings because they hold capitals, and '_' where the entry has a
    // blank. Lower case would not come back: "my_prog.prg" returns as "MY_PROG.prg". The last name
    // fills all 16 bytes, so no blank marks its end.
    for (const char* name : {"MY_PROG.prg", "A.prg", "X1@[.prg", "ABCDEFGHIJKLMNOP.prg"}) {
        SCOPED_TRACE(name);
        unsigned char entry[16];
        char program[21];
        cbmname(name, entry, 0x20);
        entry2program(entry, program);
        EXPECT_STREQ(name, program);
    }
}

// ---- Listing archives, as a user runs it.

struct archivefile {
    std::string name;
    bytes content;
};

runresult listarchives(const std::vector<archivefile>& files, const std::vector<std::string>& names)
{
    // The program runs inside the scratch directory and gets bare names, so the messages can be
    // compared with fixed text. The result holds its own strings and outlives the directory.
    scratchdir dir;
    for (const archivefile& f : files) writebytes(dir.file(f.name), f.content);
    std::vector<std::string> args = {opt("-i"), opt("-t")};
    args.insert(args.end(), names.begin(), names.end());
    return runmorvane(dir.path, args);
}

runresult listarchive(const bytes& content) { return listarchives({{"a.t64", content}}, {"a.t64"}); }

// Some tape tools write an archive of one program with a used count of 0:
// its first slot tells, and the header's fault is named. An archive whose
// first slot is free lists nothing, and a run that lists nothing fails.
TEST(T642txt, ArchiveWithNoUsedEntryListsItsFirstSlot)
{
    // With 30 slots the data begins at 64 + 30 * 32 = 1024, the offset given here and in the other
    // archives of 30 slots. The end address 0x0809 is one past the last byte.
    runresult r = listarchive(tape("C64S tape file", 30, 0, {tapeslot(1, 0x0801, 0x0809, 1024, "ONE")}, print10));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(listedsection("ONE.prg", print10listing), r.out);
    EXPECT_EQ("Processing: a.t64\n* T64 archive header counts 0 entries, its first slot holds one: a.t64\n"
              "Converting: ONE.prg\n",
              r.err);
    // The same header, but the program sits in slot 1. With a used count of 0 only slot 0 is
    // looked at, and as that is free, the fault of the header isn't named either.
    r = listarchive(
        tape("C64S tape file", 30, 0, {tapeslot(0, 0, 0, 0, ""), tapeslot(1, 0x0801, 0x0809, 1024, "TWO")}, print10));
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Processing: a.t64\n", r.err);
}

TEST(T642txt, ListsTypeOneEntriesOfTheUsedSlotsInSlotOrder)
{
    // Slot 1 is free, slot 2 holds another kind of entry, slot 4 lies beyond used.
    bytes data = joined(print10, goto20);
    // Filled up with shifted blanks instead of blanks; the listing must drop those at the end and
    // turn the one inside into '_'.
    bytes mygame = entryname("MY\xA0GAME", 0xA0);
    // HIDDEN is a sound entry with sound data, so nothing but the used count of 4 keeps it out.
    // MY_GAME's data follows the 8 bytes of print10, at 1024 + 8 = 1032.
    bytes file = tape("C64S tape image file", 30, 4,
                      {tapeslot(1, 0x0801, 0x0809, 1024, "ONE"), tapeslot(0, 0x0801, 0x0809, 1024, "FREE"),
                       tapeslot(3, 0x0801, 0x0809, 1024, "SNAP"),
                       tapeslot(1, 0x0401, 0x0409, 1032, std::string(mygame.begin(), mygame.end())),
                       tapeslot(1, 0x0801, 0x0809, 1024, "HIDDEN")},
                      data);
    runresult r = listarchive(file);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Processing: a.t64\nConverting: ONE.prg\nConverting: MY_GAME.prg\n", r.err);
    EXPECT_EQ(listedsection("ONE.prg", print10listing) + listedsection("MY_GAME.prg", goto20listing, 0x0401), r.out);
}

TEST(T642txt, ProgramBehindAFreeFirstSlotIsNotListed)
{
    // The used count bounds the slots looked at and isn't a number of programs to find: with 1
    // used, the search ends after the free slot 0. The header counts an entry, so no message tells
    // of a fault.
    runresult r = listarchive(tape("C64S tape file", 30, 1,
                                   {tapeslot(0, 0, 0, 0, ""), tapeslot(1, 0x0801, 0x0809, 1024, "ONE")}, print10));
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Processing: a.t64\n", r.err);
}

TEST(T642txt, BadArchivesEndTheRunBeforeLaterArguments)
{
    // present tells a file that isn't there from one that is there and empty; the two give
    // different messages.
    struct badcase {
        const char* what;
        bool present;
        bytes content;
        const char* err;
    };
    // Serves as b.t64, the argument after the bad one. It would list by itself, so the empty
    // output below shows that the run ended before it.
    bytes valid = tape("C64S tape file", 30, 1, {tapeslot(1, 0x0801, 0x0809, 1024, "ONE")}, print10);
    const badcase cases[] = {
        {"missing", false, {}, "Unable to open input file: a.t64\n"},
        {"empty", true, {}, "File is not a T64 archive: a.t64\n"},
        {"short header", true, bytes(valid.begin(), valid.begin() + 63), "File is not a T64 archive: a.t64\n"},
        {"wrong case", true, tape("c64 TAPE", 30, 0, {}), "File is not a T64 archive: a.t64\n"},
        {"no slots", true, tape("C64S tape file", 0, 0, {}), "Error in T64 archive header: a.t64\n"},
        {"used above maximum", true, tape("C64S tape file", 30, 31, {}),
         "Error in T64 archive header: a.t64\n"},
    };
    for (const badcase& c : cases) {
        SCOPED_TRACE(c.what);
        // b.t64 is there in each case, so its missing "Processing" line can't come from a missing
        // file.
        std::vector<archivefile> files = {{"b.t64", valid}};
        if (c.present) files.push_back({"a.t64", c.content});
        runresult r = listarchives(files, {"a.t64", "b.t64"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string("Processing: a.t64\n") + c.err, r.err);
        EXPECT_EQ("", r.out);
    }
}

TEST(T642txt, ArchivesAreListedInCommandLineOrder)
{
    bytes one = tape("C64S tape file", 30, 1, {tapeslot(1, 0x0801, 0x0809, 1024, "ONE")}, print10);
    bytes two = tape("C64S tape file", 30, 1, {tapeslot(1, 0x0401, 0x0409, 1024, "TWO")}, goto20);
    // The archives are written as a, b and named as b, a, so an order taken from the names or from
    // the directory would fail.
    runresult r = listarchives({{"a.t64", one}, {"b.t64", two}}, {"b.t64", "a.t64"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Processing: b.t64\nConverting: TWO.prg\nProcessing: a.t64\nConverting: ONE.prg\n", r.err);
    EXPECT_EQ(listedsection("TWO.prg", goto20listing, 0x0401) + listedsection("ONE.prg", print10listing), r.out);
}

TEST(T642txt, SlotsTheFileDoesNotHoldEndTheListing)
{
    // Thirty slots used, but the file ends with the first program's data,
    // which is where slot 1 would begin.
    bytes file = joined(tapeheader("C64S tape file", 30, 30), tapeslot(1, 0x0801, 0x0809, 96, "ONE"));
    // The file is now 64 + 32 + 8 = 104 bytes long, while slot 1 would need bytes 96 to 127. The
    // listing stops there with status 0 and no message, although 29 more slots are counted as
    // used.
    file = joined(file, print10);
    runresult r = listarchive(file);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Processing: a.t64\nConverting: ONE.prg\n", r.err);
    EXPECT_EQ(listedsection("ONE.prg", print10listing), r.out);
}

TEST(T642txt, DataOutsideTheFileListsAsABrokenProgram)
{
    // Behind the last used slot lie the bytes of a program: an offset that
    // left the stream where it was would list them.
    bytes stray = print10;
    // Filled up to 32 bytes, the size of a slot, so that it can stand in the directory as slot 2,
    // right where the stream is after slot 1 has been read.
    stray.resize(32, 0);
    // The file ends at 1024 + 8 = 1032, so 1040 is just past it. 0x7FFFFFFF and 0x80000000 lie on
    // either side of the sign bit of a 32-bit offset, and 0xFFFFFFFF would be -1 if it were taken
    // as signed.
    for (unsigned long offset : {1040ul, 100000ul, 0x7FFFFFFFul, 0x80000000ul, 0xFFFFFFFFul}) {
        SCOPED_TRACE(offset);
        bytes file = tape("C64S tape file", 30, 2,
                          {tapeslot(1, 0x0801, 0x0809, 1024, "ONE"), tapeslot(1, 0x0801, 0x0809, offset, "LOST"),
                           stray},
                          print10);
        runresult r = listarchive(file);
        // A broken program doesn't fail the run: its section is still written, with a REM line in
        // place of the program, and the fault is told on standard error.
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("Processing: a.t64\nConverting: ONE.prg\nConverting: LOST.prg\n"
                  "Invalid BASIC file: LOST.prg\n",
                  r.err);
        EXPECT_EQ(listedsection("ONE.prg", print10listing)
                      + listedsection("LOST.prg", "63999 REM \"Invalid BASIC input LOST.prg\n"),
                  r.out);
    }
}

TEST(T642txt, EntryWithAnUnknownStartIsSkipped)
{
    // The entry is refused for its start address 0x1001 (4097) before its data matters, which is
    // why it may share offset 1024 with ONE. "Converting" is printed first, but no section
    // follows, and the next slot is still listed.
    bytes file = tape("C64S tape file", 30, 2,
                      {tapeslot(1, 0x1001, 0x1009, 1024, "VIC"), tapeslot(1, 0x0801, 0x0809, 1024, "ONE")}, print10);
    runresult r = listarchive(file);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Processing: a.t64\nConverting: VIC.prg\nInvalid BASIC start address: 1001 (4097)\n"
              "Converting: ONE.prg\n",
              r.err);
    EXPECT_EQ(listedsection("ONE.prg", print10listing), r.out);
}

// ---- Real archives.

std::vector<std::string> splitlines(const std::string& s)
{
    // The line ends are dropped. A last line without one still counts, and an empty text gives no
    // lines.
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of the section headed "start tok64 <name>", frame excluded.
std::vector<std::string> sectionlines(const std::string& listing, const std::string& name)
{
    std::vector<std::string> lines = splitlines(listing);
    // The whole line must match, so a name that merely begins with the one wanted isn't taken.
    // Where a name occurs twice, the first section is found.
    auto start = std::find(lines.begin(), lines.end(), "start tok64 " + name);
    // A line that names the missing section, since an empty result would look like a section that
    // is there and has no lines.
    if (start == lines.end()) return {"(no section " + name + ")"};
    // Searched from the start line on, so the stop line of an earlier section can't be taken.
    // Without a stop line the section runs to the end of the listing.
    auto stop = std::find(start, lines.end(), "stop tok64");
    return std::vector<std::string>(start + 1, stop);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, which returns the whole path.
std::string basename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Runs the program on one corpus file, named without its directory, so that
// no argument begins with a slash (an option in the OS/2 flavour).
runresult runincorpus(const std::string& path, std::vector<std::string> args)
{
    // args is a copy, so the caller's list stays as it was. The file goes last, behind the
    // options; path must hold a slash for the directory below to be split off.
    args.push_back(basename(path));
    return runmorvane(path.substr(0, path.rfind('/')), args);
}

TEST(T642txt, RealArchivesListCompletely)
{
    std::vector<std::string> archives = corpusfiles("t64");
    if (archives.empty()) GTEST_SKIP() << "no corpus";
    for (const std::string& path : archives) {
        SCOPED_TRACE(path);
        bytes file = readbytes(path);
        // Makes the reads of bytes 36 and 37 below valid; without a whole header there is nothing
        // to compare.
        ASSERT_LE(64u, file.size());
        // The used count is stored low byte first: bytes 0x2C and 0x01 give 0x012C, 300.
        unsigned used = file[36] | file[37] << 8;
        int programs = 0;
        // Counts the entries independently of the program, and in the same bounds: a slot must be
        // below used and lie wholly in the file. Slot 0 needs 64 + 32 = 96 bytes. The first byte
        // of a slot is its type, and 1 is the type that is listed.
        for (unsigned i = 0; i < used && 64 + 32 * (i + 1) <= file.size(); ++i)
            if (file[64 + 32 * i] == 1) ++programs;
        runresult r = runincorpus(path, {opt("-i"), opt("-t")});
        EXPECT_EQ(0, r.status);
        std::vector<std::string> messages = splitlines(r.err);
        int converting = 0;
        int refused = 0;
        for (const std::string& m : messages) {
            // rfind with position 0 looks at the start of the text only, which makes it a test for
            // a prefix. A message that is neither of these two must be the "Processing" line, so a
            // program reported as broken fails the test.
            if (m.rfind("Converting: ", 0) == 0) ++converting;
            else if (m.rfind("Invalid BASIC start address: ", 0) == 0) ++refused;
            else EXPECT_EQ("Processing: " + basename(path), m);
        }
        EXPECT_EQ(programs, converting);
        std::vector<std::string> lines = splitlines(r.out);
        // Each section written holds this line once. An entry with an unknown start address has
        // its "Converting" message but no section, so those are taken off.
        EXPECT_EQ(converting - refused, std::count(lines.begin(), lines.end(), "(morvane 1.0)"));
        EXPECT_EQ(0, std::count(lines.begin(), lines.end(), "63999 REM \"Invalid BASIC input"));
    }
}

// The corpus also holds programs taken out of its archives; each must list
// as the archive's entry lists.
TEST(T642txt, RealEntriesListAsTheProgramsTakenOutOfThem)
{
    std::string root = corpusdir();
    if (root.empty()) GTEST_SKIP() << "no corpus";
    std::map<std::string, std::string> archives;                   // source path -> file
    std::vector<std::pair<std::string, std::string>> extracted;  // file, source path
    // The first column is the file's path in the corpus, the third the place it came from.
    // Archives are looked up by that place, so a program can be matched with the archive it was
    // taken from.
    for (const std::string& row : splitlines(readtext(root + "/MANIFEST.tsv"))) {
        std::vector<std::string> columns;
        std::istringstream in(row);
        for (std::string column; std::getline(in, column, '\t');) columns.push_back(column);
        // Rows too short to have a source, an empty line among them, are passed over; without this
        // the third column would be read past the end.
        if (columns.size() < 3) continue;
        if (columns[0].rfind("t64/", 0) == 0) archives[columns[2]] = columns[0];
        else if (columns[2].find(".T64:") != std::string::npos) extracted.push_back({columns[0], columns[2]});
    }
    int compared = 0;
    for (const auto& [file, source] : extracted) {
        SCOPED_TRACE(file);
        // The position of the colon: in "X.T64:demo.prg" the text is found at 1, and 1 + 4 = 5.
        // What stands before the colon is the archive's source path, what stands behind it the
        // program's name.
        std::size_t colon = source.find(".T64:") + 4;
        auto archive = archives.find(source.substr(0, colon));
        // The manifest may name programs whose archive isn't in the corpus; they are skipped and
        // not counted as compared.
        if (archive == archives.end()) continue;
        // The extracting tool wrote the entry name in lower case, blanks kept.
        std::string name = source.substr(colon + 1);
        std::string stem = name.substr(0, name.size() - 4);
        // Brings the name into the form the listing gives it: "my game" becomes "MY_GAME". The
        // cast to unsigned char is needed because toupper is undefined for the negative values a
        // signed char can have.
        for (char& c : stem) c = c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        runresult fromarchive = runincorpus(root + "/" + archive->second, {opt("-i"), opt("-t")});
        runresult fromfile = runincorpus(root + "/" + file, {opt("-i")});
        // The sections are headed by different names, so only the lines between the frames are
        // compared.
        EXPECT_EQ(sectionlines(fromfile.out, basename(file)), sectionlines(fromarchive.out, stem + ".prg"));
        ++compared;
    }
    // Without this the test would pass on a manifest in which no program finds its archive.
    EXPECT_LT(0, compared);
}

// ---- Writing the output archive. The archive's name is fixed, so each test
// works in a scratch directory of its own.

class OutputArchive : public testing::Test {
protected:
    // The old directory is saved before the change, and beginrun comes after it, since it must see
    // the scratch directory as the current one.
    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
        saved = cwd;
        ASSERT_EQ(0, chdir(dir.path.c_str()));
        beginrun(nullptr, 0);  // the current directory is this one now
    }
    // Runs before the members are destroyed, so the process has left the scratch directory by the
    // time dir removes it.
    void TearDown() override { ASSERT_EQ(0, chdir(saved.c_str())); }
    // Reads by the full path, so it works wherever the current directory is.
    bytes archive() const { return readbytes(dir.file(archivename)); }
    void setarchive(const bytes& content) const { writebytes(dir.file(archivename), content); }
    scratchdir dir;
    std::string saved;
};
using OutputArchiveDeathTest = OutputArchive;

// address is an int and may exceed 16 bits, as one test needs; data is the program without the two
// address bytes that a program file has in front.
struct program {
    const char* section;
    int address;
    bytes data;
};

// "morvane.t64" open for appending, as output mode opens it.
struct openarchive {
    openarchive()
    {
        // Qualified because inside this struct the bare name means the struct itself. No result is
        // looked at: a failure to open ends the process in there, which is why append({}) alone
        // can be expected to exit with status 1.
        morvane::openarchive(&file, &writer, messages);
        // The sink is made from the address of writer, so this object must stay where it is; hence
        // the deleted copies.
        sink = t64sink(&writer);
    }
    ~openarchive() { close(file.fd); }
    openarchive(const openarchive&) = delete;
    openarchive& operator=(const openarchive&) = delete;
    // What output mode does around the tokenizer for one program, the run
    // ended where the archive ends it.
    outcome add(const char* section, int address, const bytes& data)
    {
        // std::exit doesn't unwind the stack, so the destructor isn't run and the file is left
        // exactly as the sink had written it, which the tests then read.
        if (sink.begin(sink.context, section, address) == outcome::failed) std::exit(1);
        sink.write(sink.context, data.data(), data.size());
        // complete takes the address of the last byte, not the one after it: 0x0801 + 8 - 1 =
        // 0x0808. The outcome of write isn't looked at, as a failed write has to show up here.
        outcome result = sink.complete(sink.context, address + static_cast<int>(data.size()) - 1);
        if (result == outcome::failed) std::exit(1);
        return result;
    }
    messagesink messages = printedmessages();
    descriptorfile file;
    t64writer writer;
    programsink sink;
};

// What output mode does for several sections of one listing.
void append(const std::vector<program>& programs)
{
    // One archive stays open for all the programs given, as in one run; two calls of append stand
    // for two runs. With an empty list the archive is just opened, which creates it when it is
    // missing.
    openarchive archive;
    for (const program& p : programs) EXPECT_EQ(outcome::done, archive.add(p.section, p.address, p.data));
}

// The text has 31 characters and 0x1A is the 32nd byte. The length given keeps the literal's
// closing NUL out.
const std::string newsignature("C64 tape image file morvane 1.0\x1A", 32);

bytes newheader(unsigned used)
{
    bytes h = text(newsignature);
    // Bytes 32 to 39 of the header: the maximum of 30 slots is at 34 and 35, low byte first, and
    // the used count at 36 and 37 is set below. With the 24 characters that follow, the header
    // comes to 32 + 8 + 24 = 64 bytes.
    bytes rest = {0x00, 0x01, 30, 0, 0, 0, 0, 0};
    h = joined(h, rest);
    h = joined(h, text("CREATED BY MORVANE      "));
    setfield(h, 36, used, 2);
    return h;
}

TEST_F(OutputArchive, NewArchiveIsTheFixedHeaderAndThirtyFreeSlots)
{
    append({});
    bytes expected = newheader(0);
    // The 30 free slots are all zeros and are written at once: 64 + 30 * 32 = 1024. Later programs
    // can then go behind the directory without moving anything.
    expected.resize(1024, 0);
    EXPECT_EQ(expected, archive());
}

TEST_F(OutputArchive, FirstProgramTakesSlotZeroWithItsDataAt1024)
{
    {
        openarchive a;
        // Goes through the sink step by step, not through add, to see the writer between the
        // steps: begin has already settled where the data goes, and after complete the used count
        // has gone up.
        ASSERT_EQ(outcome::done, a.sink.begin(a.sink.context, "demo.prg", 0x0801));
        EXPECT_EQ(1024u, a.writer.at);
        a.sink.write(a.sink.context, print10.data(), print10.size());
        EXPECT_EQ(outcome::done, a.sink.complete(a.sink.context, 0x0808));
        EXPECT_EQ(1u, a.writer.used);
    }

    // End address 0x0809, the byte after the last: readers load end - start bytes.
    bytes expected = joined(newheader(1), tapeslot(1, 0x0801, 0x0809, 1024, "DEMO"));
    expected.resize(1024, 0);
    EXPECT_EQ(joined(expected, print10), archive());
}

TEST_F(OutputArchive, EntryKeepsTheLowSixteenBitsOfItsAddresses)
{
    struct addresscase {
        int address;
        int length;
        int start;
        int end;
    };
    // The end is the start plus the length, cut to 16 bits: 0xFFF0 + 20 = 0x10004 is stored as
    // 0x0004, and 70000 as 70000 - 65536 = 4464. An end below its start is therefore possible in
    // an entry.
    const addresscase cases[] = {
        {0x0801, 8, 0x0801, 0x0809}, {0x1C01, 4, 0x1C01, 0x1C05},
        {0xFFF0, 20, 0xFFF0, 0x0004}, {70000, 4, 70000 - 0x10000, 70004 - 0x10000},
    };
    bytes expected = newheader(4);
    bytes data;
    unsigned long offset = 1024;
    for (const addresscase& c : cases) {
        bytes d(static_cast<std::size_t>(c.length), 0);
        // Opens and closes the archive for each program, so the place for the data is found anew
        // each time: 1024, 1032, 1036 and 1056 for the lengths 8, 4, 20 and 4.
        append({{"P", c.address, d}});
        expected = joined(expected, tapeslot(1, c.start, c.end, offset, "P"));
        data = joined(data, d);
        offset += d.size();
    }
    expected.resize(1024, 0);
    EXPECT_EQ(joined(expected, data), archive());
}

TEST_F(OutputArchive, AppendingKeepsWhatWasThereAndTakesSlotUsed)
{
    append({{"demo.prg", 0x0801, print10}});
    // A second run with two programs: the first must find slot 1 and offset 1032 from the file,
    // the second goes on from the writer's own state to slot 2 and 1040.
    append({{"my_game.prg", 0x0401, goto20}, {"x.prg", 0x0801, print10}});
    bytes expected = joined(newheader(3), tapeslot(1, 0x0801, 0x0809, 1024, "DEMO"));
    expected = joined(expected, tapeslot(1, 0x0401, 0x0409, 1032, "MY GAME"));
    expected = joined(expected, tapeslot(1, 0x0801, 0x0809, 1040, "X"));
    expected.resize(1024, 0);
    expected = joined(joined(joined(expected, print10), goto20), print10);
    EXPECT_EQ(expected, archive());
}

// A run ended between an entry and its used count left the entry in slot
// used, its data the last bytes of the file: the next append completes it
// first. An entry there that is not such an append is refused (below).
TEST_F(OutputArchive, AnAppendEndedBeforeItsUsedCountIsCompleted)
{
    append({{"demo.prg", 0x0801, print10}, {"cut.prg", 0x0401, goto20}});
    bytes whole = archive();
    bytes cut = whole;
    // Sets the count back from 2 to 1, with CUT's entry in slot 1 and its data at 1032 to 1039
    // untouched: the state before the last step of an append.
    setfield(cut, t64used, 1, 2);
    setarchive(cut);
    append({{"x.prg", 0x0801, print10}});
    // CUT is taken over as it stands and X goes behind it, so the count moves from 1 to 3 in this
    // one run. The result is the same as if the run had not been cut.
    bytes expected = joined(newheader(3), tapeslot(1, 0x0801, 0x0809, 1024, "DEMO"));
    expected = joined(expected, tapeslot(1, 0x0401, 0x0409, 1032, "CUT"));
    expected = joined(expected, tapeslot(1, 0x0801, 0x0809, 1040, "X"));
    expected.resize(1024, 0);
    expected = joined(joined(joined(expected, print10), goto20), print10);
    EXPECT_EQ(expected, archive());
}

TEST_F(OutputArchiveDeathTest, OnlyAnAppendOfItsOwnKindIsCompleted)
{
    // spoil changes the interrupted archive in one point. Its lambdas capture nothing, so they
    // convert to plain function pointers.
    struct cutcase {
        const char* what;
        void (*spoil)(bytes&);
    };
    // The first case leaves one byte behind the data, so it no longer ends the file. The offset
    // 1025 falls among DEMO's bytes, 1024 to 1031. The third copies the entry into slot 2, which
    // must be free, and the last gives it type 3 instead of 1.
    const cutcase cases[] = {
        {"data short of the end", [](bytes& a) { a.push_back(0); }},
        {"data inside an older program's", [](bytes& a) { setfield(a, t64slot(1) + t64offset, 1025, 4); }},
        {"another entry behind it", [](bytes& a) { std::copy(a.begin() + t64slot(1), a.begin() + t64slot(2), a.begin() + t64slot(2)); }},
        {"an entry of another type", [](bytes& a) { a[t64slot(1) + t64entrytype] = 3; }},
    };
    for (const cutcase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new archive; the spoiled one of the case before would be refused by
        // the append that follows.
        std::remove(archivename);
        append({{"demo.prg", 0x0801, print10}, {"cut.prg", 0x0401, goto20}});
        bytes cut = archive();
        setfield(cut, t64used, 1, 2);
        c.spoil(cut);
        setarchive(cut);
        // The append runs in a child process, so its exit doesn't end the test, but it works on
        // the same file, which can be compared afterwards.
        EXPECT_EXIT(append({{"x.prg", 0x0801, print10}}), testing::ExitedWithCode(1),
                    "^Error in T64 archive header: morvane.t64\n$");
        EXPECT_EQ(cut, archive());
    }
}

TEST_F(OutputArchive, AnotherWritersArchiveChangesOnlyInTheNewSlotUsedCountAndData)
{
    // Slot 0 is free below used: it is never reused.
    bytes before = tape("C64S tape file", 30, 2,
                        {tapeslot(0, 0, 0, 0, ""), tapeslot(1, 0x0801, 0x0809, 1024, "ONE")}, print10);
    setarchive(before);
    append({{"two.prg", 0x0401, goto20}});
    bytes expected = before;
    // The used count goes from 2 to 3 and the entry into slot 2, at 64 + 2 * 32 = 128. The other
    // writer's signature and the free slot 0 stay.
    setfield(expected, 36, 3, 2);
    bytes two = tapeslot(1, 0x0401, 0x0409, 1032, "TWO");
    std::copy(two.begin(), two.end(), expected.begin() + 64 + 2 * 32);
    EXPECT_EQ(joined(expected, goto20), archive());
}

TEST_F(OutputArchive, DirectoryCutShortIsFilledOutBeforeTheData)
{
    // A header alone, 64 bytes, that promises 4 slots. The directory must reach 64 + 4 * 32 = 192
    // before data may follow, or later entries would be written over the first program.
    setarchive(tapeheader("C64S tape file", 4, 0));
    append({{"demo.prg", 0x0801, print10}});
    bytes expected = joined(tapeheader("C64S tape file", 4, 1), tapeslot(1, 0x0801, 0x0809, 192, "DEMO"));
    expected.resize(192, 0);
    EXPECT_EQ(joined(expected, print10), archive());
    runresult r = runmorvane(dir.path, {opt("-i"), opt("-t"), archivename});
    EXPECT_EQ(listedsection("DEMO.prg", print10listing), r.out);
}

TEST_F(OutputArchive, WidestDirectoryTakesProgramsAcrossTheUsedCountsHighByte)
{
    // Two appends take the count from 0xFEFF through 0xFF00 to 0xFF01, so the high byte has to
    // change with the first. The file is a header alone again, and the whole directory of 65535
    // slots must be filled out first.
    setarchive(tapeheader("C64S tape file", 0xFFFF, 0xFEFF));
    append({{"one.prg", 0x0801, print10}, {"two.prg", 0x0401, goto20}});
    bytes file = archive();
    unsigned long directoryend = 64 + 32ul * 0xFFFF;
    ASSERT_EQ(directoryend + 16, file.size());
    // The 0xFEFF slots counted as used are all zeros, that is free, yet ONE goes behind them into
    // slot 0xFEFF: the place comes from the count and not from a search for a free slot.
    bytes expected = joined(tapeheader("C64S tape file", 0xFFFF, 0xFF01), bytes(32ul * 0xFEFF, 0));
    expected = joined(expected, tapeslot(1, 0x0801, 0x0809, directoryend, "ONE"));
    expected = joined(expected, tapeslot(1, 0x0401, 0x0409, directoryend + 8, "TWO"));
    expected.resize(directoryend, 0);
    EXPECT_TRUE(joined(joined(expected, print10), goto20) == file);
    runresult r = runmorvane(dir.path, {opt("-i"), opt("-t"), archivename});
    EXPECT_EQ(listedsection("ONE.prg", print10listing) + listedsection("TWO.prg", goto20listing, 0x0401), r.out);
}

TEST_F(OutputArchive, WrittenProgramsListBack)
{
    append({{"demo.prg", 0x0801, print10}, {"my_game.prg", 0x0401, goto20}});
    runresult r = runmorvane(dir.path, {opt("-i"), opt("-t"), archivename});
    EXPECT_EQ(0, r.status);
    // The names have been through both mappings: "my_game.prg" is stored as "MY GAME" and listed
    // as "MY_GAME.prg".
    EXPECT_EQ("Processing: morvane.t64\nConverting: DEMO.prg\nConverting: MY_GAME.prg\n", r.err);
    EXPECT_EQ(listedsection("DEMO.prg", print10listing) + listedsection("MY_GAME.prg", goto20listing, 0x0401), r.out);
}

TEST_F(OutputArchiveDeathTest, FullArchiveIsLeftAsItWas)
{
    // With two slots the data begins at 64 + 2 * 32 = 128, and the second program at 128 + 8 =
    // 136. Used equals maximum, which is a valid header but leaves no slot to append to.
    bytes before = tape("C64S tape file", 2, 2,
                        {tapeslot(1, 0x0801, 0x0809, 128, "ONE"), tapeslot(1, 0x0801, 0x0809, 136, "TWO")},
                        joined(print10, print10));
    setarchive(before);
    EXPECT_EXIT(append({{"three.prg", 0x0801, print10}}), testing::ExitedWithCode(1),
                "^T64 archive full: morvane.t64\n$");
    EXPECT_EQ(before, archive());
}

TEST_F(OutputArchiveDeathTest, ProgramsBeforeAFullSlotStayComplete)
{
    // One slot, so data begins at 96. The first program fits and the second ends the run with the
    // archive still open; the entry, data and count of the first must be in the file by then and
    // can't wait for the close.
    setarchive(tapeheader("C64S tape file", 1, 0));
    EXPECT_EXIT(append({{"one.prg", 0x0801, print10}, {"two.prg", 0x0401, goto20}}),
                testing::ExitedWithCode(1), "^T64 archive full: morvane.t64\n$");
    bytes expected = joined(tapeheader("C64S tape file", 1, 1), tapeslot(1, 0x0801, 0x0809, 96, "ONE"));
    EXPECT_EQ(joined(expected, print10), archive());
}

TEST_F(OutputArchiveDeathTest, InvalidArchivesAreLeftAsTheyWere)
{
    struct invalidcase {
        const char* what;
        bytes content;
        const char* err;
    };
    bytes valid = tape("C64S tape file", 30, 1, {tapeslot(1, 0x0801, 0x0809, 1024, "ONE")}, print10);
    // An empty file that exists is refused and not treated as a new archive. In "entry beyond
    // used" the entry in slot 1 points to 1024, the data of ONE, so it isn't an interrupted
    // append. Ten bytes of a slot are refused, while a directory that ends after the bare header
    // is filled out. In the last case the data lies at 96 to 103, where slot 1 belongs.
    const invalidcase cases[] = {
        {"empty", {}, "^File is not a T64 archive: morvane.t64\n$"},
        {"short header", bytes(valid.begin(), valid.begin() + 63), "^File is not a T64 archive: morvane.t64\n$"},
        {"wrong case", tape("c64 TAPE", 30, 0, {}), "^File is not a T64 archive: morvane.t64\n$"},
        {"no slots", tape("C64S tape file", 0, 0, {}), "^Error in T64 archive header: morvane.t64\n$"},
        {"used above maximum", tape("C64S tape file", 30, 31, {}),
         "^Error in T64 archive header: morvane.t64\n$"},
        // Slot used, which the next program takes, already holds an entry.
        {"entry beyond used",
         tape("C64S tape file", 30, 1,
              {tapeslot(1, 0x0801, 0x0809, 1024, "ONE"), tapeslot(1, 0x0801, 0x0809, 1024, "TWO")}, print10),
         "^Error in T64 archive header: morvane.t64\n$"},
        {"slot cut by the end of the file", joined(tapeheader("C64S tape file", 30, 0), bytes(10, 0)),
         "^Error in T64 archive header: morvane.t64\n$"},
        // Data where later slots go.
        {"data inside the directory",
         joined(joined(tapeheader("C64S tape file", 30, 1), tapeslot(1, 0x0801, 0x0809, 96, "ONE")), print10),
         "^Error in T64 archive header: morvane.t64\n$"},
    };
    for (const invalidcase& c : cases) {
        SCOPED_TRACE(c.what);
        setarchive(c.content);
        EXPECT_EXIT(append({{"new.prg", 0x0801, print10}}), testing::ExitedWithCode(1), c.err);
        EXPECT_EQ(c.content, archive());
    }
}

TEST_F(OutputArchiveDeathTest, ArchiveThatCannotBeUpdatedIsNotReplaced)
{
    // A directory under the archive's name can't be opened for writing, not even by the superuser,
    // so this part holds for whoever runs the test.
    ASSERT_EQ(0, mkdir(archivename, 0755));
    EXPECT_EXIT(append({}), testing::ExitedWithCode(1), "^Unable to open output file morvane.t64\n$");
    // The word struct is needed, since the function stat has the same name.
    struct stat info;
    ASSERT_EQ(0, stat(archivename, &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Makes room for the regular file of the second part, which has the same name.
    ASSERT_EQ(0, rmdir(archivename));

    // The superuser may write anyway; for anyone else a read-only archive stays.
    bytes before = tape("C64S tape file", 30, 0, {});
    setarchive(before);
    ASSERT_EQ(0, chmod(archivename, 0444));
    if (geteuid() != 0) {
        EXPECT_EXIT(append({}), testing::ExitedWithCode(1), "^Unable to open output file morvane.t64\n$");
        EXPECT_EQ(before, archive());
    }
}

TEST_F(OutputArchiveDeathTest, MissingArchiveThatCannotBeCreatedEndsTheRun)
{
    // A directory removed while in use takes no new files, whoever asks.
    std::string gone = dir.file("gone");
    // Made, entered and removed in this order, so the current directory no longer has a place in
    // the file system; the child process inherits it. The message says "create", not "open",
    // because the archive is missing here.
    ASSERT_EQ(0, mkdir(gone.c_str(), 0755));
    ASSERT_EQ(0, chdir(gone.c_str()));
    ASSERT_EQ(0, rmdir(gone.c_str()));
    EXPECT_EXIT(append({}), testing::ExitedWithCode(1), "^Unable to create output file morvane.t64\n$");
}

TEST_F(OutputArchiveDeathTest, DataThatCannotBeWrittenEndsTheRun)
{
    // Just a probe, closed at once. The mode asks for reading and writing, as the test itself does
    // below, so a device that refuses either skips the test.
    std::FILE* full = std::fopen("/dev/full", "r+b");
    if (!full) GTEST_SKIP() << "no /dev/full";
    std::fclose(full);
    // The writer is put together by hand, with the header and counts that opening would have set,
    // because opening takes the fixed archive name and not a device. Writes to /dev/full fail for
    // lack of space. The results of begin and write are ignored, so complete has to report the
    // failure, and the message must come once.
    EXPECT_EXIT(
        {
            descriptorfile file;
            bindfile(&file, open("/dev/full", O_RDWR));
            t64writer a;
            a.file = &file.file;
            a.messages = printedmessages();
            bytes h = newheader(0);
            std::copy(h.begin(), h.end(), a.header);
            a.maximum = 30;
            a.used = 0;
            programsink sink = t64sink(&a);
            sink.begin(sink.context, "x.prg", 0x0801);
            sink.write(sink.context, print10.data(), print10.size());
            if (sink.complete(sink.context, 0x0808) == outcome::failed) std::exit(1);
        },
        testing::ExitedWithCode(1), "^Unable to write output file morvane.t64\n$");
}

// ---- An independent reader.

TEST_F(OutputArchive, IndependentReaderGetsTheSameProgramsBack)
{
    if (!installed("cbmconvert")) GTEST_SKIP() << "cbmconvert is not installed";
    // Makes the third program longer than 256 bytes: 2 + 2 + 250 + 1 = 255 for this line, 6 for
    // the next and 2 for the end give 263. A reader then needs both bytes of the end address to
    // get the length right.
    bytes longline(250, 0x41);
    const std::vector<program> programs = {
        {"first.prg", 0x0801, print10},
        {"my_game.prg", 0x0401, goto20},
        {"third.prg", 0x1C01, basicprogram(0x1C01, {{10, longline}, {20, {0x8F}}}, false)},
    };
    // Two runs, so the reader is also given an archive that was reopened and appended to.
    append({programs[0]});
    append({programs[1], programs[2]});

    scratchdir out;
    // The reader writes into its current directory, hence the cd. The archive is named by its full
    // path, which stays valid after that.
    std::string command = "cd '" + out.path + "' && cbmconvert -N -t '" + dir.file(archivename)
                          + "' >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str()));
    // The names as the reader writes them: in lower case, and with the blank of the entry "MY
    // GAME" kept, not as '_'.
    const char* const files[] = {"first.prg", "my game.prg", "third.prg"};
    for (std::size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(files[i]);
        // A program file begins with its start address, low byte first: 0x0801 gives 0x01, 0x08.
        // The archive keeps the address in the entry and not in the data, so the reader has to put
        // it in front.
        bytes expected = {static_cast<unsigned char>(programs[i].address & 0xFF),
                          static_cast<unsigned char>(programs[i].address >> 8)};
        EXPECT_EQ(joined(expected, programs[i].data), readbytes(out.file(files[i])));
    }
}

}  // namespace
