// The web page's bindings, built for this machine: each run on memory must
// give what the program gives for the same file in a folder of its own, on
// the inputs that the corpus never holds (names that repeat or leave the
// folder, files of no kind, results left from the run before).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "bindings.h"
#include "tables.h"
#include "platform.h"

using namespace morvane;
#include "support.h"

namespace {

// A copy of what a run left in the module's buffers. It has to be a copy, since the next run
// resets those buffers and a larger result can move them.
struct webrun {
    int code;
    std::string text;
    std::string messages;
    std::map<std::string, bytes> files;
    int filecount;  // as the page offers them: a name twice would be two
};

// Called around the web call itself, as in results(webcheck(...)): the argument is evaluated
// first, so the run is over before the getters below read what it left. The messages are joined in
// their order into one string, to be compared with the program's whole error stream.
webrun results(int code)
{
    // The listing is not zero-terminated, so its length has to come from webtextsize.
    webrun run = {code, std::string(webtext(), static_cast<std::size_t>(webtextsize())), "", {}, webfilecount()};
    for (int i = 0; i < webmessagecount(); ++i) run.messages += webmessagetext(i);
    for (int i = 0; i < webfilecount(); ++i)
        run.files[webfilename(i)] = bytes(webfilebytes(i), webfilebytes(i) + webfilesize(i));
    return run;
}

// Lays the input where the next web call reads it, so it has to come before each run. The function
// gives nothing back because ASSERT_NE needs a void function; a failed assertion leaves put alone,
// and the calling test goes on.
void put(const std::string& content)
{
    // An empty content gets a pointer too: webinput makes room for one byte more than asked, so
    // null means a negative size or no memory, not a size of 0.
    unsigned char* room = webinput(static_cast<int>(content.size()));
    ASSERT_NE(nullptr, room);
    std::copy(content.begin(), content.end(), room);
}

// Every file the program left in dir but the one it was given.
std::map<std::string, bytes> written(const std::string& dir, const std::string& input)
{
    std::map<std::string, bytes> files;
    // Looks in dir itself, not in folders below or above it, and takes the bare file name as the
    // key. A page file kept under a name such as "../up.prg" would therefore match nothing here
    // and fail the comparison of the two maps.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename() != input) files[entry.path().filename().string()] = readbytes(entry.path().string());
    return files;
}

// Each message is of the kind its text says: a progress line, a "* "
// notice, a finding behind its place, or else one that tells why a program,
// a section or the run failed.
void expectkindsastold(const char* listing)
{
    // Reads the module's messages directly, not a webrun, so it has to run before the next web
    // call. listing is the name that check mode puts before its findings, or null for the other
    // modes, which give no findings with a place.
    for (int i = 0; i < webmessagecount(); ++i) {
        std::string text = webmessagetext(i);
        SCOPED_TRACE(text);
        int kind = webmessagekind(i);
        // rfind with position 0 can match only at the very start, so this tests for a prefix
        // without searching the rest of the text.
        if (text.rfind("Processing: ", 0) == 0 || text.rfind("Converting: ", 0) == 0 || text.rfind("Tokenizing: ", 0) == 0)
            EXPECT_EQ(webprogress, kind);
        else if (text.rfind("* ", 0) == 0)
            EXPECT_EQ(webnotice, kind);
        else if (listing && text.rfind(std::string(listing) + ":", 0) == 0)
            EXPECT_EQ(webfinding, kind);
        else
            EXPECT_GE(kind, weberror);
    }
}

// The listing is a std::string, not a char pointer, so that it can hold a zero byte; what only
// labels the failure trace.
struct writecase {
    const char* what;
    std::string listing;
};

// Builds count sections, part1.prg onwards, each with lines numbered from 1. A REM with 245
// letters takes about 251 bytes as a tokenized line (link 2, number 2, token 1, text 245, end 1).
// So 240 lines make about 60,240 bytes, three such programs pass the 174,848 bytes of a D64, and
// 700 lines, about 175,700 bytes, pass it alone.
std::string sections(int count, int lines, int length)
{
    std::string listing;
    for (int i = 1; i <= count; ++i) {
        listing += "start tok64 part" + std::to_string(i) + ".prg\n";
        for (int line = 1; line <= lines; ++line) listing += std::to_string(line) + " REM" + std::string(length, 'X') + "\n";
        listing += "stop tok64\n";
    }
    return listing;
}

// Shared by the tests of writing files, of making archives and images, and of checking, so a case
// added here runs in all three. The list is built on the first call and handed out by reference.
const std::vector<writecase>& writecases()
{
    // The case with a zero byte gives its length, 50, because a plain literal would be cut at the
    // zero, after 28 bytes. The three bytes before the second "start" of the Windows case are the
    // UTF-8 byte order mark, there in the middle of a listing and not at its beginning.
    static const std::vector<writecase> cases = {
        {"a name given twice keeps the later program",
         "start tok64 twice.prg\n10 PRINT 1\nstop tok64\nstart tok64 other.prg\n10 END\nstop tok64\n"
         "start tok64 twice.prg\n10 PRINT 2\n20 GOTO 10\nstop tok64\n"},
        {"two names alike in their first 16 characters",
         "start tok64 averyveryverylongname1.prg\n10 END\nstop tok64\n"
         "start tok64 averyveryverylongname2.prg\n10 PRINT\nstop tok64\n"},
        {"a name that leaves the folder", "start tok64 ../up.prg\n10 END\nstop tok64\n"},
        {"a name from the root", "start tok64 /root.prg\n10 END\nstop tok64\n"},
        {"a name in a folder the page has not", "start tok64 sub/in.prg\n10 END\nstop tok64\n"},
        {"the name of the listing",
         "start tok64 listing.txt\n10 END\nstop tok64\nstart tok64 after.prg\n10 END\nstop tok64\n"},
        {"lines it cannot read", "start tok64 bad.prg\n10 PRINT\"{clr}\"\nx\n5 REM down\nstop tok64\n"},
        {"no section", "10 PRINT\"notes only\"\n"},
        {"an empty listing", ""},
        {"a section that does not end", "start tok64 open.prg\n10 PRINT\n"},
        // The page reads lines as the program does.
        {"lines ended by CR alone", "start tok64 cr.prg\r10 PRINT A;\\\r    B\r20 GOTO 10\rstop tok64\r"},
        {"a later section saved on Windows",
         "start tok64 a.prg\n10 END\nstop tok64\n\xEF\xBB\xBFstart tok64 b.prg\r\n10 PRINT\r\nstop tok64\r\n"},
        {"a zero byte in a line", std::string("start tok64 z.prg\n10 PRINT\"A\0B\":GOTO10\nstop tok64\n", 50)},
        // A new archive has 30 slots; three programs of 60 KB fill a D64.
        {"more programs than a new archive holds", sections(31, 1, 4)},
        {"more than a new D64 holds", sections(3, 240, 245)},
        // A new image whose run fails before it holds a file is not left.
        {"a first program bigger than a new D64", sections(1, 700, 245)},
    };
    return cases;
}

// Output mode's dialect options, by the dialect code the page passes.
struct dialectcase {
    // The code for the page and the option for the program must choose the same dialect, or the
    // two runs differ for no fault of the bindings. Code 0 goes with no option at all, hence the
    // null pointer.
    int dialect;
    const char* option;
    bool quiet;
};
// The last row is the second one again with quiet set, so that the messages are also compared
// without their progress lines.
constexpr dialectcase dialects[] = {{0, nullptr, false}, {1, "-2", false}, {4, "-7", false}, {1, "-2", true}};

TEST(WebBindings, WriteGivesTheFilesOutputModeWrites)
{
    for (const writecase& c : writecases())
        for (const dialectcase& d : dialects) {
            SCOPED_TRACE(std::string(c.what) + " " + (d.option ? d.option : "") + (d.quiet ? " --quiet" : ""));
            if (d.quiet && !longoptions) continue;  // the OS/2 flavour has no long options
            // A new folder for each combination, so that written finds the files of this run
            // alone.
            scratchdir dir;
            writetext(dir.file("listing.txt"), c.listing);
            std::vector<std::string> args = {opt("-o")};
            if (d.option) args.push_back(opt(d.option));
            if (d.quiet) args.push_back("--quiet");
            args.push_back("listing.txt");
            runresult program = runmorvane(dir.path, args);
            put(c.listing);
            // The page gets the same bare name as the program, since the messages repeat it and
            // are compared letter for letter.
            webrun page = results(webwrite("listing.txt", static_cast<int>(c.listing.size()), d.dialect,
                                           d.quiet ? webquiet : 0, webprograms));
            EXPECT_EQ(program.status, page.code);
            EXPECT_EQ(program.err, page.messages);
            EXPECT_EQ(written(dir.path, "listing.txt"), page.files);
            // The map holds a name once whatever the page offers. For the case that gives
            // twice.prg, other.prg and twice.prg again, both numbers must be 2; a page that added
            // the later twice.prg instead of replacing the first would count 3.
            EXPECT_EQ(static_cast<int>(page.files.size()), page.filecount);
            expectkindsastold(nullptr);
        }
}

TEST(WebBindings, NewArchivesAndImagesAreWhatOutputModeMakes)
{
    struct madecase {
        int make;
        const char* option;
        const char* name;
        bool quiet;
    };
    // The name column only labels the trace. The page is never told a file name: it takes the one
    // the run gives, and the comparison of the maps checks it against the file on the disk.
    constexpr madecase made[] = {{webt64, "-t", "morvane.t64", false}, {webd64, "--disk=morvane.d64", "morvane.d64", false},
                                 {webd71, "--disk=morvane.d71", "morvane.d71", false},
                                 {webd81, "--disk=morvane.d81", "morvane.d81", false}, {webt64, "-t", "morvane.t64", true}};
    for (const writecase& c : writecases())
        for (const madecase& m : made) {
            SCOPED_TRACE(std::string(c.what) + " " + m.name + (m.quiet ? " --quiet" : ""));
            if ((m.make != webt64 || m.quiet) && !longoptions) continue;  // the OS/2 flavour has no long options
            scratchdir dir;
            writetext(dir.file("listing.txt"), c.listing);
            // The option -2 here and the dialect code 1 passed to webwrite below have to stay a
            // pair.
            std::vector<std::string> args = {opt("-o"), opt("-2"), m.make == webt64 ? opt(m.option) : m.option};
            if (m.quiet) args.push_back("--quiet");
            args.push_back("listing.txt");
            runresult program = runmorvane(dir.path, args);
            put(c.listing);
            webrun page = results(webwrite("listing.txt", static_cast<int>(c.listing.size()), 1, m.quiet ? webquiet : 0, m.make));
            EXPECT_EQ(program.status, page.code);
            EXPECT_EQ(program.err, page.messages);
            // Compares names and whole contents, so a single differing byte in an image fails, and
            // so does an image that only one side leaves behind.
            EXPECT_EQ(written(dir.path, "listing.txt"), page.files);
            expectkindsastold(nullptr);
        }
}

TEST(WebBindings, CheckGivesTheFindingsAtTheirLines)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const writecase& c : writecases()) {
        SCOPED_TRACE(c.what);
        scratchdir dir;
        writetext(dir.file("listing.txt"), c.listing);
        runresult program = runmorvane(dir.path, {"-o", "--check", "-2", "listing.txt"});
        put(c.listing);
        webrun page = results(webcheck("listing.txt", static_cast<int>(c.listing.size()), 1, 0));
        EXPECT_EQ(program.status, page.code);
        EXPECT_EQ(program.err, page.messages);
        for (int i = 0; i < webmessagecount(); ++i) {
            std::string text = webmessagetext(i);
            std::string place = "listing.txt:" + std::to_string(webmessageline(i)) + ": ";
            if (webmessagekind(i) == webfinding) {
                EXPECT_EQ(place, text.substr(0, place.size()));
            }
        }
        // The loop above goes from the kind to the text; this goes from the text to the kind, so a
        // message with a place that is not marked as a finding fails too.
        expectkindsastold("listing.txt");
    }
}

