// Output mode, run as a user runs it: listings in a scratch directory, the
// program files it writes compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "rooms.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;
#include "support.h"

namespace {

// Runs the program on a listing in a directory of its own and keeps what it left there: exit
// status, messages and written files. The constructor does all the work, so a test only states a
// listing and then compares, and two objects never share a directory. Expected programs come
// mostly from linkedlines, given a load address and, for each line, its number, body and closing
// zero. Two tables, sections and autocases, hold the variations of one-section listings; the first
// goes through expectrun, the second through this struct.
struct converted {
    scratchdir dir;
    runresult result;
    converted(const std::string& listing, const std::vector<std::string>& options = {})
    {
        writetext(dir.file("list.txt"), listing);
        std::vector<std::string> args = {opt("-o")};
        // Options stand between -o and the file name and are passed exactly as given, so a caller
        // that wants a short option in the platform's form applies opt itself.
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("list.txt");
        result = runmorvane(dir.path, args);
    }
    bytes file(const std::string& name) const { return readbytes(dir.file(name)); }
};

TEST(Txt2bas, WritesOneProgramPerSectionInItsDialect)
{
    // Text outside a start and stop pair is passed over. 1025 is 0x0401, where PLOT is the token
    // 0xCE; the second section has no address line, so it loads at 0x0801 and DO is 0xEB.
    converted c("text before\n\nstart morvane 1025\nstart tok64 demo.prg\n10 PLOT\nstop tok64\n"
                "(morvane 1.0)\n\nstart tok64 game.prg\n10 DO\nstop tok64\n(morvane 1.0)\n");
    EXPECT_EQ(0, c.result.status);
    EXPECT_EQ("Processing: list.txt\nTokenizing: demo.prg\nTokenizing: game.prg\n", c.result.err);
    EXPECT_EQ(linkedlines(0x0401, {{0x0A, 0x00, 0xCE, 0x00}}), c.file("demo.prg"));
    EXPECT_EQ(linkedlines(0x0801, {{0x0A, 0x00, 0xEB, 0x00}}), c.file("game.prg"));
    // The first program once more in plain bytes, so that the links do not rest on linkedlines
    // alone: the line at 0x0401 takes 2 bytes of link, 2 of number, 1 token and 1 zero, hence the
    // link 0x0407, and two zeros end the program.
    EXPECT_EQ(bytes({0x01, 0x04, 0x07, 0x04, 0x0A, 0x00, 0xCE, 0x00, 0x00, 0x00}), c.file("demo.prg"));
}

TEST(Txt2bas, ListingWithoutSectionsWritesNothing)
{
    // The last line has no blank behind tok64 and opens no section. With the blank, an empty name
    // does open one, as the test of refused names shows.
    converted c("10 PRINT\nstop tok64\nstart tok64\n");
    EXPECT_EQ(0, c.result.status);
    EXPECT_EQ("Processing: list.txt\n", c.result.err);
    EXPECT_FALSE(exists(c.dir.file("10 PRINT")));
}

struct sectioncase {
    const char* what;
    std::string listing;
    std::vector<std::string> options;
    std::string name;
    bytes expected;
    std::string err;  // after the Tokenizing line
};

const bytes merge71 = {0x0A, 0x00, 0xFE, 0x37, 0x00};
const bytes merge70 = {0x0A, 0x00, 0x4D, 0x45, 0x52, 0x47, 0x45, 0x00};

const sectioncase sections[] = {
    {"start line in capitals keeps the name's case", "START TOK64 MyProg.prg\n10 PRINT\n", {},
     "MyProg.prg", linkedlines(0x0801, {{0x0A, 0x00, 0x99, 0x00}}), ""},
    {"tok128 without address line", "start tok128 x.prg\n10 MERGE\nstop tok128\n", {}, "x.prg",
     linkedlines(0x1C01, {merge71}), ""},
    {"tok128 with a forced 7.0", "start tok128 x.prg\n10 MERGE\nstop tok128\n", {"-7"}, "x.prg",
     linkedlines(0x1C01, {merge70}), ""},
    {"4909 becomes the C128 start", "start morvane 4909\nstart tok128 x.prg\n10 MERGE\n", {}, "x.prg",
     linkedlines(0x1C01, {merge71}), ""},
    {"unknown address", "start morvane 4096\nstart tok64 x.prg\n10 MERGE\n", {}, "x.prg",
     linkedlines(0x1000, {merge71}), "* Unrecognized start address of BASIC: 1000\n"},
    {"forced dialect silences the address", "start morvane 4096\nstart tok64 x.prg\n10 MERGE\n", {"-2"},
     "x.prg", linkedlines(0x1000, {merge70}), ""},
    {"address line without a number", "start morvane \nstart tok64 x.prg\n10 OFF\n", {}, "x.prg",
     linkedlines(0x0801, {{0x0A, 0x00, 0xCC, 0x00}}), ""},
    {"signed address", "start morvane +2049\nstart tok64 x.prg\n10 OFF\n", {}, "x.prg",
     linkedlines(0x0801, {{0x0A, 0x00, 0xCC, 0x00}}), ""},
    {"address above 65535 is cut", "start morvane 67585\nstart tok64 x.prg\n10 OFF\n", {}, "x.prg",
     linkedlines(0x0801, {{0x0A, 0x00, 0xFE, 0x24, 0x00}}), "* Unrecognized start address of BASIC: 10801\n"},
    {"tok64 without address line is read as 7.0", "start tok64 x.prg\n10 OFF\n", {}, "x.prg",
     linkedlines(0x0801, {{0x0A, 0x00, 0xFE, 0x24, 0x00}}), ""},
    {"forced 2.0", "start tok64 x.prg\n10 OFF\n", {"-2"}, "x.prg",
     linkedlines(0x0801, {{0x0A, 0x00, 0x4F, 0x46, 0x46, 0x00}}), ""},
    {"stop right after start", "start tok64 x.prg\nstop tok64\n", {}, "x.prg", {0x01, 0x08, 0x00, 0x00}, ""},
    {"empty line is a line of its own", "start tok64 x.prg\n\n10 END\nSTOP TOK\n", {}, "x.prg",
     linkedlines(0x0801, {{0x00, 0x00, 0x00}, {0x0A, 0x00, 0x80, 0x00}}), ""},
    {"carriage returns", "start tok64 x.prg\r\n10 PRINT A;\\\r\n    B\r\n20 END\r\nstop tok64\r\n", {},
     "x.prg", linkedlines(0x0801, {{0x0A, 0x00, 0x99, 0x20, 0x41, 0x3B, 0x42, 0x00}, {0x14, 0x00, 0x80, 0x00}}), ""},
    {"continuation line", "start tok64 x.prg\n10 PRINT A;\\\n    B\n20 END\n", {}, "x.prg",
     linkedlines(0x0801, {{0x0A, 0x00, 0x99, 0x20, 0x41, 0x3B, 0x42, 0x00}, {0x14, 0x00, 0x80, 0x00}}), ""},
    {"last line without its newline", "start tok64 x.prg\n10 END", {}, "x.prg",
     linkedlines(0x0801, {{0x0A, 0x00, 0x80, 0x00}}), ""},
    {"listing ends after a backslash", "start tok64 x.prg\n10 END\\\n", {}, "x.prg",
     linkedlines(0x0801, {{0x0A, 0x00, 0x80, 0x00}}), ""},
    {"a long line is read in pieces", "start tok64 x.prg\n10" + std::string(509, ' ') + "20" + std::string(82, ' ') + "PRINT\n",
     {}, "x.prg", linkedlines(0x0801, {{0x0A, 0x00, 0x00}, {0x14, 0x00, 0x99, 0x00}}),
     "* Line longer than 511 characters, split at line 10\n"},
    {"a line that fills the buffer has no empty line behind it",
     "start tok64 x.prg\n10" + std::string(509, ' ') + "\n20 END\n", {}, "x.prg",
     linkedlines(0x0801, {{0x0A, 0x00, 0x00}, {0x14, 0x00, 0x80, 0x00}}), ""},
    {"joined line too long", "start tok64 x.prg\n10" + std::string(497, ' ') + "\\\n" + std::string(20, 'A') + "\n20 END\n",
     {}, "x.prg", linkedlines(0x0801, {{0x0A, 0x00, 0x00}, {0x14, 0x00, 0x80, 0x00}}), "Line too long"},
};

TEST(Txt2bas, ReadsEachSectionByItsLines)
{
    for (const sectioncase& s : sections) {
        std::vector<std::string> args = {opt("-o")};
        // The rows hold short options only, so this table needs no skip where the option switch is
        // another character.
        for (const std::string& o : s.options) args.push_back(opt(o.c_str()));
        args.push_back("list.txt");
        // The address line's message comes while the header is read, before
        // the section begins; the rest while its lines are converted.
        std::string tokenizing = "Tokenizing: " + s.name + "\n";
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        bool header = s.err.rfind("* Unrecognized", 0) == 0;
        std::string err = "Processing: list.txt\n" + (header ? s.err + tokenizing : tokenizing + s.err);
        // The program is the one file written beside the listing.
        expectrun({s.what, {{"list.txt", s.listing}}, args, 0, "", err, {{"list.txt", s.listing}, {s.name, chars(s.expected)}}});
    }
}

// An address line governs only the start line that follows it.
TEST(Txt2bas, SectionStateStartsAfreshForEachSection)
{
    converted c("start morvane 1025\nstart tok64 a.prg\n10 PLOT\nstop tok64\nstart tok64 b.prg\n10 PLOT\n");
    EXPECT_EQ(linkedlines(0x0401, {{0x0A, 0x00, 0xCE, 0x00}}), c.file("a.prg"));
    // The second PLOT comes back as the letters 0x50 0x4C 0x4F 0x54 at 0x0801. Had the first
    // section's address lasted, it would be 0xCE at 0x0401 again.
    EXPECT_EQ(linkedlines(0x0801, {{0x0A, 0x00, 0x50, 0x4C, 0x4F, 0x54, 0x00}}), c.file("b.prg"));
}

// Needs no name or messages: every row writes x.prg and is expected to run without a complaint.
struct autocase {
    const char* what;
    std::string listing;
    std::vector<std::string> options;
    bytes expected;
};
// With --auto a section without address line is read as input mode lists
// it: tok64 as at 0801 (TFC3, where DO and KEY are letters), tok128 as 7.1.
const autocase autocases[] = {
    {"tok64 as at 0801", "start tok64 x.prg\n10 DO=5:KEY=1:OFF\n", {"--auto"},
     linkedlines(0x0801, {{0x0A, 0x00, 'D', 'O', 0xB2, '5', ':', 'K', 'E', 'Y', 0xB2, '1', ':', 0xCC, 0x00}})},
    {"tok64 without --auto", "start tok64 x.prg\n10 DO=5:KEY=1:OFF\n", {},
     linkedlines(0x0801, {{0x0A, 0x00, 0xEB, 0xB2, '5', ':', 0xF9, 0xB2, '1', ':', 0xFE, 0x24, 0x00}})},
    {"tok128 as 7.1", "start tok128 x.prg\n10 MERGE\n", {"--auto"}, linkedlines(0x1C01, {merge71})},
    {"an address line wins", "start morvane 16385\nstart tok64 x.prg\n10 MERGE\n", {"--auto"},
     linkedlines(0x4001, {merge70})},
    {"a forced dialect wins", "start tok64 x.prg\n10 OFF\n", {"--auto", "-2"},
     linkedlines(0x0801, {{0x0A, 0x00, 'O', 'F', 'F', 0x00}})},
    {"a forced dialect wins in a tok128 section", "start tok128 x.prg\n10 MERGE\n", {"-7", "--auto"},
     linkedlines(0x1C01, {merge70})},
};

TEST(Txt2bas, AutoReadsSectionsInTheDialectTheyWereListedIn)
{
    // The rows' options reach the program unconverted, so they work only where the switch is a
    // hyphen.
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const autocase& a : autocases) {
        SCOPED_TRACE(a.what);
        converted c(a.listing, a.options);
        EXPECT_EQ(0, c.result.status);
        EXPECT_EQ("Processing: list.txt\nTokenizing: x.prg\n", c.result.err);
        EXPECT_EQ(a.expected, c.file("x.prg"));
    }
}

