// What the names of a listing may write, and how names show: a section
// names a BASIC program and nothing else (no hidden file, no script, no
// file that is no program), a program file never runs, and a name's
// control characters neither reach the terminal nor break a listing line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "modes.h"
#include "rooms.h"
#include "platform.h"

using namespace morvane;
#include "support.h"

namespace {

// What "10 END" writes, and another program that was there before.
const std::string written = chars(basicprogram(0x0801, {{10, {0x80}}}));
const std::string old = chars(basicprogram(0x0801, {{20, {0x99}}}));
// A P00 file of that program: signature, name, its zero, record size, program.
const std::string p00 = std::string("C64File\0OLD", 11) + std::string(15, '\0') + old;
const std::string makefile = "all:\n\techo made\n";
const std::string script = "#!/bin/sh\necho ran\n";

std::string lines(const std::vector<std::string>& names)
{
    std::string listing;
    for (const std::string& name : names) listing += section(name);
    return listing;
}

// The messages of a listing l.txt whose sections are refused or written.
std::string told(const std::vector<std::pair<std::string, const char*>>& sections)
{
    std::string err = "Processing: l.txt\n";
    for (const auto& [name, refusal] : sections) {
        err += "Tokenizing: " + name + "\n";
        if (refusal) err += std::string(refusal) + name + "\n";
    }
    return err;
}

constexpr char notprogram[] = "Refusing to replace a file that is not a program file: ";
constexpr char executable[] = "Refusing to replace an executable file: ";
constexpr char hidden[] = "Refusing to write a file whose name or directory begins with a dot: ";
constexpr char control[] = "Refusing to write a name that holds a control character: ";

const std::string tailed = old + "junk behind the end marker";
const std::string unended = chars(linkedlines(0x0801, {lineof(10, {0x80})})).substr(0, 8);
const std::string backwards = std::string("\x01\x08\x01\x08\x0A\x00\x80\x00\x00\x00", 10);

TEST(SectionFiles, ReplaceOnlyProgramFilesThatDoNotRun)
{
    const std::string l = "l.txt";
    const runcase cases[] = {
        {"a Makefile is no program file",
         {{l, lines({"Makefile", "ok.prg"}), 0644}, {"Makefile", makefile, 0644}},
         {opt("-o"), l},
         1,
         "",
         told({{"Makefile", notprogram}, {"ok.prg", nullptr}}),
         {{l, lines({"Makefile", "ok.prg"}), 0644}, {"Makefile", makefile, 0644}, {"ok.prg", written, 0644}}},
        {"nor is a .py, a CMakeLists.txt or a text",
         {{l, lines({"run.py", "CMakeLists.txt", "notes.txt"}), 0644},
          {"run.py", "print(1)\n", 0644},
          {"CMakeLists.txt", "project(x)\n", 0644},
          {"notes.txt", "mine\n", 0600}},
         {opt("-o"), l},
         1,
         "",
         told({{"run.py", notprogram}, {"CMakeLists.txt", notprogram}, {"notes.txt", notprogram}}),
         {{l, lines({"run.py", "CMakeLists.txt", "notes.txt"}), 0644},
          {"run.py", "print(1)\n", 0644},
          {"CMakeLists.txt", "project(x)\n", 0644},
          {"notes.txt", "mine\n", 0600}}},
        {"a script that runs",
         {{l, lines({"build.sh"}), 0644}, {"build.sh", script, 0755}},
         {opt("-o"), l},
         1,
         "",
         told({{"build.sh", executable}}),
         {{l, lines({"build.sh"}), 0644}, {"build.sh", script, 0755}}},
        {"a program file with an execute bit of its owner, its group or the others",
         {{l, lines({"u.prg", "g.prg", "o.prg"}), 0644},
          {"u.prg", old, 0744},
          {"g.prg", old, 0654},
          {"o.prg", old, 0645}},
         {opt("-o"), l},
         1,
         "",
         told({{"u.prg", executable}, {"g.prg", executable}, {"o.prg", executable}}),
         {{l, lines({"u.prg", "g.prg", "o.prg"}), 0644},
          {"u.prg", old, 0744},
          {"g.prg", old, 0654},
          {"o.prg", old, 0645}}},
        {"a program file is replaced and keeps its mode",
         {{l, lines({"old.prg"}), 0644}, {"old.prg", old, 0640}},
         {opt("-o"), l},
         0,
         "",
         told({{"old.prg", nullptr}}),
         {{l, lines({"old.prg"}), 0644}, {"old.prg", written, 0640}}},
        {"so are an empty file, a P00 file and a program with bytes behind its end marker",
         {{l, lines({"empty.prg", "game.p00", "tail.prg"}), 0644},
          {"empty.prg", "", 0600},
          {"game.p00", p00, 0644},
          {"tail.prg", tailed, 0664}},
         {opt("-o"), l},
         0,
         "",
         told({{"empty.prg", nullptr}, {"game.p00", nullptr}, {"tail.prg", nullptr}}),
         {{l, lines({"empty.prg", "game.p00", "tail.prg"}), 0644},
          {"empty.prg", written, 0600},
          {"game.p00", written, 0644},
          {"tail.prg", written, 0664}}},
        {"too short for a chain, a chain without its end marker, a link that goes back, a P00 header on a text",
         {{l, lines({"one", "address", "unended", "backwards", "text.p00"}), 0644},
          {"one", "x", 0644},
          {"address", "\x01\x08", 0644},
          {"unended", unended, 0644},
          {"backwards", backwards, 0644},
          {"text.p00", std::string("C64File\0", 8) + std::string(18, 'x') + "hello", 0644}},
         {opt("-o"), l},
         1,
         "",
         told({{"one", notprogram},
               {"address", notprogram},
               {"unended", notprogram},
               {"backwards", notprogram},
               {"text.p00", notprogram}}),
         {{l, lines({"one", "address", "unended", "backwards", "text.p00"}), 0644},
          {"one", "x", 0644},
          {"address", "\x01\x08", 0644},
          {"unended", unended, 0644},
          {"backwards", backwards, 0644},
          {"text.p00", std::string("C64File\0", 8) + std::string(18, 'x') + "hello", 0644}}},
        {"a new file has 0666 less the umask",
         {{l, lines({"new.prg", "sub/new.prg"}), 0644}, {"sub/keep", "", 0644}},
         {opt("-o"), l},
         0,
         "",
         told({{"new.prg", nullptr}, {"sub/new.prg", nullptr}}),
         {{l, lines({"new.prg", "sub/new.prg"}), 0644},
          {"sub/keep", "", 0644},
          {"new.prg", written, 0640},
          {"sub/new.prg", written, 0640}},
         "",
         {.umask = 027}},
        {"a new file under no umask",
         {{l, lines({"new.prg"}), 0644}},
         {opt("-o"), l},
         0,
         "",
         told({{"new.prg", nullptr}}),
         {{l, lines({"new.prg"}), 0644}, {"new.prg", written, 0666}},
         "",
         {.umask = 0}},
    };
    for (const runcase& c : cases) expectrun(c);
}

TEST(SectionFiles, RefuseHiddenPartsAndControlCharacters)
{
    const std::string l = "l.txt";
    const std::vector<std::string> dotted = {".profile", ".x.prg",      "sub/.git/config",
                                             "./x.prg",  ".hide/x.prg", "ok.prg"};
    const std::string escape = "x\x1b[2J\x1b]0;owned\a.prg";
    const std::vector<std::string> controlled = {escape, "tab\there.prg", "c1\xC2\x9B.prg", "alone\x9B.prg",
                                                 "caf\xC3\xA9.prg"};
    const runcase cases[] = {
        {"a part that begins with a dot",
         {{l, lines(dotted), 0644}, {".profile", "PATH=mine\n", 0644}, {"sub/.git/config", "[core]\n", 0644}},
         {opt("-o"), l},
         1,
         "",
         told({{".profile", hidden},
               {".x.prg", hidden},
               {"sub/.git/config", hidden},
               {"./x.prg", hidden},
               {".hide/x.prg", hidden},
               {"ok.prg", nullptr}}),
         {{l, lines(dotted), 0644},
          {".profile", "PATH=mine\n", 0644},
          {"sub/.git/config", "[core]\n", 0644},
          {"ok.prg", written, 0644}}},
        {"control characters, shown as escapes; a UTF-8 name is written",
         {{l, lines(controlled), 0644}},
         {opt("-o"), l},
         1,
         "",
         told({{"x\\x1b[2J\\x1b]0;owned\\x07.prg", control},
               {"tab\\x09here.prg", control},
               {"c1\\xc2\\x9b.prg", control},
               {"alone\\x9b.prg", control},
               {"caf\xC3\xA9.prg", nullptr}}),
         {{l, lines(controlled), 0644}, {"caf\xC3\xA9.prg", written, 0644}}},
        // The name up to the zero is an other file's, which stays as it was.
        {"a zero byte in a start line, in every sink",
         {{l, lines({std::string("z.prg\0x", 7), "ok.prg"}), 0644}, {"z.prg", old, 0644}},
         {opt("-o"), l},
         1,
         "",
         "Processing: l.txt\nTokenizing: z.prg\n" + std::string(control) + "z.prg\\x00x\nTokenizing: ok.prg\n",
         {{l, lines({std::string("z.prg\0x", 7), "ok.prg"}), 0644}, {"z.prg", old, 0644}, {"ok.prg", written, 0644}}},
        // -d, --disk and morvane.t64 name their files themselves.
        {"a file named by an option",
         {{"g.prg", old, 0644}},
         {opt("-i"), opt("-d"), ".all.txt", "g.prg"},
         0,
         "",
         "Processing: g.prg\n",
         {{"g.prg", old, 0644}, {".all.txt", "\nstart tok64 g.prg\n20 PRINT\nstop tok64\n(morvane 1.0)\n", 0644}}},
    };
    for (const runcase& c : cases) expectrun(c);
}

// Listings as a stranger hands them on: petcat's header names the file, its
// load address 0a0a makes the program's first line an empty one of the shell.
TEST(SectionFiles, APetcatListingReplacesNoScriptAndNoDotFile)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    const std::string payload = "10 rem\"{$22}{$0a}echo PAYLOAD-RAN >&2; exit 0{$0a}\"\n";
    const std::string build = ";build.sh ==0a0a==\n" + payload;
    const std::string bashrc = ";.bashrc ==0a0a==\n" + payload;
    const std::string mine = "alias ls='ls -F'\n";
    // What the payload's line is as a program: the newlines of its address
    // and link, then REM and the string.
    const std::string payloadprogram = std::string("\n\n1\n\n\0\x8F\"\"\nECHO ", 15)
                                       + "\xD0\xC1\xD9\xCC\xCF\xC1\xC4-\xD2\xC1\xCE >&2; EXIT 0\n\""
                                       + std::string(3, '\0');
    const runcase cases[] = {
        {"build.sh",
         {{"game.bas", build, 0644}, {"build.sh", script, 0755}},
         {"-o", "--notation=petcat", "game.bas"},
         1,
         "",
         "Processing: game.bas\n* Unrecognized start address of BASIC: 0a0a\nTokenizing: build.sh\n"
         "Refusing to replace an executable file: build.sh\n",
         {{"game.bas", build, 0644}, {"build.sh", script, 0755}}},
        {".bashrc",
         {{"game.bas", bashrc, 0644}, {".bashrc", mine, 0644}},
         {"-o", "--notation=petcat", "game.bas"},
         1,
         "",
         "Processing: game.bas\n* Unrecognized start address of BASIC: 0a0a\nTokenizing: .bashrc\n"
         "Refusing to write a file whose name or directory begins with a dot: .bashrc\n",
         {{"game.bas", bashrc, 0644}, {".bashrc", mine, 0644}}},
        {"build.sh that is not there is written, and does not run",
         {{"game.bas", build, 0644}},
         {"-o", "--notation=petcat", "game.bas"},
         0,
         "",
         "Processing: game.bas\n* Unrecognized start address of BASIC: 0a0a\nTokenizing: build.sh\n",
         {{"game.bas", build, 0644}, {"build.sh", payloadprogram, 0644}}},
    };
    for (const runcase& c : cases) expectrun(c);
}

