// Labels, lines without numbers and renumbering: listings against the
// programs they make, through the core in memory, for every place where a
// dialect takes a line number; every error at its line, as output mode and
// check mode print it; programs listed with labels; and the corpus listed
// with labels and renumbered, checked with a reader of jumps of the test's
// own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "morvane/morvane.h"
#include "modes.h"
#include "platform.h"

using namespace morvane;
#include "support.h"

namespace {

// Token bytes, for bodies written as text: tgoto + "20" is GOTO 20.
const std::string tend = "\x80";
const std::string tdata = "\x83";
const std::string tgoto = "\x89";
const std::string trun = "\x8A";
const std::string tif = "\x8B";
const std::string trestore = "\x8C";
const std::string tgosub = "\x8D";
const std::string treturn = "\x8E";
const std::string trem = "\x8F";
const std::string ton = "\x91";
const std::string tpoke = "\x97";
const std::string tprint = "\x99";
const std::string tto = "\xA4";
const std::string tthen = "\xA7";
const std::string tequal = "\xB2";
const std::string tgo = "\xCB";
const std::string telse = "\xD5";     // C128 BASIC
const std::string tresume = "\xD6";
const std::string ttrap = "\xD7";
const std::string tcollision = "\xFE\x17";
const std::string tnext = "\x82";

bytes body(const std::string& text) { return bytes(text.begin(), text.end()); }

// A program sink that keeps every program it is given whole, as its file
// would hold it; an abandoned one is not kept.
struct keptprograms {
    std::vector<bytes> done;
    bytes current;
};

int keepbegin(void* context, const char*, int address)
{
    auto* kept = static_cast<keptprograms*>(context);
    kept->current = {static_cast<unsigned char>(address & 0xFF), static_cast<unsigned char>(address >> 8 & 0xFF)};
    return sinkready;
}

void keepwrite(void* context, const unsigned char* bytes, std::size_t count)
{
    auto* kept = static_cast<keptprograms*>(context);
    kept->current.insert(kept->current.end(), bytes, bytes + count);
}

int keepcomplete(void* context, int)
{
    auto* kept = static_cast<keptprograms*>(context);
    kept->done.push_back(kept->current);
    return sinkready;
}

void keepabandon(void* context) { static_cast<keptprograms*>(context)->current.clear(); }

// Findings behind their line, as "3: text"; the other messages as they are.
void keepmessage(void* context, const message& said)
{
    auto* text = static_cast<std::string*>(context);
    if (said.kind == messagekind::finding) *text += std::to_string(said.line) + ": ";
    *text += said.text;
}

struct outcome {
    int result;
    std::vector<bytes> programs;
    std::string messages;
};

// Output mode on a listing in memory.
outcome tokenizetext(const std::string& listing, int forced, const linenumbering& numbering, bool autodialect = false)
{
    static bytestream stream;
    memoryspan span = {reinterpret_cast<const unsigned char*>(listing.data()), listing.size()};
    openstream(stream, memoryreader(&span));
    keptprograms kept;
    outcome got;
    const programsink sink = {keepbegin, keepwrite, keepcomplete, keepabandon, &kept};
    got.result = tokenizelisting(stream, {forced, autodialect, true, numbering}, sink, {keepmessage, &got.messages});
    got.programs = kept.done;
    return got;
}

// Check mode on a listing in memory.
outcome checktext(const std::string& listing, int forced, const linenumbering& numbering)
{
    static bytestream stream;
    memoryspan span = {reinterpret_cast<const unsigned char*>(listing.data()), listing.size()};
    openstream(stream, memoryreader(&span));
    outcome got;
    got.result = checklisting(stream, forced, false, {keepmessage, &got.messages}, numbering);
    return got;
}

// Input mode on a program in memory.
std::string listbytes(const bytes& file, const listoptions& options, std::string* messages = nullptr)
{
    static bytestream stream;
    static programfile program;
    memoryspan span = {file.data(), file.size()};
    openstream(stream, memoryreader(&span));
    std::string text;
    std::string said;
    const textsink out = {[](void* context, const char* t, std::size_t size) {
                              static_cast<std::string*>(context)->append(t, size);
                              return true;
                          },
                          &text};
    listprograms(programfilesource(&program, &stream, "x.prg"), options, out, {keepmessage, &said});
    if (messages) *messages = said;
    return text;
}

constexpr numbering none = {false, 0, 0};
constexpr numbering tens = {true, 10, 10};
const linenumbering asever = {none, none};
linenumbering numberedby(unsigned start, unsigned step) { return {{true, start, step}, none}; }
linenumbering renumberedby(unsigned start, unsigned step) { return {none, {true, start, step}}; }

std::string section(const std::vector<std::string>& lines, const char* start = "start tok64 x.prg\n")
{
    std::string text = start;
    for (const std::string& line : lines) text += line + "\n";
    return text + "stop tok64\n";
}

struct readcase {
    const char* what;
    int dialect;
    std::vector<std::string> lines;  // of the section, between its start and stop lines
    linenumbering numbering;
    std::vector<std::pair<int, bytes>> program;
};

// Every place where each dialect takes a line number, with labels, with
// numbers and renumbered; and the places that are none.
const readcase reads[] = {
    {"a label names the line after it, above and below", c64basic,
     {"@top", "PRINT", "GOTO @top", "GOTO @end", "@end", "END"}, asever,
     {{10, body(tprint)}, {20, body(tgoto + " 10")}, {30, body(tgoto + " 40")}, {40, body(tend)}}},
    {"GO TO with its blanks", c64basic, {"@a", "GO TO @a", "GO  TO  @a"}, asever,
     {{10, body(tgo + " " + tto + " 10")}, {20, body(tgo + "  " + tto + "  10")}}},
    {"GOSUB", c64basic, {"GOSUB @s", "END", "@s", "RETURN"}, asever,
     {{10, body(tgosub + " 30")}, {20, body(tend)}, {30, body(treturn)}}},
    {"THEN with a label, and with GOTO", c64basic, {"@a", "IF X THEN @a", "IF X THEN GOTO @a", "IF X GOTO @a"},
     asever,
     {{10, body(tif + " X " + tthen + " 10")},
      {20, body(tif + " X " + tthen + " " + tgoto + " 10")},
      {30, body(tif + " X " + tgoto + " 10")}}},
    {"THEN with a statement, and a label behind it", c64basic, {"@a", "IF X THEN PRINT:GOTO @a"}, asever,
     {{10, body(tif + " X " + tthen + " " + tprint + ":" + tgoto + " 10")}}},
    {"ON lists with blanks and an empty entry", c64basic, {"@a", "ON X GOTO @a, ,@b , @a", "@b", "ON X GOSUB @b,@a"},
     asever,
     {{10, body(ton + " X " + tgoto + " 10, ,20 , 10")}, {20, body(ton + " X " + tgosub + " 20,10")}}},
    {"RUN with a label, and bare", c64basic, {"@a", "RUN @a", "RUN"}, asever,
     {{10, body(trun + " 10")}, {20, body(trun)}}},
    {"BASIC 2.0 RESTORE takes no line: its @ is a character", c64basic, {"@a", "RESTORE @a"}, asever,
     {{10, body(trestore + " @A")}}},
    {"labels in strings, REM and DATA are text", c64basic,
     {"@a", "PRINT \"goto @a\":REM GOTO @a", "DATA GOTO @a,@a"}, asever,
     {{10, body(tprint + " \"GOTO @A\":" + trem + " GOTO @A")}, {20, body(tdata + " GOTO @A,@A")}}},
    {"an @ in an expression is a character", c64basic, {"@a", "X=@A"}, asever, {{10, body("X" + tequal + "@A")}}},
    {"names in any case, with digits and underscores", c64basic, {"@Main_Loop2", "GOTO @MAIN_LOOP2:GOTO @main_loop2"},
     asever, {{10, body(tgoto + " 10:" + tgoto + " 10")}}},
    {"a label whose name spells keywords", c64basic, {"@total", "@print", "GOTO @total:GOSUB @print"}, asever,
     {{10, body(tgoto + " 10:" + tgosub + " 10")}}},
    {"two labels name one line", c64basic, {"@a", "@b", "GOTO @a:GOTO @b"}, asever,
     {{10, body(tgoto + " 10:" + tgoto + " 10")}}},
    {"label lines with blanks and tabs around", c64basic, {"  @a\t", "GOTO @a"}, asever, {{10, body(tgoto + " 10")}}},
    {"numbered lines keep their numbers, the next ones go on by the step", c64basic,
     {"100 PRINT", "@x", "GOTO @x", "200 GOTO @x", "END"}, asever,
     {{100, body(tprint)}, {110, body(tgoto + " 110")}, {200, body(tgoto + " 110")}, {210, body(tend)}}},
    {"empty lines are passed over where lines are numbered", c64basic, {"@a", "", "  ", "PRINT", "", "GOTO @a"},
     asever, {{10, body(tprint)}, {20, body(tgoto + " 10")}}},
    {"line numbers in any case are targets as ever", c64basic, {"@a", "GOTO 20", "GOTO @a"}, asever,
     {{10, body(tgoto + " 20")}, {20, body(tgoto + " 10")}}},
    {"--number from a start by a step", c64basic, {"PRINT", "GOTO 100", "", "END"}, numberedby(100, 5),
     {{100, body(tprint)}, {105, body(tgoto + " 100")}, {110, body(tend)}}},
    {"--number takes numbered lines as they are", c64basic, {"5 PRINT", "GOTO 5", "50 END", "RUN"}, numberedby(10, 10),
     {{5, body(tprint)}, {15, body(tgoto + " 5")}, {50, body(tend)}, {60, body(trun)}}},
    {"--number with labels", c64basic, {"@a", "PRINT", "GOTO @a"}, numberedby(1000, 1),
     {{1000, body(tprint)}, {1001, body(tgoto + " 1000")}}},
    {"renumbered: every jump form of BASIC 2.0", c64basic,
     {"10 GOTO 30", "20 GOSUB 10:ON X GOTO 10, 20 ,,30", "30 IF X THEN 20", "40 IF X THEN GOTO 10", "50 GO TO 40",
      "60 RUN 50:RUN"},
     renumberedby(100, 10),
     {{100, body(tgoto + " 120")},
      {110, body(tgosub + " 100:" + ton + " X " + tgoto + " 100, 110 ,,120")},
      {120, body(tif + " X " + tthen + " 110")},
      {130, body(tif + " X " + tthen + " " + tgoto + " 100")},
      {140, body(tgo + " " + tto + " 130")},
      {150, body(trun + " 140:" + trun)}}},
    {"renumbered: numbers in strings, REM, DATA and expressions stay", c64basic,
     {"10 PRINT \"goto 10\";10:POKE 10,20:GOTO 20", "20 DATA 10:GOTO 10", "30 REM GOTO 10"}, renumberedby(1, 1),
     {{1, body(tprint + " \"GOTO 10\";10:" + tpoke + " 10,20:" + tgoto + " 2")},
      {2, body(tdata + " 10:GOTO 10")},
      {3, body(trem + " GOTO 10")}}},
    {"renumbered: blanks and leading zeros in a target", c64basic, {"10 GOTO 2 0", "20 GOTO 010 :END"},
     renumberedby(500, 500), {{500, body(tgoto + " 1000")}, {1000, body(tgoto + " 500 :" + tend)}}},
    {"renumbered with labels", c64basic, {"@a", "PRINT", "GOTO @a", "@b", "GOSUB @b"}, renumberedby(1000, 1),
     {{1000, body(tprint)}, {1001, body(tgoto + " 1000")}, {1002, body(tgosub + " 1002")}}},
    {"renumbered: a line without a number is line 0 where lines are not numbered", c64basic, {"PRINT", "10 GOTO 0"},
     renumberedby(5, 5), {{5, body(tprint)}, {10, body(tgoto + " 5")}}},
    {"Graphics52: its own keywords, the jumps of BASIC 2.0", graphics52, {"@a", "PLOT 1,2:GOTO @a", "ON X GOSUB @a"},
     asever, {{10, body("\xCE 1,2:" + tgoto + " 10")}, {20, body(ton + " X " + tgosub + " 10")}}},
    {"Graphics52 renumbered", graphics52, {"10 GOTO 20", "20 ON X GOTO 10,20"}, renumberedby(100, 100),
     {{100, body(tgoto + " 200")}, {200, body(ton + " X " + tgoto + " 100,200")}}},
    {"TFC3: ELSE is no keyword of it", tfc3, {"@a", "IF X THEN @a", "GOSUB @a:ELSE @a"}, asever,
     {{10, body(tif + " X " + tthen + " 10")}, {20, body(tgosub + " 10:" + "ELSE @A")}}},
    {"TFC3 renumbered", tfc3, {"1 RUN 2", "2 GO TO 1"}, renumberedby(10, 10),
     {{10, body(trun + " 20")}, {20, body(tgo + " " + tto + " 10")}}},
    {"C128 BASIC 7.0: ELSE, TRAP, RESUME, RESTORE and COLLISION", c128basic70,
     {"TRAP @e", "@t", "IF A THEN @x ELSE @y", "COLLISION 1,@x:COLLISION T(1,2),@y", "RESTORE @d", "@x", "RESUME @t",
      "@y", "GO TO @t", "@d", "DATA 1", "@e", "RESUME NEXT:TRAP:RESTORE:COLLISION 2:ELSE PRINT"},
     asever,
     {{10, body(ttrap + " 80")},
      {20, body(tif + " A " + tthen + " 50 " + telse + " 60")},
      {30, body(tcollision + " 1,50:" + tcollision + " T(1,2),60")},
      {40, body(trestore + " 70")},
      {50, body(tresume + " 20")},
      {60, body(tgo + " " + tto + " 20")},
      {70, body(tdata + " 1")},
      {80, body(tresume + " " + tnext + ":" + ttrap + ":" + trestore + ":" + tcollision + " 2:" + telse + " " + tprint)}}},
    {"C128 BASIC 7.1 renumbered", c128basic71,
     {"10 TRAP 50", "20 IF A THEN 30 ELSE 40", "30 COLLISION 1,40:RESTORE 50", "40 RESUME 20", "50 ON X GOSUB 10,20"},
     renumberedby(1000, 10),
     {{1000, body(ttrap + " 1040")},
      {1010, body(tif + " A " + tthen + " 1020 " + telse + " 1030")},
      {1020, body(tcollision + " 1,1030:" + trestore + " 1040")},
      {1030, body(tresume + " 1010")},
      {1040, body(ton + " X " + tgosub + " 1000,1010")}}},
    {"C128 BASIC 7.0 renumbered, no other numbers touched", c128basic70, {"10 ELSE 10:SOUND 1,10:GOTO 10"},
     renumberedby(7, 1), {{7, body(telse + " 7:" + "\xDA 1,10:" + tgoto + " 7")}}},
};

TEST(Labels, ListingsMakeTheirPrograms)
{
    for (const readcase& c : reads) {
        SCOPED_TRACE(c.what);
        outcome got = tokenizetext(section(c.lines), c.dialect, c.numbering);
        EXPECT_EQ("", got.messages);
        EXPECT_EQ(tokenizedall, got.result);
        ASSERT_EQ(1u, got.programs.size());
        EXPECT_EQ(hex(basicprogram(0x0801, c.program)), hex(got.programs[0]));
    }
}

// Check mode reads such a listing as output mode does: it finds nothing.
TEST(Labels, CheckModeFindsNothingInThem)
{
    for (const readcase& c : reads) {
        SCOPED_TRACE(c.what);
        outcome got = checktext(section(c.lines), c.dialect, c.numbering);
        std::string unexpected;
        // A jump to a line the program does not have, and a line 0, are
        // check mode's own findings.
        for (std::size_t at = 0; at < got.messages.size();) {
            std::size_t end = got.messages.find('\n', at) + 1;
            std::string line = got.messages.substr(at, end - at);
            if (line.find("which is not in the program") == std::string::npos
                && line.find("it becomes a line 0") == std::string::npos)
                unexpected += line;
            at = end;
        }
        EXPECT_EQ("", unexpected);
    }
}

struct errorcase {
    const char* what;
    std::vector<std::string> lines;    // of a section that begins at line 2 of the listing
    std::vector<std::string> options;  // of output mode
    std::string findings;              // "N: text" for each, as check mode gives them
};

// Every error of the new rules, at its line.
const errorcase errors[] = {
    {"an unknown label", {"@here", "GOTO @nowhere:GOSUB @Here"}, {"-2"}, "3: unknown label @nowhere\n"},
    {"a label defined twice", {"@a", "PRINT", "@A", "END"}, {"-2"}, "4: label @A is defined twice: first at line 2\n"},
    {"a label with no line after it", {"@a", "PRINT", "@b", "", "@c"}, {"-2"},
     "4: label @b has no line after it\n6: label @c has no line after it\n"},
    {"a computed GOTO", {"@a", "GOTO A"}, {"-2"}, "3: computed target after GOTO: a line number or a label is needed\n"},
    {"a computed GO TO", {"@a", "GO TO A"}, {"-2"},
     "3: computed target after GO TO: a line number or a label is needed\n"},
    {"a computed GOSUB", {"@a", "GOSUB (A)"}, {"-2"},
     "3: computed target after GOSUB: a line number or a label is needed\n"},
    {"a computed entry of an ON list", {"@a", "ON X GOTO @a,A", "ON X GOSUB B"}, {"-2"},
     "3: computed target after ON ... GOTO: a line number or a label is needed\n"
     "4: computed target after ON ... GOSUB: a line number or a label is needed\n"},
    {"a computed target where numbers are asked for", {"GOTO A"}, {"-2", "--number"},
     "2: computed target after GOTO: a line number or a label is needed\n"},
    {"a number the same as the one before", {"@a", "10 PRINT", "10 END"}, {"-2"}, "4: duplicate line number 10\n"},
    {"a number below the one before", {"@a", "20 PRINT", "10 END"}, {"-2"},
     "4: line number 10 is below the one before it (20)\n"},
    {"a numbered line below the numbers given before it", {"PRINT", "PRINT", "15 END"}, {"-2", "--number"},
     "4: line number 15 is below the one before it (20)\n"},
    {"a number above 63999", {"@a", "64000 PRINT"}, {"-2"},
     "3: line number 64000 is above the highest line number 63999\n3: * Illegal line number: 64000\n"},
    {"numbering that passes 63999", {"63995 PRINT", "@a", "END"}, {"-2"},
     "4: line number 64005 is above the highest line number 63999\n"},
    {"renumbering: a target that names no line", {"10 GOTO 20:GOSUB 10"}, {"-2", "--renumber"},
     "2: GOTO refers to line 20, which is not in the program\n"},
    {"renumbering: a target above 63999", {"10 ON X GOTO 10,70000"}, {"-2", "--renumber"},
     "2: ON ... GOTO refers to line 70000, above the highest line number 63999\n"},
    {"renumbering: numbers that do not ascend", {"20 PRINT", "10 PRINT", "10 END"}, {"-2", "--renumber"},
     "3: line number 10 is below the one before it (20)\n4: duplicate line number 10\n"},
    {"renumbering: a computed target", {"10 GOSUB X"}, {"-2", "--renumber"},
     "2: computed target after GOSUB: a line number or a label is needed\n"},
    {"renumbering past 63999", {"10 PRINT", "20 PRINT", "30 PRINT"}, {"-2", "--renumber=63990,9"},
     "4: renumbered, this line would be 64008, above the highest line number 63999\n"},
    // 156 bytes, as C128 BASIC lists them 159 characters: each target four
    // bytes longer.
    {"renumbering: a line too long with its new numbers",
     {"1 ON X GOTO " + [] {
          std::string list = "1";
          for (int i = 1; i < 74; ++i) list += ",1";
          return list;
      }()},
     {"-7", "--renumber=10000,1"}, "2: with its new numbers the line takes 452 bytes tokenized, more than 256\n"},
    {"C128 BASIC: a label of ELSE, TRAP, RESUME, RESTORE and COLLISION unknown",
     {"@a", "IF A THEN @a ELSE @b:TRAP @c:RESUME @d:RESTORE @e:COLLISION 1,@f"}, {"-7"},
     "3: unknown label @b\n3: unknown label @c\n3: unknown label @d\n3: unknown label @e\n3: unknown label @f\n"},
};

// A line of check mode's findings as output mode prints it: the tokenizer's
// own messages as ever, every other behind the listing's name.
std::string asoutput(const std::string& findings)
{
    std::string printed;
    for (std::size_t at = 0; at < findings.size();) {
        std::size_t end = findings.find('\n', at) + 1;
        std::string line = findings.substr(at, end - at);
        std::size_t text = line.find(": ") + 2;
        printed += line.compare(text, 2, "* ") == 0 ? line.substr(text) : "list.txt:" + line;
        at = end;
    }
    return printed;
}

std::string placed(const std::string& findings)
{
    std::string printed;
    for (std::size_t at = 0; at < findings.size();) {
        std::size_t end = findings.find('\n', at) + 1;
        printed += "list.txt:" + findings.substr(at, end - at);
        at = end;
    }
    return printed;
}

TEST(LabelErrors, OutputModeWritesNothingOfTheSection)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const errorcase& c : errors) {
        SCOPED_TRACE(c.what);
        scratchdir dir;
        writetext(dir.file("list.txt"), section(c.lines));
        std::vector<std::string> args = {"-o"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("list.txt");
        runresult r = runmorvane(dir.path, args);
        EXPECT_EQ("Processing: list.txt\nTokenizing: x.prg\n" + asoutput(c.findings)
                      + "Not written, for the errors above: x.prg\n",
                  r.err);
        EXPECT_EQ(1, r.status);
        EXPECT_FALSE(exists(dir.file("x.prg")));
    }
}

