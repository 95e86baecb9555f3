// What scripts and newcomers meet: exit statuses that tell, listings that
// read back, the machine's own DATA rule, hints where a file leaves no doubt.
// One row a case: the files before, the command line, and everything the
// run gives: status, output, messages and every file after.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rooms.h"
#include "platform.h"

using namespace morvane;
#include "support.h"

namespace {

std::string chars(const bytes& b) { return std::string(b.begin(), b.end()); }

// Text inside quotes as a C64 stores it: a capital is the shifted letter,
// a small letter the plain one.
bytes quoted(const std::string& text)
{
    bytes stored;
    for (unsigned char c : text)
        stored.push_back(c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x80) : c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 0x20) : c);
    return stored;
}

std::string section(const std::string& name, const std::string& lines = "10 END\n")
{
    return "start tok64 " + name + "\n" + lines + "stop tok64\n";
}

// A program with a broken link chain, named as most files of real
// collections are.
const std::string broken = chars({0x01, 0x08, 0x09, 0x08, 0x0A, 0x00, 0x99, 0x00, 0xFF, 0xFF});
// Its listing, as input mode writes it.
const std::string brokenlisting = "\nstart tok64 my_game.prg\n10 PRINT\n"
                                  "63999 REM \"Invalid BASIC input my{095}game.prg\nstop tok64\n(morvane 1.0)\n";

// A program file whose name is the C64 program's 16 bytes and ".prg".
const std::string printprogram = chars(basicprogram(0x0801, {{10, {0x99}}}));

std::string archiveofone()
{
    bytes file(64 + 32, 0);
    std::memcpy(file.data(), "C64S tape file", 14);
    file[34] = 1;                  // one slot, of which the header counts none
    file[64] = 1;                  // a program
    file[66] = 0x01;               // at 0801
    file[67] = 0x08;
    file[68] = 0x09;
    file[69] = 0x08;
    file[72] = 96;                 // its data behind the directory
    std::memcpy(file.data() + 80, "ONE             ", 16);
    bytes data = basicprogram(0x0801, {{10, {0x99}}}, false);
    file.insert(file.end(), data.begin(), data.end());
    return chars(file);
}

const std::string printlisting = "\nstart tok64 stdin.prg\n10 PRINT\nstop tok64\n(morvane 1.0)\n";

// Every file of before is there after the run as it was, but for those the
// run writes, whose bytes the case gives.
constexpr runsetup changes = {.onlychanges = true};