// kind is the code for weblist and also decides which option the program gets, so that both read
// the content as the same sort of file.
struct listcase {
    const char* what;
    const char* name;
    int kind;
    std::string content;
    bool hinted = false;  // a message names an option
};

TEST(WebBindings, ListGivesWhatInputModeGivesForFilesOfNoKind)
{
    // The same archive serves twice below: under its own kind, and given as a program file. The
    // two addresses lie 8 bytes apart, the length of this one-line program: link 2, line number 2,
    // its single byte, a zero, and two zeros to end it.
    const bytes archive = tape("C64S tape image file", 30, 1, {tapeslot(1, 0x0801, 0x0809, 1024, "ONE")},
                               basicprogram(0x0801, {{10, {0x99}}}, false));
    const listcase cases[] = {
        {"an empty program file", "empty.prg", webprogram, ""},
        {"a program file of one byte", "one.prg", webprogram, "\x01"},
        {"a program file of its load address", "address.prg", webprogram, std::string("\x01\x08", 2)},
        {"notes for an archive", "notes.t64", webarchive, "C64 notes, not a tape archive at all, and more text behind\n"},
        {"an empty archive", "empty.t64", webarchive, ""},
        {"an image of no drive's size", "short.d64", webdisk, std::string(1000, '\0')},
        {"an empty image", "empty.d81", webdisk, ""},
        {"a blank image", "blank.d64", webdisk, std::string(174848, '\0')},
        // The hints name the options as this system's program does.
        {"an archive given as a program file", "tape.prg", webprogram, chars(archive), true},
        {"an image given as a program file", "blank.prg", webprogram, std::string(174848, '\0'), true},
        {"an archive of a program", "tape.t64", webarchive, chars(archive)},
        {"a program", "menu.prg", webprogram, chars(readbytes(datafile("menu.prg")))},
    };
    for (const listcase& c : cases)
        for (bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (quiet ? " --quiet" : ""));
            // The OS/2 flavour has no long options, and names /t.
            if ((c.kind == webdisk || quiet || c.hinted) && !longoptions) continue;
            scratchdir dir;
            writetext(dir.file(c.name), c.content);
            std::vector<std::string> args = {opt("-i")};
            // A program file needs no option; an archive or image has to be announced to the
            // program, as the kind does for the page.
            if (c.kind == webarchive) args.push_back(opt("-t"));
            if (c.kind == webdisk) args.push_back("--disk");
            if (quiet) args.push_back("--quiet");
            args.push_back(c.name);
            runresult program = runmorvane(dir.path, args);
            put(c.content);
            webrun page = results(weblist(c.name, c.kind, static_cast<int>(c.content.size()), quiet ? webquiet : 0));
            EXPECT_EQ(program.status, page.code);
            EXPECT_EQ(program.out, page.text);
            EXPECT_EQ(program.err, page.messages);
            expectkindsastold(nullptr);
        }
}