TEST(LabelErrors, CheckModeFindsThem)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const errorcase& c : errors) {
        SCOPED_TRACE(c.what);
        scratchdir dir;
        writetext(dir.file("list.txt"), section(c.lines));
        std::vector<std::string> args = {"-o", "--check"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("list.txt");
        runresult r = runmorvane(dir.path, args);
        EXPECT_EQ(placed(c.findings), r.err);
        EXPECT_EQ(1, r.status);
    }
}

// A section with errors is not written; the others of the listing are,
// and the run tells of it by its status.
TEST(LabelErrors, OnlyTheFaultySectionIsLeftOut)
{
    scratchdir dir;
    writetext(dir.file("list.txt"), section({"@a", "GOTO @b"}, "start tok64 bad.prg\n")
                                        + section({"@a", "GOTO @a"}, "start tok64 good.prg\n"));
    runresult r = runmorvane(dir.path, {opt("-o"), opt("-2"), "list.txt"});
    EXPECT_EQ("Processing: list.txt\nTokenizing: bad.prg\nlist.txt:3: unknown label @b\n"
              "Not written, for the errors above: bad.prg\nTokenizing: good.prg\n",
              r.err);
    EXPECT_EQ(1, r.status);
    EXPECT_FALSE(exists(dir.file("bad.prg")));
    EXPECT_EQ(basicprogram(0x0801, {{10, body(tgoto + " 10")}}), readbytes(dir.file("good.prg")));
}