// A program file's name goes into the listing's start line with its
// control characters as '_': the listing's lines stay its lines. The
// messages show them as escapes.
TEST(SectionFiles, ListAProgramFileNameAsOneLine)
{
    const std::string injected = "x\nstop tok64\nstart tok64 evil.prg";
    const runcase cases[] = {
        {"line ends",
         {{injected, written}},
         {opt("-i"), injected},
         0,
         "\nstart tok64 x_stop tok64_start tok64 evil.prg\n10 END\nstop tok64\n(morvane 1.0)\n",
         "Processing: x\\x0astop tok64\\x0astart tok64 evil.prg\n",
         {{injected, written}}},
        {"a terminal's escape, a carriage return, DEL and C1 codes; UTF-8 stays",
         {{"a\x1b[2J\r\x7f\xC2\x9B\x9B\xC3\xA9.prg", written}},
         {opt("-i"), "a\x1b[2J\r\x7f\xC2\x9B\x9B\xC3\xA9.prg"},
         0,
         "\nstart tok64 a_[2J_____\xC3\xA9.prg\n10 END\nstop tok64\n(morvane 1.0)\n",
         "Processing: a\\x1b[2J\\x0d\\x7f\\xc2\\x9b\\x9b\xC3\xA9.prg\n",
         {{"a\x1b[2J\r\x7f\xC2\x9B\x9B\xC3\xA9.prg", written}}},
        {"a name in a message that ends the run",
         {},
         {opt("-i"), "no\x1bsuch.prg"},
         1,
         "",
         "Processing: no\\x1bsuch.prg\nUnable to open input file: no\\x1bsuch.prg\n",
         {}},
        {"an archive from the standard input",
         {},
         {opt("-i"), opt("-t"), "-"},
         1,
         "",
         "Processing: -\nT64 archives are not read from the standard input: -\n",
         {}},
    };
    for (const runcase& c : cases) expectrun(c);
}