// The Dialect menu of reading: every fixture program in every dialect by
// name and by --dialect=auto, as input mode lists it with --dialect.
TEST(WebBindings, ListInADialectGivesWhatInputModeGives)
{
    if (!longoptions) GTEST_SKIP() << "the OS/2 flavour has no long options";
    std::vector<std::string> programs;
    for (const auto& entry : std::filesystem::directory_iterator(datafile("")))
        if (entry.path().extension() == ".prg") programs.push_back(entry.path().filename().string());
    // With no fixture found, the loops below would compare nothing and the test would pass.
    ASSERT_FALSE(programs.empty());
    // Automatic choice is passed here as a dialect code, not as the webauto option bit.
    std::vector<std::pair<int, std::string>> chosen = {{webdialectauto, "auto"}};
    for (const dialectname& d : dialectnames) chosen.push_back({namedbasic(d.name), d.name});
    for (const auto& [dialect, name] : chosen)
        for (const std::string& file : programs) {
            SCOPED_TRACE(file + " --dialect=" + name);
            scratchdir dir;
            const bytes content = readbytes(datafile(file));
            writebytes(dir.file(file), content);
            runresult program = runmorvane(dir.path, {"-i", "--dialect=" + name, file});
            put(chars(content));
            webrun page =
                results(weblistin(file.c_str(), webprogram, static_cast<int>(content.size()), 0, dialect));
            EXPECT_EQ(program.status, page.code);
            EXPECT_EQ(program.out, page.text);
            EXPECT_EQ(program.err, page.messages);
        }
    // A code of no dialect ends the run, as a name of none does.
    for (int dialect : {-2, dialectlast + 1}) {
        put("");
        EXPECT_EQ(1, weblistin("x.prg", webprogram, 0, 0, dialect));
        // If the run left no message the index is -1, for which webmessagekind gives webnotice, so
        // the check fails without reading outside the list.
        EXPECT_EQ(webfatal, webmessagekind(webmessagecount() - 1));
    }
}

