#include <gtest/gtest.h>

#include <string>

#include "rooms.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;
#include "support.h"

namespace {

struct listing {
    std::string text;
    std::string err;
};

// A path to name in dir whose last separator is the build's own. A backslash
// is an ordinary character of a Linux file name, so the OS/2 flavour's path
// x\name names the file "x\name" in dir, whose base name is still name.
std::string flavourpath(const scratchdir& dir, const std::string& name)
{
    return pathseparator == '/' ? dir.file(name) : dir.file("x\\" + name);
}

// Lists a program file holding the given bytes, named as given.
listing listfile(const bytes& file, int convertall = 0, int strict = 0,
                 const std::string& name = "demo.prg")
{
    scratchdir dir;
    std::string path = flavourpath(dir, name);
    writebytes(path, file);
    std::FILE* out = std::tmpfile();
    listing result;
    result.err = capturestderr(
        [&] { listinput(path.c_str(), {.convertall = convertall != 0, .strict = strict != 0}, out); });
    std::rewind(out);
    int c;
    while ((c = std::getc(out)) != EOF) result.text += static_cast<char>(c);
    std::fclose(out);
    return result;
}

TEST(Bas2txt, WritesTheSectionOfAGraphics52Program)
{
    listing l = listfile(basicprogram(0x0401, {{10, {0x99, 0x20, 0x41}}, {20, {0x89, 0x31, 0x30}}}));
    EXPECT_EQ("\nstart morvane 1025\nstart tok64 demo.prg\n10 PRINT a\n20 GOTO10\nstop tok64\n"
              "(morvane 1.0)\n",
              l.text);
    EXPECT_EQ("", l.err);
}

struct framecase {
    int address;
    int convertall;
    int strict;
    const char* text;
    const char* err;
};
// Every program here is empty: only the frame of its section shows.
const framecase frames[] = {
    {0x0801, 0, 0, "\nstart tok64 demo.prg\nstop tok64\n(morvane 1.0)\n", ""},
    {0x0801, 0, 1, "\nstart tok64 demo.prg\nstop tok64\n(morvane 1.0)\n", ""},
    {0x1C01, 0, 0, "\nstart tok128 demo.prg\nstop tok128\n(morvane 1.0)\n", ""},
    {0x1C01, 0, 1, "\nstart tok128 demo.prg\nstop tok128\n(morvane 1.0)\n",
     "Strict mode ignored for C128 program: demo.prg\n"},
    {0x4001, 0, 0, "\nstart morvane 16385\nstart tok128 demo.prg\nstop tok128\n(morvane 1.0)\n", ""},
    {0x1001, 0, 0, "", "Invalid BASIC start address: 1001 (4097)\n"},
    {0x1001, 1, 0, "\nstart morvane 4097\nstart tok128 demo.prg\nstop tok128\n(morvane 1.0)\n",
     "* Unrecognized start address of BASIC: 1001\n"},
};

TEST(Bas2txt, FramesEachSectionByLoadAddress)
{
    for (const framecase& c : frames) {
        SCOPED_TRACE(c.text);
        listing l = listfile(basicprogram(c.address, {}), c.convertall, c.strict);
        EXPECT_EQ(c.text, l.text);
        EXPECT_EQ(c.err, l.err);
    }
}

TEST(Bas2txt, ShortFilesGiveNegativeAddresses)
{
    listing empty = listfile({});
    EXPECT_EQ("", empty.text);
    EXPECT_EQ("Invalid BASIC start address: ffffffff (-1)\n", empty.err);
    EXPECT_EQ("Invalid BASIC start address: ffffff01 (-255)\n", listfile({0x01}).err);

    listing all = listfile({}, 1);
    EXPECT_EQ("\nstart morvane -1\nstart tok128 demo.prg\n63999 REM \"Invalid BASIC input demo.prg\n"
              "stop tok128\n(morvane 1.0)\n",
              all.text);
    EXPECT_EQ("* Unrecognized start address of BASIC: ffffffff\nInvalid BASIC file: demo.prg\n", all.err);
}

struct basenamecase {
    const char* file;     // made in the scratch directory, "sub" is a directory
    const char* name;     // the section name in the Linux builds
    const char* os2name;  // in the OS/2 flavour, which splits at backslashes only;
                          // nullptr: the whole path
};
const basenamecase basenames[] = {
    {"sub/game.prg", "game.prg", nullptr},
    {"sub\\game.prg", "sub\\game.prg", "game.prg"},
    {"sub/a\\b\\game.prg", "a\\b\\game.prg", "game.prg"},
    {"sub\\", "sub\\", ""},
};

TEST(Bas2txt, NameIsTheBaseNameOfThePath)
{
    for (const basenamecase& c : basenames) {
        SCOPED_TRACE(c.file);
        scratchdir dir;
        ASSERT_EQ(0, std::system(("mkdir '" + dir.file("sub") + "'").c_str()));
        std::string path = dir.file(c.file);
        writebytes(path, basicprogram(0x0801, {}));
        std::FILE* out = std::tmpfile();
        listinput(path.c_str(), {}, out);
        std::rewind(out);
        char line[256] = {};
        std::fgets(line, sizeof line, out);
        std::fgets(line, sizeof line, out);
        std::fclose(out);
        const char* os2name = c.os2name ? c.os2name : path.c_str();
        std::string name = pathseparator == '/' ? c.name : os2name;
        EXPECT_EQ("start tok64 " + name + "\n", line);
    }
}

TEST(Bas2txt, ListsA132dProgramFromItsC128Start)
{
    bytes file = basicprogram(0x1C01, {{10, {0x99}}});
    bytes gap(0x1C01 - 0x132D, 0xEE);
    file.insert(file.begin() + 2, gap.begin(), gap.end());
    file[0] = 0x2D;
    file[1] = 0x13;
    listing l = listfile(file);
    EXPECT_EQ("\nstart morvane 4909\nstart tok128 demo.prg\n10 PRINT\nstop tok128\n(morvane 1.0)\n", l.text);
    EXPECT_EQ("", l.err);
}

TEST(Bas2txt, ListsTheLongestLineInFull)
{
    bytes body(250, 0x41);
    listing l = listfile(basicprogram(0x0801, {{7, body}}));
    EXPECT_EQ("\nstart tok64 demo.prg\n7 " + std::string(250, 'a') + "\nstop tok64\n(morvane 1.0)\n", l.text);
}

struct brokencase {
    const char* what;
    bytes file;
    const char* lines;  // what stands between the start line and the error line
};
const brokencase broken[] = {
    {"link 256 ahead", {0x01, 0x08, 0x01, 0x09, 0x0A, 0x00, 0x00}, ""},
    {"link to itself", {0x01, 0x08, 0x01, 0x08, 0x0A, 0x00, 0x00}, ""},
    {"backward link after a line", {0x01, 0x08, 0x07, 0x08, 0x0A, 0x00, 0x99, 0x00, 0x01, 0x08}, "10 PRINT\n"},
    {"no end marker", {0x01, 0x08, 0x07, 0x08, 0x0A, 0x00, 0x99, 0x00}, "10 PRINT\n"},
    {"end inside a link", {0x01, 0x08, 0x07, 0x08, 0x0A, 0x00, 0x99, 0x00, 0x00}, "10 PRINT\n"},
    {"end inside a line", {0x01, 0x08, 0x10, 0x08, 0x0A, 0x00, 0x99}, "10 PRINT\n"},
};

TEST(Bas2txt, BrokenChainsEndWithTheErrorLine)
{
    for (const brokencase& c : broken) {
        SCOPED_TRACE(c.what);
        listing l = listfile(c.file);
        EXPECT_EQ(std::string("\nstart tok64 demo.prg\n") + c.lines
                      + "63999 REM \"Invalid BASIC input demo.prg\nstop tok64\n(morvane 1.0)\n",
                  l.text);
        EXPECT_EQ("Invalid BASIC file: demo.prg\n", l.err);
    }
}

// A line too short for its line number and terminator, or one that its
// link cuts, is listed from its own bytes only, never from the line before.
TEST(Bas2txt, ShortAndCutLinesShowOnlyTheirOwnBytes)
{
    bytes file = {0x01, 0x08,
                  0x0A, 0x08, 0x14, 0x00, 0x99, 0x41, 0x42, 0x43, 0x00,  // 20 PRINTabc
                  0x0B, 0x08,                                            // 1 ahead: nothing read
                  0x0D, 0x08,                                            // 2 ahead: nothing
                  0x10, 0x08, 0x1E,                                      // 3 ahead: one number byte
                  0x16, 0x08, 0x28, 0x00, 0x99, 0x41,                    // no terminator
                  0x00, 0x00};
    listing l = listfile(file);
    EXPECT_EQ("\nstart tok64 demo.prg\n20 PRINTabc\n0 \n0 \n30 \n40 PRINTa\nstop tok64\n(morvane 1.0)\n",
              l.text);
    EXPECT_EQ("", l.err);
}

TEST(Bas2txtDeathTest, MissingFileEndsTheRun)
{
    EXPECT_EXIT(listinput("nosuch.prg", {}, stdout), testing::ExitedWithCode(1),
                "Unable to open input file: nosuch.prg");
}

}  // namespace