const runcase cases[] = {
    // Output mode ends with 1 when a section is not written whole; the run
    // goes on after it.
    {"a folder that is not there",
     {{"l.txt", section("nodir/x.prg") + section("ok.prg")}},
     {"-o", "-2", "l.txt"},
     1,
     "",
     "Processing: l.txt\nTokenizing: nodir/x.prg\nUnable to open output file: nodir/x.prg\nTokenizing: ok.prg\n",
     {{"ok.prg", chars(basicprogram(0x0801, {{10, {0x80}}}))}},
     "",
     changes},
    {"a name outside the current directory",
     {{"l.txt", section("../x.prg")}},
     {"-o", "-2", "l.txt"},
     1,
     "",
     "Processing: l.txt\nTokenizing: ../x.prg\nRefusing to write outside the current directory: ../x.prg\n",
     {},
     "",
     changes},
    {"a program written with the summary of its errors",
     {{"l.txt", section("x.prg", "10 PRINT\"{clr}\"\n")}},
     {"-o", "-2", "l.txt"},
     1,
     "",
     "Processing: l.txt\nTokenizing: x.prg\n* Illegal special character: {clr} at line 10\n",
     {{"x.prg", chars(basicprogram(0x0801, {{10, {0x99, 0x22, 0x22}},
                                            {63999, joined({0x8F, 0x22}, quoted("1 errors in tokenization"))}}))}},
     "",
     changes},
    // The listing of a broken program reads back without a message, its
    // marker line and all.
    {"the marker line of a broken program reads back",
     {{"l.txt", brokenlisting}},
     {"-o", "-2", "l.txt"},
     0,
     "",
     "Processing: l.txt\nTokenizing: my_game.prg\n",
     {{"my_game.prg",
       chars(basicprogram(0x0801, {{10, {0x99}},
                                   {63999, joined(joined({0x8F, 0x20, 0x22}, quoted("Invalid BASIC input my")),
                                                  joined({0x5F}, quoted("game.prg")))}}))}},
     "",
     changes},
    {"a broken program's listing",
     {{"my_game.prg", broken}},
     {"-i", "my_game.prg"},
     0,
     brokenlisting,
     "Processing: my_game.prg\nInvalid BASIC file: my_game.prg\n",
     {},
     "",
     changes},
    // DATA's text ends at a colon outside quotes, as the machine's own
    // tokenizer ends it.
    {"DATA ends at a colon",
     {{"l.txt", section("d.prg", "10 DATA 1,2:REM HI\n20 DATA \"a:b\",c:print\n")}},
     {"-o", "-2", "--quiet", "l.txt"},
     0,
     "",
     "",
     {{"d.prg", chars(basicprogram(0x0801, {{10, {0x83, ' ', '1', ',', '2', ':', 0x8F, ' ', 'H', 'I'}},
                                            {20, {0x83, ' ', '"', 'A', ':', 'B', '"', ',', 'C', ':', 0x99}}}))}},
     "",
     changes},
    // Code 185 has the name of code 172 too: it lists as its number.
    {"code 185 lists as its number",
     {{"g.prg", chars(basicprogram(0x0801, {{10, {0x99, 0x22, 0xB9, 0xAC, 0x22}}}))}},
     {"-i", "--quiet", "g.prg"},
     0,
     "\nstart tok64 g.prg\n10 PRINT\"{185}{cm d}\"\nstop tok64\n(morvane 1.0)\n",
     "",
     {},
     "",
     changes},
    // An archive whose header counts none of the program its first slot holds.
    {"an archive that counts no entry",
     {{"a.t64", archiveofone()}},
     {"-i", "-t", "a.t64"},
     0,
     "\nstart tok64 ONE.prg\n10 PRINT\nstop tok64\n(morvane 1.0)\n",
     "Processing: a.t64\n* T64 archive header counts 0 entries, its first slot holds one: a.t64\nConverting: ONE.prg\n",
     {},
     "",
     changes},
    {"--quiet leaves out Converting:",
     {{"a.t64", archiveofone()}},
     {"-i", "-t", "--quiet", "a.t64"},
     0,
     "\nstart tok64 ONE.prg\n10 PRINT\nstop tok64\n(morvane 1.0)\n",
     "* T64 archive header counts 0 entries, its first slot holds one: a.t64\n",
     {},
     "",
     changes},
    // Input mode ends with 1 when a file gave no program at all, and names
    // the option that reads it where the file leaves no doubt.
    {"an archive read as a program",
     {{"a.t64", archiveofone()}},
     {"-i", "a.t64"},
     1,
     "",
     std::string("Processing: a.t64\nInvalid BASIC start address: 3643 (13891)\n* a.t64 is a T64 archive: ")
         + optionswitch + "t reads it\n",
     {},
     "",
     changes},
    {"an image read as a program",
     {{"g.d64", std::string(174848, '\0')}},
     {"-i", "g.d64"},
     1,
     "",
     std::string("Processing: g.d64\nInvalid BASIC start address: 0000 (0)\n")
         + (longoptions ? "* g.d64 has the size of a disk image: --disk reads it\n" : ""),
     {},
     "",
     changes},
    {"an empty file",
     {{"e.prg", ""}},
     {"-i", "e.prg"},
     1,
     "",
     "Processing: e.prg\nInvalid BASIC start address: ffffffff (-1)\n",
     {},
     "",
     changes},
    // The standard input as -, for a program and for a listing.
    {"a program from the standard input",
     {{"g.prg", printprogram}},
     {"-i", "-"},
     0,
     printlisting,
     "Processing: -\n",
     {},
     printprogram,
     changes},
    {"a listing from the standard input",
     {{"l.txt", section("x.prg", "10 PRINT\n")}},
     {"-o", "-2", "-"},
     0,
     "",
     "Processing: -\nTokenizing: x.prg\n",
     {{"x.prg", printprogram}},
     section("x.prg", "10 PRINT\n"),
     changes},
    // Two sections of one run that write the same file: the later one
    // replaces the earlier, and says so.
    {"the same program file twice",
     {{"l.txt", section("x.prg") + section("x.prg", "10 PRINT\n")}},
     {"-o", "-2", "l.txt"},
     0,
     "",
     "Processing: l.txt\nTokenizing: x.prg\nTokenizing: x.prg\n* x.prg was written before in this run: this section "
     "replaces it\n",
     {{"x.prg", printprogram}},
     "",
     changes},
    {"--replace without an image",
     {{"l.txt", section("x.prg")}},
     {"-o", "--replace", "l.txt"},
     1,
     "",
     "Option --replace needs an image to write into: --disk=IMAGE\n",
     {},
     "",
     changes},
};

TEST(Honesty, EveryCaseGivesWhatItPromises)
{
    for (const runcase& c : cases) expectrun(c);
}

}  // namespace
