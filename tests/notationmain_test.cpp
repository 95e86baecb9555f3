// The notations on the command line, run as a user runs them: listings
// written and read in each, their sections, their checks, the option values,
// and the Unicode round trip over the corpus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rooms.h"
#include "platform.h"

using namespace morvane;
#include "support.h"

namespace {

// The whole file as stored on disk: load address 0801, link 0807, line number 10, the token 99 for
// PRINT, a zero ending the line, and a zero link as end marker. The link counts from the load
// address: 2 bytes of link, 2 of line number, 1 token and 1 zero make 6, so the next line would
// start at 0801 + 6 = 0807.
const bytes demo = {0x01, 0x08, 0x07, 0x08, 0x0A, 0x00, 0x99, 0x00, 0x00, 0x00};

// A scratch directory that already holds demo.prg. Commands run with that directory as their base,
// so tests can name files without a path.
struct fixture {
    scratchdir dir;
    fixture() { writebytes(dir.file("demo.prg"), demo); }
    runresult run(const std::vector<std::string>& args) { return runmorvane(dir.path, args); }
};

// One case of a listing read in output mode: the listing's text, the options,
// the program files it must write and what it prints.
struct readcase {
    const char* what;
    std::string listing;
    std::vector<std::string> options;
    // Name and full expected content, load address included. Only the files listed here are
    // compared; an extra file would go unnoticed.
    std::vector<std::pair<std::string, bytes>> files;
    // What follows the line "Processing: listing.txt", which the test puts in front itself.
    std::string err;
};

// U+FEFF in UTF-8. It must stay above readcases, whose initializers use it: objects in one source
// file are initialized in the order they are defined.
const std::string bom = "\xEF\xBB\xBF";

// The expected bytes show which dialect and character set were in force. DO is the token EB where
// BASIC 7.1 is read, but the plain letters 44 4F under BASIC 2.0. In a quoted string, 41 and C1
// tell the sets apart: "Aa" gives C1 41 in the text set, while under the unknown set pink both
// letters become 41. The header's path is dropped, so /some/where/hello.prg is written as
// hello.prg.
const readcase readcases[] = {
    {"petcat: a header names the program and its address; BASIC 2.0 at 0801",
     "\n\n;/some/where/hello.prg ==0801==\n   10 print\"{clr}hello\":off=1\n\n",
     {"--notation=petcat"},
     {{"hello.prg", basicprogram(0x0801, {{10, {0x99, 0x22, 0x93, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x22, 0x3A, 0x4F, 0x46, 0x46, 0xB2, 0x31}}})}},
     "Tokenizing: hello.prg\n"},
    {"petcat: without a header one program at 0801, named after the listing",
     "10 rem\n; a comment\n\n  \n20 end\n",
     {"--notation=petcat"},
     {{"listing.prg", basicprogram(0x0801, {{10, {0x8F}}, {20, {0x80}}})}},
     "Tokenizing: listing.prg\n"},
    {"petcat: several programs, 7.1 at 1C01, petcat's name for standard input",
     ";<stdin> ==0801==\n   10 do\n\n\n\n;b.prg ==1c01==\n   10 do\n",
     {"--notation=petcat"},
     {{"stdin.prg", basicprogram(0x0801, {{10, {0x44, 0x4F}}})},
      {"b.prg", basicprogram(0x1C01, {{10, {0xEB}}})}},
     "Tokenizing: stdin.prg\nTokenizing: b.prg\n"},
    {"petcat: an address of no dialect, and a dialect forced",
     ";x.prg ==1234==\n10 do\n",
     {"--notation=petcat", "-2"},
     {{"x.prg", basicprogram(0x1234, {{10, {0x44, 0x4F}}})}},
     "Tokenizing: x.prg\n"},
    {"petcat: the address alone", ";x.prg ==1234==\n10 do\n", {"--notation=petcat"},
     {{"x.prg", basicprogram(0x1234, {{10, {0xEB}}})}},
     "* Unrecognized start address of BASIC: 1234\nTokenizing: x.prg\n"},
    {"petcat: a byte order mark and CR LF line ends", bom + ";x.prg ==0801==\r\n   10 print\"A\\\"\r\n",
     {"--notation=petcat"},
     {{"x.prg", basicprogram(0x0801, {{10, {0x99, 0x22, 0xC1, 0x5C, 0x22}}})}},
     "Tokenizing: x.prg\n"},
    {"tok64: a byte order mark and CR LF line ends", bom + "start tok64 x.prg\r\n10 PRINT\r\nstop tok64\r\n", {"-2"},
     {{"x.prg", demo}}, "Tokenizing: x.prg\n"},
    {"unicode: a byte order mark and CR LF line ends, the graphics set",
     bom + "start tok64 x.prg\r\n10 PRINT\"A\xE2\x99\xA0\"\r\nstop tok64\r\n", {"-2", "--notation=unicode"},
     {{"x.prg", basicprogram(0x0801, {{10, {0x99, 0x22, 0x41, 0xC1, 0x22}}})}},
     "Tokenizing: x.prg\n"},
    {"unicode: the set a section names is the one it is read in",
     "start charset text\nstart tok64 x.prg\n10 PRINT\"Aa\"\nstop tok64\n", {"-2", "--notation=unicode", "--charset=graphics"},
     {{"x.prg", basicprogram(0x0801, {{10, {0x99, 0x22, 0xC1, 0x41, 0x22}}})}},
     "Tokenizing: x.prg\n"},
    {"unicode: --charset for a section that names none",
     "start tok64 x.prg\n10 PRINT\"Aa\"\nstop tok64\n", {"-2", "--notation=unicode", "--charset=text"},
     {{"x.prg", basicprogram(0x0801, {{10, {0x99, 0x22, 0xC1, 0x41, 0x22}}})}},
     "Tokenizing: x.prg\n"},
    {"unicode: a set of no name",
     "start charset pink\nstart tok64 x.prg\n10 PRINT\"Aa\"\nstop tok64\n", {"-2", "--notation=unicode"},
     {{"x.prg", basicprogram(0x0801, {{10, {0x99, 0x22, 0x41, 0x41, 0x22}}})}},
     "* Unrecognized character set: pink\nTokenizing: x.prg\n"},
    {"tok64: other tools' names, when asked",
     "start tok64 x.prg\n10 PRINT\"{CLR}{3 DOWN}\"\nstop tok64\n", {"-2", "--names=other"},
     {{"x.prg", basicprogram(0x0801, {{10, {0x99, 0x22, 0x93, 0x11, 0x11, 0x11, 0x22}}})}},
     "Tokenizing: x.prg\n"},
};

// Each case runs the program once in output mode and compares exit status, messages and written
// files. Even the cases that expect a warning, such as an unrecognized start address, must end
// with status 0.
TEST(MainNotation, ReadsListingsOfEachNotation)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const readcase& c : readcases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, since many of them write x.prg and a leftover from an
        // earlier case could hide a file that was not written.
        scratchdir dir;
        writetext(dir.file("listing.txt"), c.listing);
        std::vector<std::string> args = {"-o"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("listing.txt");
        runresult r = runmorvane(dir.path, args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("Processing: listing.txt\n" + c.err, r.err);
        // Compared as hex text so that a failure prints readable bytes; the file name is added
        // because a case may write several.
        for (const auto& [name, program] : c.files) EXPECT_EQ(hex(program), hex(readbytes(dir.file(name)))) << name;
    }
}

TEST(MainNotation, ListsInPetcatsLayout)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    fixture f;
    // The same program with two bytes behind its end marker, which have no place in a BASIC
    // listing.
    writebytes(f.dir.file("tail.prg"), joined(demo, {0x12, 0x34}));
    runresult r = f.run({"-i", "--notation=petcat", "demo.prg", "tail.prg"});
    EXPECT_EQ(0, r.status);
    // A program's text starts with two empty lines and ends with one, so three empty lines stand
    // between two programs. The line number is padded to five columns: 10 becomes three spaces and
    // two digits.
    EXPECT_EQ("\n\n;demo.prg ==0801==\n   10 print\n\n\n\n;tail.prg ==0801==\n   10 print\n\n", r.out);
    EXPECT_EQ("Processing: demo.prg\nProcessing: tail.prg\n", r.err);
    // An exact listing is the same text; it tells what no listing holds.
    r = f.run({"-i", "--notation=petcat", "--exact", "tail.prg"});
    EXPECT_EQ("\n\n;tail.prg ==0801==\n   10 print\n\n", r.out);
    // The count in the message is that of the bytes added above, 2. Without --exact the same file
    // was listed with no such message.
    EXPECT_EQ("Processing: tail.prg\n* Listing of tail.prg is not exact: 2 bytes after the end marker\n", r.err);
    // --notation=tok64 is the default.
    EXPECT_EQ(f.run({"-i", "demo.prg"}).out, f.run({"-i", "--notation=tok64", "demo.prg"}).out);
}