// An archive or an image keeps nothing of a section with errors. Labels
// need no long option: the OS/2 flavour reads them too.
TEST(LabelErrors, AnErrorInAnArchiveOrImageLeavesItAsItWas)
{
    scratchdir dir;
    writetext(dir.file("good.txt"), section({"@a", "GOTO @a"}, "start tok64 good.prg\n"));
    writetext(dir.file("bad.txt"), section({"@a", "GOTO @b"}, "start tok64 bad.prg\n"));
    std::vector<std::vector<std::string>> writers = {{opt("-t")}};
    if (optionswitch == '-') writers.push_back({"--disk=w.d64"});
    for (const std::vector<std::string>& writer : writers) {
        SCOPED_TRACE(writer[0]);
        std::string written = writer[0] == opt("-t") ? "morvane.t64" : "w.d64";
        std::vector<std::string> args = {opt("-o"), opt("-2"), writer[0]};
        args.push_back("good.txt");
        ASSERT_EQ(0, runmorvane(dir.path, args).status);
        bytes before = readbytes(dir.file(written));
        args.back() = "bad.txt";
        EXPECT_EQ(1, runmorvane(dir.path, args).status);
        EXPECT_EQ(before, readbytes(dir.file(written)));
    }
}

// The standard input is a listing too, read whole before its sections.
TEST(Labels, RenumbersAListingFromAPipe)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    writetext(dir.file("list.txt"), section({"10 GOTO 20", "20 GOSUB 10"}));
    runresult r = runmorvane(dir.path, {"-o", "-2", "--renumber=1000,5", "-"}, dir.file("list.txt"));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Processing: -\nTokenizing: x.prg\n", r.err);
    EXPECT_EQ(basicprogram(0x0801, {{1000, body(tgoto + " 1005")}, {1005, body(tgosub + " 1000")}}),
              readbytes(dir.file("x.prg")));
}