TEST(Txt2bas, FaultyLinesEndTheProgramWithASummary)
{
    converted c("start tok64 x.prg\n10 PRINT~\n20 A|B~C\n30 END\nstop tok64\n");
    // Behind REM and its quote the letters are unshifted, 0x41 to 0x5A.
    bytes summary = {0xFF, 0xF9, 0x8F, 0x22};
    for (char ch : std::string("2 ERRORS IN TOKENIZATION")) summary.push_back(static_cast<unsigned char>(ch));
    summary.push_back(0);
    bytes file = c.file("x.prg");
    // Leaves room for the end marker behind the summary; without this stop the iterators below
    // could point in front of the file.
    ASSERT_GT(file.size(), summary.size() + 2);
    // Compares backwards from the two zeros of the end marker. The summary's link is left out,
    // since its value depends on the length of the lines before it.
    EXPECT_EQ(summary, bytes(file.end() - 2 - static_cast<long>(summary.size()), file.end() - 2));

    // The program reads back to its end marker.
    runresult back = runmorvane(c.dir.path, {opt("-i"), "x.prg"});
    EXPECT_EQ("Processing: x.prg\n", back.err);
    // Finding stop tok64 directly behind the summary shows that the listing did not break off with
    // an error line of its own.
    EXPECT_NE(std::string::npos, back.out.find("\n63999 REM\"2 errors in tokenization\nstop tok64\n"));
}