TEST(MainNotation, ListsAnArchiveInPetcatNotationAndReadsItBack)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    writebytes(dir.file("games.t64"), readbytes(datafile("games.t64")));
    runresult listed = runmorvane(dir.path, {"-i", "-t", "--notation=petcat", "-d", "games.bas", "games.t64"});
    EXPECT_EQ(0, listed.status);
    std::string listing = readtext(dir.file("games.bas"));
    // Position 0, so nothing may precede the first program's header.
    EXPECT_EQ(0u, listing.find("\n\n;LOADER.prg ==0801==\n"));
    EXPECT_NE(std::string::npos, listing.find("\n\n\n\n;HISCORE.prg ==0801==\n"));
    // The second run gets a directory holding only the listing, so the archive compared below
    // cannot be the copied input.
    scratchdir made;
    writetext(made.file("games.bas"), listing);
    runresult back = runmorvane(made.path, {"-o", "-t", "--notation=petcat", "games.bas"});
    EXPECT_EQ(0, back.status);
    // The whole archive is compared, so directory data around the programs has to survive the
    // round trip as well as the programs.
    EXPECT_EQ(readbytes(datafile("games.t64")), readbytes(made.file(archivename)));
}

TEST(MainNotation, UnicodeListingRecordsItsCharacterSet)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    // The string bytes 48 C9 5C look different in the two sets: "hI£" in text, and "H", a rounded
    // corner (U+256E) and "£" in graphics. That makes a mix-up of the sets visible in the listings
    // below.
    const bytes program = basicprogram(0x0801, {{10, {0x99, 0x22, 0x48, 0xC9, 0x5C, 0x22}}});
    writebytes(dir.file("hi.prg"), program);
    runresult r = runmorvane(dir.path, {"-i", "--notation=unicode", "--charset=text", "hi.prg"});
    EXPECT_EQ("\nstart charset text\nstart tok64 hi.prg\n10 print\"hI\xC2\xA3\"\nstop tok64\n(morvane 1.0)\n", r.out);
    r = runmorvane(dir.path, {"-i", "--notation=unicode", "hi.prg"});
    EXPECT_EQ("\nstart charset graphics\nstart tok64 hi.prg\n10 PRINT\"H\xE2\x95\xAE\xC2\xA3\"\nstop tok64\n(morvane 1.0)\n",
              r.out);
    // All four pairings of the set the listing was made in and the set given when reading. The
    // program must come back the same even when the two disagree, because the set recorded in the
    // listing outranks the option.
    for (const char* charset : {"--charset=graphics", "--charset=text"}) {
        for (const char* set : {"graphics", "text"}) {
            scratchdir made;
            runresult listed = runmorvane(dir.path, {"-i", "--notation=unicode", std::string("--charset=") + set, "hi.prg"});
            writetext(made.file("hi.txt"), listed.out);
            EXPECT_EQ(0, runmorvane(made.path, {"-o", "-2", "--notation=unicode", charset, "hi.txt"}).status);
            EXPECT_EQ(program, readbytes(made.file("hi.prg"))) << set << " " << charset;
        }
    }
}