TEST(SectionFiles, ListInPetcatsNotationAsOneLine)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    const std::string injected = "x\n;evil.prg ==0801==\n10 sys 49152";
    const runcase cases[] = {
        {"petcat's header",
         {{injected, written}},
         {"-i", "--notation=petcat", injected},
         0,
         "\n\n;x_;evil.prg ==0801==_10 sys 49152 ==0801==\n   10 end\n\n",
         "Processing: x\\x0a;evil.prg ==0801==\\x0a10 sys 49152\n",
         {{injected, written}}},
        {"an image from the standard input",
         {},
         {"-i", "--disk", "-"},
         1,
         "",
         "Processing: -\nDisk images are not read from the standard input: -\n",
         {}},
        {"a check's place",
         {{"l\x1b.txt", section("a.prg", "10 PRINT~\n")}},
         {"-o", "--check", "l\x1b.txt"},
         1,
         "",
         "l\\x1b.txt:2: * Illegal character in input (nonquoted): ~ (126) at line 10\n",
         {{"l\x1b.txt", section("a.prg", "10 PRINT~\n")}}},
        {"a listing's character in a message",
         {{"l.txt", section("a.prg", "10 PRINT\x1b\n")}},
         {"-o", "--check", "l.txt"},
         1,
         "",
         "l.txt:2: * Illegal character in input (nonquoted): \\x1b (27) at line 10\n",
         {{"l.txt", section("a.prg", "10 PRINT\x1b\n")}}},
    };
    for (const runcase& c : cases) expectrun(c);
}