// Section names name files: none may lead outside the current directory,
// and one that cannot be opened costs only its own section.
TEST(Txt2bas, RefusesAndSkipsNamesThatCannotBeWritten)
{
    // A second real directory, so that the absolute name points to a place that exists.
    scratchdir outside;
    std::string escape = outside.file("x.prg");
    // The third name goes down one directory and up two, which ends one level above the start. The
    // empty name and the missing directory fail on opening instead, and ok.prg comes last to show
    // that the run went on.
    converted c("start tok64 " + escape + "\n10 END\nstop tok64\n"
                "start tok64 ../x.prg\n10 END\nstop tok64\n"
                "start tok64 sub/../../x.prg\n10 END\nstop tok64\n"
                "start tok64 \n10 END\nstop tok64\n"
                "start tok64 nodir/x.prg\n10 END\nstop tok64\n"
                "start tok64 ok.prg\n10 END\nstop tok64\n");
    // One section that fails is enough for status 1, even though ok.prg is written in full.
    EXPECT_EQ(1, c.result.status);
    EXPECT_EQ("Processing: list.txt\n"
              "Tokenizing: " + escape + "\nRefusing to write outside the current directory: " + escape + "\n"
              "Tokenizing: ../x.prg\nRefusing to write outside the current directory: ../x.prg\n"
              "Tokenizing: sub/../../x.prg\nRefusing to write outside the current directory: sub/../../x.prg\n"
              "Tokenizing: \nUnable to open output file: \n"
              "Tokenizing: nodir/x.prg\nUnable to open output file: nodir/x.prg\n"
              "Tokenizing: ok.prg\n",
              c.result.err);
    EXPECT_FALSE(exists(escape));
    EXPECT_EQ(linkedlines(0x0801, {{0x0A, 0x00, 0x80, 0x00}}), c.file("ok.prg"));
}