struct numberingcase {
    const char* text;
    bool good;
    unsigned start;
    unsigned step;
};
constexpr numberingcase numberings[] = {
    {"100,5", true, 100, 5},  {"0,1", true, 0, 1},     {"63999,63999", true, 63999, 63999},
    {"7", true, 7, 10},       {"64000", false, 0, 0},  {"10,0", false, 0, 0},
    {"10,64000", false, 0, 0}, {"", false, 0, 0},      {"10,", false, 0, 0},
    {",5", false, 0, 0},      {"1,2,3", false, 0, 0},  {"-1,5", false, 0, 0},
    {"99999999999", false, 0, 0},
};

TEST(Labels, NumberingOptionsReadStartAndStep)
{
    for (const numberingcase& c : numberings) {
        SCOPED_TRACE(c.text);
        numbering got;
        EXPECT_EQ(c.good, readnumbering(c.text, &got));
        if (c.good) {
            EXPECT_EQ(c.start, got.start);
            EXPECT_EQ(c.step, got.step);
        }
    }
    numbering usual;
    ASSERT_TRUE(readnumbering(nullptr, &usual));
    EXPECT_TRUE(usual.given);
    EXPECT_EQ(10u, usual.start);
    EXPECT_EQ(10u, usual.step);
}

struct labellinecase {
    const char* text;
    const char* name;  // null for no label line
};
constexpr labellinecase labellines[] = {
    {"@a", "a"},        {"@Loop_2", "Loop_2"}, {" \t@x \t", "x"}, {"@", nullptr},   {"@1a", nullptr},
    {"@_a", nullptr},   {"@a b", nullptr},     {"10 @a", nullptr}, {"@a:", nullptr}, {"x@a", nullptr},
    {"", nullptr},      {"@a@b", nullptr},
};

TEST(Labels, ALabelLineHoldsOnlyItsName)
{
    for (const labellinecase& c : labellines) {
        SCOPED_TRACE(c.text);
        const char* name = nullptr;
        int length = 0;
        bool found = islabelline(c.text, &name, &length);
        EXPECT_EQ(c.name != nullptr, found);
        if (found && c.name) {
            EXPECT_EQ(std::string(c.name), std::string(name, static_cast<std::size_t>(length)));
        }
    }
}

}  // namespace