// One listing run through --check. Here err is the complete error output, with no "Processing"
// line in front, and a listing without problems gives status 0 and no message.
struct checkcase {
    const char* what;
    std::string listing;
    std::vector<std::string> options;
    int status;
    std::string err;
};

const checkcase checkcases[] = {
    {"petcat: a name it does not know, and petcat's name for the nearest",
     "10 print\"{whte}{CBM-Q}\"\n20 gosub 30\n", {"--notation=petcat"}, 1,
     "listing.bas:1: * Illegal special character: {whte} at line 10, did you mean {wht}?\n"
     "listing.bas:2: GOSUB refers to line 30, which is not in the program\n"},
    {"petcat: no program", "; nothing here\n\n", {"--notation=petcat"}, 1,
     "listing.bas:1: no program: the listing has no BASIC line\n"},
    {"petcat: a clean listing, whose lines need no stop line", "\n\n;a.prg ==0801==\n   10 goto10\n\n",
     {"--notation=petcat"}, 0, ""},
    {"petcat: a count written as petcat writes it", "10 print\"{3 dwn}\"\n", {"--notation=petcat"}, 1,
     "listing.bas:1: * Illegal special character: {3 dwn} at line 10, did you mean {3 down}?\n"},
    {"unicode: a character of neither set", "start tok64 a.prg\n10 PRINT\"\xE2\x98\xBA\"\nstop tok64\n",
     {"--notation=unicode", "-2"}, 1,
     "listing.bas:2: * Illegal character in input (quoted): \xE2\x98\xBA (U+263A) at line 10\n"},
    {"tok64: a name that tools read as different codes", "start tok64 a.prg\n10 PRINT\"{SHIFT-^}\"\nstop tok64\n",
     {"--names=other", "-2"}, 1,
     "listing.bas:2: * Ambiguous special character: {SHIFT-^} ({222} in petcat or {pi} as the key types it) at line 10\n"},
};