TEST(Txt2bas, UnreadableListingEndsTheRun)
{
    scratchdir dir;
    // The second name must not appear in the messages: unlike a bad section name, a listing that
    // cannot be read stops the run at once.
    runresult r = runmorvane(dir.path, {opt("-o"), "nosuch.txt", "other.txt"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Processing: nosuch.txt\nUnable to open input file: nosuch.txt\n", r.err);
}

// In T64 mode the entry's data is the program file less its load address.
TEST(Txt2bas, T64EntryHoldsTheProgramFileData)
{
    const std::string listing = "start morvane 1025\nstart tok64 demo.prg\n10 PLOT\n20 PRINT\"{clear}\"\nstop tok64\n";
    // The same listing is converted twice in separate directories, so the program file made here
    // cannot be taken for one written in T64 mode.
    converted files(listing);
    converted archive(listing, {opt("-t")});
    EXPECT_EQ(0, archive.result.status);
    EXPECT_EQ("Processing: list.txt\nTokenizing: demo.prg\n", archive.result.err);
    bytes prg = files.file("demo.prg");
    bytes t64 = archive.file("morvane.t64");
    // The data starts at 1024, behind the header and directory, and lacks the program file's 2
    // address bytes. The sizes must agree before the ranges below are cut.
    ASSERT_EQ(1024 + prg.size() - 2, t64.size());
    EXPECT_EQ(bytes(prg.begin() + 2, prg.end()), bytes(t64.begin() + 1024, t64.end()));
    // Byte 36 is the low byte of the archive's count of used entries.
    EXPECT_EQ(1, t64[36]);
    EXPECT_FALSE(exists(archive.dir.file("demo.prg")));
}

}  // namespace