// A P00 file as another tool writes it is a program file to replace; one
// that holds no BASIC program is not.
TEST(SectionFiles, ReplaceAP00FileAsCbmconvertWritesIt)
{
    if (!installed("cbmconvert")) GTEST_SKIP() << "cbmconvert is not installed";
    scratchdir dir;
    writetext(dir.file("game.prg"), old);
    writebytes(dir.file("code.prg"), {0x00, 0xC0, 0xA9, 0x00, 0x8D, 0x20, 0xD0, 0x60});
    std::string command = "cd " + shellquoted(dir.path) + " && cbmconvert -P -n game.prg code.prg >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str()));
    ASSERT_EQ(old, readtext(dir.file("game.p00")).substr(26));
    std::string code = readtext(dir.file("code.p00"));
    writetext(dir.file("l.txt"), lines({"game.p00", "code.p00"}));
    runresult r = runmorvane(dir.path, {opt("-o"), "l.txt"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(told({{"game.p00", nullptr}, {"code.p00", notprogram}}), r.err);
    EXPECT_EQ(written, readtext(dir.file("game.p00")));
    EXPECT_EQ(code, readtext(dir.file("code.p00")));
}

// Archive entries take CBM names, which a section's characters become as
// they are; listed back, an entry's control codes show as '_'.
TEST(SectionFiles, ArchiveEntriesAreNoFilesOfTheirOwn)
{
    scratchdir dir;
    writetext(dir.file("l.txt"), lines({".x.prg", "a\x1b.prg"}));
    runresult r = runmorvane(dir.path, {opt("-o"), opt("-t"), "l.txt"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Processing: l.txt\nTokenizing: .x.prg\nTokenizing: a\\x1b.prg\n", r.err);
    runresult back = runmorvane(dir.path, {opt("-i"), opt("-t"), "morvane.t64"});
    EXPECT_EQ(0, back.status);
    EXPECT_EQ("Processing: morvane.t64\nConverting: .X.prg\nConverting: A_.prg\n", back.err);
    EXPECT_EQ(listedsection(".X.prg", "10 END\n") + listedsection("A_.prg", "10 END\n"), back.out);
}

struct characterrow {
    const char* text;
    int length;
    bool control;
};
constexpr characterrow characterrows[] = {
    {"", 0, false},
    {"a", 1, false},
    {" ", 1, false},
    {"\\", 1, false},
    {"\x01", 1, true},
    {"\n", 1, true},
    {"\x1b[", 1, true},
    {"\x1f", 1, true},
    {"\x7f", 1, true},
    {"\xC2\x80", 2, true},
    {"\xC2\x9F", 2, true},
    {"\xC2\xA0", 2, false},
    {"\xC3\xA9", 2, false},  // é
    {"\xC5\x9B", 2, false},  // ś, whose second byte alone would be a C1 code
    {"\xE2\x98\xBA", 3, false},
    {"\xF0\x9F\x98\x80", 4, false},
    {"\x9B", 1, true},
    {"\x80x", 1, true},
    {"\xE9", 1, false},  // Latin-1 é, no UTF-8
    {"\xC2", 1, false},  // a sequence cut by the end
    {"\xE2\x98", 1, false},
    {"\xC0\x8A", 1, false},  // an overlong line end is no character, nor a control
};

TEST(NameCharacter, TellsControlCharactersAndUtf8)
{
    for (const characterrow& row : characterrows) {
        SCOPED_TRACE(hex(bytes(row.text, row.text + std::string(row.text).size())));
        bool control = !row.control;
        EXPECT_EQ(row.length, namecharacter(row.text, &control));
        EXPECT_EQ(row.control, control);
    }
}

struct chainrow {
    const char* what;
    bytes file;
    bool ends;
};

TEST(ChainEnds, FollowsTheLinksAsAListingDoes)
{
    const bytes program = basicprogram(0x0801, {{10, {0x80}}, {20, {0x99}}});
    bytes at132d = {0x2D, 0x13};
    at132d.resize(2 + 0x1C01 - 0x132D, 0xAA);
    at132d = joined(at132d, basicprogram(0x1C01, {{10, {0x80}}}, false));
    const chainrow rows[] = {
        {"nothing", {}, false},
        {"one byte", {0x01}, false},
        {"the load address alone", {0x01, 0x08}, false},
        {"the end marker at once", {0x01, 0x08, 0x00, 0x00}, true},
        {"half an end marker", {0x01, 0x08, 0x00}, false},
        {"two lines", program, true},
        {"bytes behind the end marker", joined(program, {0xEA, 0xEA}), true},
        {"the last line cut", bytes(program.begin(), program.end() - 3), false},
        {"a link back", {0x01, 0x08, 0x01, 0x08, 0x0A, 0x00, 0x80, 0x00, 0x00, 0x00}, false},
        {"a link too far", {0x01, 0x08, 0x01, 0x09, 0x0A, 0x00, 0x80, 0x00}, false},
        {"any address", basicprogram(0xC000, {{10, {0x80}}}), true},
        {"at 132d, behind the area it skips", at132d, true},
    };
    for (const chainrow& row : rows) {
        SCOPED_TRACE(row.what);
        memoryspan span = {row.file.data(), row.file.size()};
        static bytestream stream;
        openstream(stream, memoryreader(&span));
        EXPECT_EQ(row.ends, chainends(stream));
    }
}

// Real programs: a listing may replace each one whose chain input mode
// lists to its end marker, and no other.
bool appendnothing(void*, const char*, std::size_t) { return true; }
void appendmessage(void* context, const message& said) { *static_cast<std::string*>(context) += said.text; }

TEST(ChainEnds, IsTrueOfTheRealProgramsListedWhole)
{
    std::vector<std::string> programs = corpusfiles("prg");
    if (programs.empty()) GTEST_SKIP() << "no corpus";
    int whole = 0;
    for (const std::string& path : programs) {
        SCOPED_TRACE(path);
        bytes file = readbytes(path);
        memoryspan span = {file.data(), file.size()};
        static bytestream stream;
        openstream(stream, memoryreader(&span));
        bool ends = chainends(stream);
        openstream(stream, memoryreader(&span));
        static programfile source;
        std::string messages;
        listprograms(testspace(), programfilesource(&source, &stream, "x.prg"), {true, false, false, true, 0},
                     {appendnothing, nullptr}, {appendmessage, &messages});
        EXPECT_EQ(messages.find("Invalid BASIC file") == std::string::npos, ends) << messages;
        whole += ends;
    }
    EXPECT_GT(whole, 0);
}

}  // namespace