TEST(MainNotation, ChecksListingsOfEachNotation)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const checkcase& c : checkcases) {
        SCOPED_TRACE(c.what);
        scratchdir dir;
        writetext(dir.file("listing.bas"), c.listing);
        std::vector<std::string> args = {"-o", "--check"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("listing.bas");
        runresult r = runmorvane(dir.path, args);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.err, r.err);
    }
}

// A bad value has to stop the run before the input is touched: the message is the whole error
// output, without a "Processing" line, and nothing is listed although demo.prg exists.
TEST(MainNotation, RefusesValuesOfNoNotationSetOrNames)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    fixture f;
    const std::pair<std::string, std::string> refused[] = {
        {"--notation=tok128", "Unknown notation: tok128 (tok64, petcat or unicode)\n"},
        {"--charset=lower", "Unknown character set: lower (graphics or text)\n"},
        {"--names=all", "Unknown names: all (own or other)\n"},
    };
    for (const auto& [option, message] : refused) {
        runresult r = f.run({"-i", option, "demo.prg"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(message, r.err);
        EXPECT_EQ("", r.out);
    }
}

// The OS/2 flavour has no long options, and so none of the notations' options.
TEST(MainNotation, AreNoOptionsOfTheOs2Flavour)
{
    if (optionswitch == '-') GTEST_SKIP() << "for the OS/2 flavour";
    fixture f;
    runresult r = f.run({"/i", "--notation=petcat", "demo.prg"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
}

// -i --notation=unicode --exact then -o --notation=unicode brings every
// program of the corpus back byte for byte, in either set, but for what no
// listing holds (bytes behind the end marker, a broken chain of links),
// which the listing reports.
TEST(CorpusNotation, UnicodeExactListingsBringEveryProgramBack)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    std::vector<std::string> programs = corpusfiles("prg");
    if (programs.empty()) GTEST_SKIP() << "no corpus";
    for (const char* set : {"--charset=graphics", "--charset=text"}) {
        SCOPED_TRACE(set);
        scratchdir dir;
        std::vector<std::string> args = {"-i", "-a", "--exact", "--notation=unicode", set, "-d", dir.file("all.txt")};
        args.insert(args.end(), programs.begin(), programs.end());
        runresult listed = runmorvane(dir.path, args);
        // Status 0 is expected even when some programs are reported as not exact; those reports
        // are sorted out program by program below.
        EXPECT_EQ(0, listed.status);
        scratchdir made;
        // No --charset is given, so the text listing can come back right only through the set
        // recorded in it.
        runresult back = runmorvane(made.path, {"-o", "--quiet", "--notation=unicode", dir.file("all.txt")});
        EXPECT_EQ(0, back.status);
        // Counts the programs that came back complete, so that the test cannot pass with nearly
        // all of them reported as lost.
        int whole = 0;
        for (const std::string& path : programs) {
            std::string name = basename(path);
            SCOPED_TRACE(name);
            bytes original = readbytes(path);
            bytes again = readbytes(made.file(name));
            // Must match the program's own message word for word up to the reason; if the wording
            // changed, inexact programs would be taken for exact ones and fail the full
            // comparison.
            std::string lost = "* Listing of " + name + " is not exact: ";
            std::size_t at = listed.err.find(lost);
            if (at == std::string::npos) {
                EXPECT_EQ(original, again);
                ++whole;
                continue;
            }
            // The rest of the message up to its line end. For tail.prg the prefix has 36
            // characters and the line end lies 64 after its start, leaving 64 - 36 = 28: "2 bytes
            // after the end marker".
            std::string reason = listed.err.substr(at + lost.size(), listed.err.find('\n', at) - at - lost.size());
            // With a broken chain of links there is no end marker to measure from, so the bytes of
            // such a program are not compared.
            if (reason.find("no end marker") != std::string::npos) continue;
            // Only what follows the end marker is lost.
            EXPECT_NE(std::string::npos, reason.find(" bytes after the end marker")) << reason;
            // This has to be an ASSERT: if the new file were longer, the iterator below would run
            // past the end of the original.
            ASSERT_LE(again.size(), original.size());
            EXPECT_EQ(bytes(original.begin(), original.begin() + static_cast<long>(again.size())), again);
        }
        EXPECT_GT(whole, 250);
    }
}

}  // namespace