// The new dialects written from the editor's menu, as output mode and check
// mode write and check them with --dialect.
TEST(WebBindings, WriteAndCheckInADialect)
{
    if (!longoptions) GTEST_SKIP() << "the OS/2 flavour has no long options";
    // The fixture of the dialect where there is one, else a listing with
    // findings in every dialect.
    for (const dialectname& d : dialectnames) {
        const std::string fixture = datafile(std::string(d.name) + ".txt");
        const std::string listing = std::filesystem::exists(fixture)
                                        ? readtext(fixture)
                                        : "start tok64 x.prg\n10 PRINT\"{clr}\":GO TO 10\n20 GOTO 30\nstop tok64\n";
        SCOPED_TRACE(d.name);
        scratchdir dir;
        writetext(dir.file("listing.txt"), listing);
        runresult program = runmorvane(dir.path, {"-o", "--dialect=" + std::string(d.name), "listing.txt"});
        put(listing);
        webrun page =
            results(webwrite("listing.txt", static_cast<int>(listing.size()), namedbasic(d.name), 0, webprograms));
        EXPECT_EQ(program.status, page.code);
        EXPECT_EQ(program.err, page.messages);
        // Compared before the check below runs in the same folder, so these are the files of the
        // writing run only.
        EXPECT_EQ(written(dir.path, "listing.txt"), page.files);
        runresult checked =
            runmorvane(dir.path, {"-o", "--check", "--dialect=" + std::string(d.name), "listing.txt"});
        // Laid down again so that the check starts from the listing itself, whatever the writing
        // run did with the buffer.
        put(listing);
        page = results(webcheck("listing.txt", static_cast<int>(listing.size()), namedbasic(d.name), 0));
        EXPECT_EQ(checked.status, page.code);
        EXPECT_EQ(checked.err, page.messages);
    }
}

