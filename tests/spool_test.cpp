// A listing piped into output mode: each section is read twice, from a copy
// of the pipe that keeps the section at hand and not what came before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modes.h"
#include "rooms.h"
#include "platform.h"

using namespace morvane;
#include "support.h"

namespace fs = std::filesystem;

namespace {

std::string section(const std::string& name, const std::string& lines)
{
    return "start tok64 " + name + "\n" + lines + "stop tok64\n";
}

// count lines of the same length, numbered from 1, that tokenize to about
// a third of their text.
std::string printlines(int count, const std::string& tag)
{
    std::string text;
    for (int n = 1; n <= count; ++n)
        text += std::to_string(n) + " PRINT:PRINT:PRINT:PRINT:PRINT:PRINT:PRINT:PRINT:REM " + tag + "\n";
    return text;
}

std::string c64program(const std::vector<std::pair<int, bytes>>& lines)
{
    return chars(basicprogram(0x0801, lines));
}

// A section longer than the piped listing's bound ends the run there, with
// what came before it written and nothing of it or after it.
TEST(SpooledListing, RefusesASectionPastTheBound)
{
    std::string first = section("first.prg", "10 PRINT\n");
    std::string line = "10 REM " + std::string(90, 'X') + "\n";
    std::string lines;
    // Past the bound by more than the blocks read beyond a section's end.
    while (lines.size() <= pipedlistingmax + 64 * 1024) lines += line;
    std::string piped = first + section("huge.prg", lines) + section("last.prg", "10 END\n");
    const std::string firstprogram = c64program({{10, {0x99}}});
    std::vector<std::string> args = {opt("-o"), opt("-2"), "-"};
    runcase c = {"a piped section of more than 16 MiB",
                 {},
                 args,
                 1,
                 "",
                 "Processing: -\nTokenizing: first.prg\nTokenizing: huge.prg\n"
                 "Unable to read input file twice, a section longer than 16 MiB: -\n",
                 {{"first.prg", firstprogram}}};
    c.piped = piped;
    expectrun(c);
    // Just within the bound it is read twice and written.
    std::string within = line;
    while (within.size() + line.size() <= pipedlistingmax) within += line;
    runcase fits = {"a piped section of 16 MiB",
                    {},
                    args,
                    0,
                    "",
                    "Processing: -\nTokenizing: first.prg\nTokenizing: huge.prg\n"
                    "* Program runs past address ffff, its addresses wrap: huge.prg\nTokenizing: last.prg\n",
                    {}};
    fits.piped = first + section("huge.prg", within) + section("last.prg", "10 END\n");
    scratchdir dir;
    writetext(dir.file("l.txt"), fits.piped);
    ASSERT_EQ(0, runmorvane(dir.path, {opt("-o"), opt("-2"), "l.txt"}).status);
    for (const char* name : {"first.prg", "huge.prg", "last.prg"})
        fits.after.push_back({name, readtext(dir.file(name))});
    expectrun(fits);
}

// A pipe of 42 MB in 440 sections converts whole, with the run's files held
// to 512 KB (RLIMIT_FSIZE): the copy of the pipe never holds much more than
// the section at hand, of 110 KB. Every program is the one that the same
// listing read from its file gives.
TEST(SpooledListing, KeepsOnlyTheSectionAtHand)
{
    constexpr int sectioncount = 440;
    scratchdir root;
    std::string piped;
    for (int i = 0; i < sectioncount; ++i) {
        std::string tag = std::to_string(i);
        piped += section(tag + ".prg", printlines(1600, tag));
    }
    ASSERT_GT(piped.size(), 40u * 1024 * 1024);
    writetext(root.file("l.txt"), piped);
    std::vector<std::string> args = {opt("-o"), opt("-2")};
    if (longoptions) args.push_back("--quiet");

    std::string fromfile = root.file("file");
    fs::create_directories(fromfile);
    std::vector<std::string> fileargs = args;
    fileargs.push_back("../l.txt");
    runresult direct = runmorvane(fromfile, fileargs);
    ASSERT_EQ(0, direct.status) << direct.err;

    std::string frompipe = root.file("pipe");
    fs::create_directories(frompipe);
    std::string command = "cd " + shellquoted(frompipe) + " && ulimit -f 1024 && cat ../l.txt | ";
    command += MORVANE_RUNNER;
    command += ' ';
    command += shellquoted(MORVANE_PROGRAM);
    for (const std::string& arg : args) {
        command += ' ';
        command += shellquoted(arg);
    }
    command += " - >../out 2>../err";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readtext(root.file("err"));
    std::string err = direct.err;
    for (std::size_t at; (at = err.find("Processing: ../l.txt")) != std::string::npos;)
        err.replace(at, 20, "Processing: -");
    EXPECT_EQ(err, readtext(root.file("err")));
    int compared = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(fromfile)) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(readbytes(e.path().string()) == readbytes(frompipe + "/" + name)) << name;
        ++compared;
    }
    EXPECT_EQ(sectioncount, compared);
    int written = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(frompipe)) written += e.is_regular_file();
    EXPECT_EQ(sectioncount, written);
}

}  // namespace