TEST(WebBindings, ARunForgetsTheRunBefore)
{
    const std::string listing = "start tok64 one.prg\n10 END\nstop tok64\n";
    put(listing);
    // This run is here to leave a file and messages behind. The next call resets the sizes of the
    // buffers but keeps their memory, so the old bytes are still there and only the counts hide
    // them.
    EXPECT_EQ(0, webwrite("listing.txt", static_cast<int>(listing.size()), 1, 0, webprograms));
    EXPECT_EQ(1, webfilecount());
    const bytes program = readbytes(datafile("menu.prg"));
    std::copy(program.begin(), program.end(), webinput(static_cast<int>(program.size())));
    EXPECT_EQ(0, weblist("menu.prg", webprogram, static_cast<int>(program.size()), 0));
    EXPECT_EQ(0, webfilecount());
    EXPECT_EQ(readtext(datafile("menu.txt")), std::string(webtext(), static_cast<std::size_t>(webtextsize())));
    // Index 0 must be the first message of the listing run; messages left from the write would
    // stand before it.
    EXPECT_EQ(std::string("Processing: menu.prg\n"), webmessagetext(0));
    EXPECT_EQ(webprogress, webmessagekind(0));
}

TEST(WebBindings, NoResultOutsideTheRunIsReached)
{
    put("");
    EXPECT_EQ(1, webcheck("listing.txt", 0, 0, 0));  // no section: one finding
    // The indexes just before the first and just after the last result. Check mode makes no files,
    // so in the second loop webfilecount() is 0 and even index 0 lies outside.
    for (int i : {-1, webmessagecount()}) {
        SCOPED_TRACE(i);
        EXPECT_STREQ("", webmessagetext(i));
        EXPECT_EQ(0, webmessageline(i));
    }
    for (int i : {-1, webfilecount()}) {
        SCOPED_TRACE(i);
        EXPECT_STREQ("", webfilename(i));
        // Names and texts fall back to an empty string, which can still be read as a C string; the
        // contents have no such stand-by and give null with size 0.
        EXPECT_EQ(nullptr, webfilebytes(i));
        EXPECT_EQ(0, webfilesize(i));
    }
    // A negative size has to be refused before it is made unsigned: -1 as a std::size_t plus the
    // one spare byte wraps round to 0, which fits in any buffer, and the call would give a pointer
    // along with an enormous input size.
    EXPECT_EQ(nullptr, webinput(-1));
}

}  // namespace
