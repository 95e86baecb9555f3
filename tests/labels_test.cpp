// Labels, lines without numbers and renumbering: listings against the
// programs they make, through the core in memory, for every place where a
// dialect takes a line number; every error at its line, as output mode and
// check mode print it; programs listed with labels; and the corpus listed
// with labels and renumbered, checked with a reader of jumps of the test's
// own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rooms.h"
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
// Two-byte tokens stand as one string, so tcollision + " 1,50" gives the bytes FE 17 and then the
// text. In these literals a hex escape runs on over following hex digits, which is why tokens are
// joined to text with + or are followed by a character that is no hex digit, as in "\xAAX".
const std::string tcollision = "\xFE\x17";  // also BASIC 10 and 65
const std::string tfgoto = "\xFE\x47";      // BASIC 65
const std::string tfgosub = "\xFE\x48";
// Both bytes of this token, and of tcgoto, are also printable ASCII, d and 0 here. Unlike the
// tokens above, it cannot be told from plain text by a high first byte.
const std::string treset = "\x64\x30";      // Simons' BASIC
const std::string tcgoto = "\x64\x25";
const std::string tnext = "\x82";
const std::string tfor = "\x81";

// Copies characters to unsigned bytes, so a token such as \x80 keeps its value whether or not char
// is signed. The result holds neither a line number nor an ending zero: those belong to the pair
// the body is put in and to basicprogram. An empty text gives an empty body, which the tables use
// for a line with nothing on it.
bytes body(const std::string& text) { return bytes(text.begin(), text.end()); }

// A program sink that keeps every program it is given whole, as its file
// would hold it; an abandoned one is not kept.
struct keptprograms {
    // Finished programs in the order they were completed. A section refused for its errors adds
    // nothing here, so the tests take a size of 0 or 1 as the sign of whether a program was made.
    std::vector<bytes> done;
    // The program being written. It is set afresh by keepbegin, grown by keepwrite, and copied to
    // done by keepcomplete or emptied by keepabandon.
    bytes current;
};

// Starts a program with its two-byte load address, low byte first: 0x0801 gives 01 08. Assigning
// the whole vector also drops what the program before it left in current. The return type is the
// core's outcome, because the struct of the same name is declared further down.
outcome keepbegin(void* context, const char*, int address)
{
    auto* kept = static_cast<keptprograms*>(context);
    kept->current = {static_cast<unsigned char>(address & 0xFF), static_cast<unsigned char>(address >> 8 & 0xFF)};
    return outcome::done;
}

// Appends one piece; a program may come in several. The parameter named bytes hides the type of
// that name inside this function.
void keepwrite(void* context, const unsigned char* bytes, std::size_t count)
{
    auto* kept = static_cast<keptprograms*>(context);
    kept->current.insert(kept->current.end(), bytes, bytes + count);
}

// Keeps a copy of the finished program. The buffer is not emptied here, since keepbegin replaces
// its content before the next program is written.
outcome keepcomplete(void* context, int)
{
    auto* kept = static_cast<keptprograms*>(context);
    kept->done.push_back(kept->current);
    return outcome::done;
}

void keepabandon(void* context) { static_cast<keptprograms*>(context)->current.clear(); }

// Findings behind their line, as "3: text"; the other messages as they are.
void keepmessage(void* context, const message& said)
{
    auto* text = static_cast<std::string*>(context);
    // Nothing is put between two messages: a text brings its own line end. The loops below that
    // cut the collected messages apart at line breaks depend on that.
    if (said.kind == messagekind::finding) *text += std::to_string(said.line) + ": ";
    *text += said.text;
}

// What a run over a listing gave. From here on the plain name outcome means this struct within the
// namespace and hides the core's enumeration, so the core's values have to be written
// morvane::outcome.
struct outcome {
    morvane::outcome result;
    // Filled by tokenizetext from its sink; checktext leaves it empty, as check mode is given no
    // sink.
    std::vector<bytes> programs;
    std::string messages;
};

// Output mode on a listing in memory.
outcome tokenizetext(const std::string& listing, int forced, const linenumbering& numbering,
                     bool autodialect = false, const notation& how = tok64)
{
    // One stream object serves all calls and is opened anew on each. The helper must therefore not
    // be nested or run from two threads; calls one after another, as in these tests, are fine,
    // because the result is copied out before the return.
    static bytestream stream;
    // The span points into the listing's own storage and copies nothing, so the string has to
    // outlive the reading. It does even where a caller passes a temporary, which lives until the
    // call is over.
    memoryspan span = {reinterpret_cast<const unsigned char*>(listing.data()), listing.size()};
    openstream(stream, memoryreader(&span));
    keptprograms kept;
    outcome got;
    // The four functions share the local kept through the last member, the context pointer that
    // they are handed back. The sink and kept must both live until tokenizelisting returns.
    const programsink sink = {keepbegin, keepwrite, keepcomplete, keepabandon, &kept};
    // The name x.prg matches the one that sectiontext puts in its start line by default. Messages
    // go straight into got while the run goes on, and the programs are copied into it afterwards.
    got.result = tokenizelisting(testspace(), stream, {forced, autodialect, true, numbering, how, "x.prg"}, sink,
                                 {keepmessage, &got.messages});
    got.programs = kept.done;
    return got;
}

// Check mode on a listing in memory.
outcome checktext(const std::string& listing, int forced, const linenumbering& numbering)
{
    // A stream of its own, apart from the one in tokenizetext, but with the same rule: one call at
    // a time, opened anew on each.
    static bytestream stream;
    memoryspan span = {reinterpret_cast<const unsigned char*>(listing.data()), listing.size()};
    openstream(stream, memoryreader(&span));
    outcome got;
    // Takes the same forced dialect and numbering as tokenizetext, so that a row of a table can be
    // put through both modes and the two compared. No sink is passed, and the messages are the
    // whole result beside the outcome.
    got.result = checklisting(testspace(), stream, forced, false, {keepmessage, &got.messages}, nullptr, numbering);
    return got;
}

// Input mode on a program in memory.
std::string listbytes(const bytes& file, const listoptions& options, std::string* messages = nullptr)
{
    // Both the stream and the program file behind it are kept between calls and set up again by
    // each call, so listbytes cannot be nested either. The span borrows the caller's bytes for the
    // length of the call.
    static bytestream stream;
    static programfile program;
    memoryspan span = {file.data(), file.size()};
    openstream(stream, memoryreader(&span));
    std::string text;
    std::string said;
    // A lambda without captures can serve as a plain function pointer; the string it appends to
    // comes in as the context instead. The size is passed on to append, so a zero character in the
    // text would not cut it short.
    const textsink out = {[](void* context, const char* t, std::size_t size) {
                              static_cast<std::string*>(context)->append(t, size);
                              return true;
                          },
                          &text};
    listprograms(testspace(), programfilesource(&program, &stream, "x.prg"), options, out, {keepmessage, &said});
    // Messages are gathered in any case and handed over just when asked for. They replace what the
    // caller's string held, where keepmessage on its own would append to it.
    if (messages) *messages = said;
    return text;
}

// A numbering that was not asked for: given is false, and start and step then carry no meaning.
constexpr numbering none = {false, 0, 0};
// Neither --number nor --renumber. Labels still get their lines numbered in this mode: the first
// case below expects 10, 20, 30 and 40 although no option is given.
const linenumbering asever = {none, none};
// Fills the first member, which stands for --number: lines without a number get one and numbered
// lines keep theirs. From 100 by 5 the lines become 100, 105, 110. After a numbered line the count
// goes on from that number, so with a step of 10 the line behind 5 PRINT is 15.
linenumbering numberedby(unsigned start, unsigned step) { return {{true, start, step}, none}; }
linenumbering renumberedby(unsigned start, unsigned step) { return {none, {true, start, step}}; }

std::string sectiontext(const std::vector<std::string>& lines, const char* start = "start tok64 x.prg\n")
{
    std::string text = start;
    for (const std::string& line : lines) text += line + "\n";
    return text + "stop tok64\n";
}

// One listing and the program it must make. The same rows serve output mode and check mode, so a
// row added to the table is held to the conditions of both tests.
struct readcase {
    const char* what;
    // Forced on the reader, since the start line that sectiontext writes names no dialect.
    int dialect;
    std::vector<std::string> lines;  // of the section, between its start and stop lines
    linenumbering numbering;
    // Expected lines as pairs of number and tokenized body, in the order of the file. Labels and
    // passed-over empty lines do not appear, as they make no line of the program.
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
     {"0 END", "10 GOTO 30", "20 GOSUB 10:ON X GOTO 10, 20 ,,30", "30 IF X THEN 20", "40 IF X THEN GOTO 10",
      "50 GO TO 40", "60 RUN 50:RUN"},
     renumberedby(100, 10),
     {{100, body(tend)},
      {110, body(tgoto + " 130")},
      {120, body(tgosub + " 110:" + ton + " X " + tgoto + " 110, 120 ,100,130")},
      {130, body(tif + " X " + tthen + " 120")},
      {140, body(tif + " X " + tthen + " " + tgoto + " 110")},
      {150, body(tgo + " " + tto + " 140")},
      {160, body(trun + " 150:" + trun)}}},
    // The machine goes to line 0 where a GOTO or GOSUB has no number, and
    // from an empty entry of an ON list: renumbered, they go on naming it.
    // Bare THEN and RUN are no jumps (RUN starts the program afresh).
    {"renumbered: bare targets are line 0", c64basic,
     {"0 PRINT", "10 GOTO:GOSUB :ON X GOTO 0,,10,", "20 GO TO", "30 IF A GOTO", "40 IF A THEN:RUN"},
     renumberedby(100, 10),
     {{100, body(tprint)},
      {110, body(tgoto + "100:" + tgosub + " 100:" + ton + " X " + tgoto + " 100,100,110,100")},
      {120, body(tgo + " " + tto + "100")},
      {130, body(tif + " A " + tgoto + "100")},
      {140, body(tif + " A " + tthen + ":" + trun)}}},
    {"renumbered from 0: line 0 keeps its number, a bare target stays bare", c64basic,
     {"0 PRINT", "5 GOTO:ON X GOSUB 5,"}, renumberedby(0, 10),
     {{0, body(tprint)}, {10, body(tgoto + ":" + ton + " X " + tgosub + " 10,")}}},
    {"C128 BASIC renumbered: bare GOTO, GOSUB and ON entries; bare TRAP, RESUME, RESTORE and ELSE are no jumps",
     c128basic70, {"0 TRAP:RESUME:RESTORE", "10 IF A THEN GOSUB:ELSE GOTO", "20 ON X GOSUB ,10"},
     renumberedby(10, 10),
     {{10, body(ttrap + ":" + tresume + ":" + trestore)},
      {20, body(tif + " A " + tthen + " " + tgosub + "10:" + telse + " " + tgoto + "10")},
      {30, body(ton + " X " + tgosub + " 10,20")}}},
    {"renumbered: numbers in strings, REM, DATA and expressions stay; a colon ends DATA", c64basic,
     {"10 PRINT \"goto 10\";10:POKE 10,20:GOTO 20", "20 DATA 10:GOTO 10", "30 REM GOTO 10"}, renumberedby(1, 1),
     {{1, body(tprint + " \"GOTO 10\";10:" + tpoke + " 10,20:" + tgoto + " 2")},
      {2, body(tdata + " 10:" + tgoto + " 1")},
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
    {"BASIC 3.5: ELSE, TRAP, RESUME and RESTORE take labels", basic35,
     {"TRAP @e", "@t", "IF A THEN @x ELSE @t", "RESTORE @x", "@x", "RESUME @t", "@e", "RESUME NEXT:TRAP:ELSE PRINT"},
     asever,
     {{10, body(ttrap + " 50")},
      {20, body(tif + " A " + tthen + " 40 " + telse + " 20")},
      {30, body(trestore + " 40")},
      {40, body(tresume + " 20")},
      {50, body(tresume + " " + tnext + ":" + ttrap + ":" + telse + " " + tprint)}}},
    {"BASIC 3.5 renumbered", basic35, {"10 TRAP 30", "20 IF A THEN 10 ELSE 30", "30 RESUME 20:RESTORE 10"},
     renumberedby(100, 5),
     {{100, body(ttrap + " 110")},
      {105, body(tif + " A " + tthen + " 100 " + telse + " 110")},
      {110, body(tresume + " 105:" + trestore + " 100")}}},
    {"BASIC 10: COLLISION and ELSE take labels", basic10, {"@a", "COLLISION 1,@b:IF A THEN @a ELSE @b", "@b", "END"},
     asever, {{10, body(tcollision + " 1,20:" + tif + " A " + tthen + " 10 " + telse + " 20")}, {20, body(tend)}}},
    {"BASIC 65: FGOTO and FGOSUB take a label, COLLISION too", basic65,
     {"@a", "FGOTO @b:FGOSUB @a", "@b", "COLLISION 2,@a"}, asever,
     {{10, body(tfgoto + " 20:" + tfgosub + " 10")}, {20, body(tcollision + " 2,10")}}},
    {"BASIC 65 renumbered: a computed FGOTO stays as it is", basic65,
     {"10 FGOTO 20", "20 FGOSUB 10:TRAP 20", "30 FGOTO 10+X:FGOTO X"}, renumberedby(1, 1),
     {{1, body(tfgoto + " 2")}, {2, body(tfgosub + " 1:" + ttrap + " 2")}, {3, body(tfgoto + " 10\xAAX:" + tfgoto + " X")}}},
    {"Simons' BASIC: RESET and CGOTO take labels; its GOTO as BASIC 2.0's", simonsbasic,
     {"@a", "RESET @b:CGOTO @a", "@b", "GOTO @a:CGOTO X"}, asever,
     {{10, body(treset + " 20:" + tcgoto + " 10")}, {20, body(tgoto + " 10:" + tcgoto + " X")}}},
    {"Simons' BASIC renumbered", simonsbasic, {"5 RESET 7", "7 CGOTO 5:CGOTO 5*X"}, renumberedby(10, 10),
     {{10, body(treset + " 20")}, {20, body(tcgoto + " 10:" + tcgoto + " 5\xACX")}}},
};

TEST(Labels, ListingsMakeTheirPrograms)
{
    for (const readcase& c : reads) {
        SCOPED_TRACE(c.what);
        outcome got = tokenizetext(sectiontext(c.lines), c.dialect, c.numbering);
        // Listings that are in order must be silent as well as right, so a stray warning fails the
        // case even where the bytes agree.
        EXPECT_EQ("", got.messages);
        EXPECT_EQ(morvane::outcome::done, got.result);
        // An ASSERT, because the next line reads the first program. It leaves the whole test, so
        // the cases behind a failing one are not run.
        ASSERT_EQ(1u, got.programs.size());
        // The expected file is built at 0x0801 for each dialect, C128 BASIC too: forcing a dialect
        // is not expected to move the load address of a section that gives none. Comparing as hex
        // text makes a failure readable byte by byte.
        EXPECT_EQ(hex(basicprogram(0x0801, c.program)), hex(got.programs[0]));
    }
}

// Check mode reads such a listing as output mode does: it finds nothing.
TEST(Labels, CheckModeFindsNothingInThem)
{
    for (const readcase& c : reads) {
        SCOPED_TRACE(c.what);
        outcome got = checktext(sectiontext(c.lines), c.dialect, c.numbering);
        // Collects the lines that are not expected instead of failing at the first, so that one
        // failure shows them together.
        std::string unexpected;
        // A jump to a line the program does not have, and a line 0, are
        // check mode's own findings.
        for (std::size_t at = 0; at < got.messages.size();) {
            // Steps past the line break, so line includes it and the next turn starts at the
            // following message. This needs a line break at the end of each message: without one,
            // find gives npos, npos + 1 is 0, and the loop would not move on.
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

// One faulty section with what is reported for it. Both error tests run the program itself on it,
// in a directory of its own, and derive from the one findings text what each mode prints.
struct errorcase {
    const char* what;
    std::vector<std::string> lines;    // of a section that begins at line 2 of the listing
    // Passed between -o and the name of the listing. The first one forces the dialect, -2 or -7 in
    // this table, and the numbering options follow it.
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
    {"renumbering: a bare GOTO, GO TO and GOSUB where the program has no line 0",
     {"10 PRINT:GOTO", "20 GO TO :GOSUB"},
     {"-2", "--renumber"},
     "2: GOTO without a line number goes to line 0, which is not in the program\n"
     "3: GO TO without a line number goes to line 0, which is not in the program\n"
     "3: GOSUB without a line number goes to line 0, which is not in the program\n"},
    {"renumbering: empty ON entries where the program has no line 0", {"10 ON X GOTO 10,,10:ON X GOSUB 10,"},
     {"-2", "--renumber"},
     "2: empty entry of ON ... GOTO goes to line 0, which is not in the program\n"
     "2: empty entry of ON ... GOSUB goes to line 0, which is not in the program\n"},
    {"renumbering with labels: the lines are numbered from 10, none is line 0", {"@a", "PRINT:GOTO @a:GOTO"},
     {"-2", "--renumber"}, "3: GOTO without a line number goes to line 0, which is not in the program\n"},
    {"renumbering: a label that names no line is no bare target", {"@a", "GOTO @nowhere:GOTO @a"},
     {"-2", "--renumber"}, "3: unknown label @nowhere\n"},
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
    // Rebuilds what output mode prints from the form with line numbers in front. "3: unknown label
    // @x" becomes "list.txt:3: unknown label @x", while "3: * Illegal line number: 64000" loses
    // its number and is printed as "* Illegal line number: 64000".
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
    // Check mode puts the listing's name before the tokenizer's own messages too, those beginning
    // with "* ", so here no line is treated apart as asoutput does.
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
    // The options of the table are written out with their dashes, and some of them are long ones,
    // so the whole test is passed over where the option switch is another character.
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const errorcase& c : errors) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, so that a file written by one case cannot make the
        // check for a missing x.prg fail in the next.
        scratchdir dir;
        writetext(dir.file("list.txt"), sectiontext(c.lines));
        std::vector<std::string> args = {"-o"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("list.txt");
        runresult r = runmorvane(dir.path, args);
        // The whole error output is compared, not searched, so the order counts as well: the
        // listing's name, the section's name, the findings, and last the line that says the
        // section was not written. A second report of the same error would fail here.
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
        writetext(dir.file("list.txt"), sectiontext(c.lines));
        // The same arguments as in the test above with --check added. Check mode prints neither
        // Processing nor Tokenizing lines, so its output must be the findings and nothing else.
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
    writetext(dir.file("list.txt"), sectiontext({"@a", "GOTO @b"}, "start tok64 bad.prg\n")
                                        + sectiontext({"@a", "GOTO @a"}, "start tok64 good.prg\n"));
    // Short options through opt, which lets this test run in the OS/2 flavour too, unlike its
    // neighbours with long options.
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
    writetext(dir.file("good.txt"), sectiontext({"@a", "GOTO @a"}, "start tok64 good.prg\n"));
    writetext(dir.file("bad.txt"), sectiontext({"@a", "GOTO @b"}, "start tok64 bad.prg\n"));
    // Each entry is one way to write into a container. The disk image is added just for the
    // flavour with dashes, because it has no short form here.
    std::vector<std::vector<std::string>> writers = {{opt("-t")}};
    if (optionswitch == '-') writers.push_back({"--disk=w.d64"});
    for (const std::vector<std::string>& writer : writers) {
        SCOPED_TRACE(writer[0]);
        // The archive is not named on the command line, so its default name has to be known here;
        // the image carries the name given in its option.
        std::string written = writer[0] == opt("-t") ? "morvane.t64" : "w.d64";
        std::vector<std::string> args = {opt("-o"), opt("-2"), writer[0]};
        // The listing's name must stay the last argument, as it is swapped for the faulty one
        // through args.back() below.
        args.push_back("good.txt");
        // The run that makes the container. Without a success here there would be no earlier state
        // to compare with, hence the ASSERT.
        ASSERT_EQ(0, runmorvane(dir.path, args).status);
        bytes before = readbytes(dir.file(written));
        args.back() = "bad.txt";
        EXPECT_EQ(1, runmorvane(dir.path, args).status);
        // Compares the whole file byte by byte, so neither a half-written entry nor a changed
        // directory of the container would pass.
        EXPECT_EQ(before, readbytes(dir.file(written)));
    }
}

// The standard input is a listing too, read whole before its sections.
TEST(Labels, RenumbersAListingFromAPipe)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    writetext(dir.file("list.txt"), sectiontext({"10 GOTO 20", "20 GOSUB 10"}));
    runresult r = runmorvane(dir.path, {"-o", "-2", "--renumber=1000,5", "-"}, dir.file("list.txt"));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Processing: -\nTokenizing: x.prg\n", r.err);
    EXPECT_EQ(basicprogram(0x0801, {{1000, body(tgoto + " 1005")}, {1005, body(tgosub + " 1000")}}),
              readbytes(dir.file("x.prg")));
}

struct numberingcase {
    const char* text;
    // Whether the text is accepted. For a refused one start and step are not looked at, and the
    // zeros in those rows are fillers.
    bool good;
    unsigned start;
    unsigned step;
};
// The bounds as the rows show them: a start from 0 to 63999 and a step from 1 to 63999. A start
// alone takes a step of 10, so "7" means 7,10. An empty text, an empty half, a third number and a
// sign are refused, and so is a number too large for 32 bits, which must not wrap round into the
// range.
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
    // A null text stands for the option without a value, as in a bare --renumber, and gives 10 by
    // 10. It differs from the empty string, which the table above has as refused.
    ASSERT_TRUE(readnumbering(nullptr, &usual));
    EXPECT_TRUE(usual.given);
    EXPECT_EQ(10u, usual.start);
    EXPECT_EQ(10u, usual.step);
}

struct labellinecase {
    const char* text;
    // The expected name comes without its @ and in the case it was written in; that upper and
    // lower case name the same label is a matter of the lookup, not of this function.
    const char* name;  // null for no label line
};
// A name begins with a letter and goes on with letters, digits and underscores. Blanks and tabs
// may stand around it but not inside, and nothing else may share the line: a number before it or a
// colon behind it makes it no label line.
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
        // The name comes back as a start and a length, not as a string with an ending zero, so
        // trailing blanks in the text do not get into the comparison below.
        bool found = islabelline(c.text, &name, &length);
        EXPECT_EQ(c.name != nullptr, found);
        // Looks at both conditions, since a label found where none is expected has a null c.name,
        // and a std::string must not be built from a null pointer. The EXPECT above has already
        // reported such a case.
        if (found && c.name) {
            EXPECT_EQ(std::string(c.name), std::string(name, static_cast<std::size_t>(length)));
        }
    }
}

// One program and its listing with labels. The rows are used twice: for the text that is written,
// and for the program which that text makes when it is read back.
struct listingcase {
    const char* what;
    // Decides the dialect as well: ReadsBackRenumberedOrAsItWas asks knownbasic for the one that
    // belongs to this load address. The rows for C128 BASIC therefore use 0x1C01 instead of
    // 0x0801.
    int address;
    std::vector<std::pair<int, bytes>> program;
    // With labelsrenumbered lines lose their numbers, except where a body cannot stand without
    // one; with labelskept they keep them and just the jump targets turn into labels.
    int labels;
    bool exact;
    std::vector<std::string> lines;  // of the section
    // Empty where labels could be written. Otherwise it is the one message that gives the reason,
    // and lines then hold the plain listing. ReadsBackRenumberedOrAsItWas uses the emptiness as
    // its sign for which of the two happened.
    std::string messages;
};

const std::vector<std::pair<int, bytes>> jumping = {
    {10, body(tprint)}, {20, body(tgoto + " 10")}, {30, body(tgosub + " 50")}, {40, body(tend)}, {50, body(treturn)}};

const std::vector<std::pair<int, bytes>> bare = {{0, body(tprint)},
                                                 {10, body(tgoto)},
                                                 {20, body(ton + " X " + tgosub + " 0,,10,")},
                                                 {30, body(tgo + " " + tto + " :" + tgosub + ":" + trun)}};

// 45 codes, 0x01 and 0x02 by turns beginning with 0x01, which list as {ct a} and {ct b}: 270
// characters from 45 bytes. Objects at namespace scope are set up in the order they stand in, so
// this has to come before listings, which reads it.
const std::string alternating = [] {
    std::string codes;
    for (int i = 0; i < 45; ++i) codes += static_cast<char>(i % 2 ? 0x02 : 0x01);
    return codes;
}();

const listingcase listings[] = {
    {"labels at the targets, no numbers", 0x0801, jumping, labelsrenumbered, false,
     {"@l10", "PRINT", "GOTO @l10", "GOSUB @l50", "END", "@l50", "RETURN"}, ""},
    {"labels at the targets, the numbers kept", 0x0801, jumping, labelskept, false,
     {"@l10", "10 PRINT", "20 GOTO @l10", "30 GOSUB @l50", "40 END", "@l50", "50 RETURN"}, ""},
    {"without a jump a label at the start numbers the lines", 0x0801, {{100, body(tprint)}, {200, body(tend)}},
     labelsrenumbered, false, {"@l100", "PRINT", "END"}, ""},
    {"without a jump, keeping the numbers, no label at all", 0x0801, {{100, body(tprint)}, {200, body(tend)}},
     labelskept, false, {"100 PRINT", "200 END"}, ""},
    {"every jump form of C128 BASIC", 0x1C01,
     {{0, body(tend)},
      {10, body(ttrap + " 50")},
      {20, body(tif + " A " + tthen + " 30 " + telse + " 40")},
      {30, body(tcollision + " 1,40:" + trestore + " 50:" + ton + " X " + tgosub + " 10,,20")},
      {40, body(tresume + " 20:" + tgo + " " + tto + " 10")},
      {50, body(trun + " 10")}},
     labelsrenumbered, false,
     {"@l0", "END", "@l10", "TRAP @l50", "@l20", "IF a THEN @l30 ELSE @l40", "@l30",
      "COLLISION 1,@l40:RESTORE @l50:ON x GOSUB @l10,@l0,@l20", "@l40", "RESUME @l20:GO TO @l10", "@l50",
      "RUN @l10"},
     ""},
    // A bare GOTO or GOSUB and an empty ON entry go to line 0: with labels
    // they name it as a target does, keeping the numbers they stay bare.
    {"bare targets name line 0", 0x0801, bare, labelsrenumbered, false,
     {"@l0", "PRINT", "@l10", "GOTO@l0", "ON x GOSUB @l0,@l0,@l10,@l0", "GO TO @l0:GOSUB@l0:RUN"}, ""},
    {"bare targets name line 0, the numbers kept", 0x0801, bare, labelskept, false,
     {"@l0", "0 PRINT", "@l10", "10 GOTO", "20 ON x GOSUB @l0,,@l10,", "30 GO TO :GOSUB:RUN"}, ""},
    // 45 codes that list as six characters each and 61 empty entries: 346
    // characters, 529 with labels, 468 with the new numbers.
    {"bare targets name line 0 in a line too long for labels", 0x0801,
     {{0, body(tend)}, {10, body(tprint + "\"" + alternating + "\":" + ton + "X" + tgoto + std::string(60, ','))}},
     labelsrenumbered, false,
     {"@l0", "END", [] {
          std::string line = "PRINT\"";
          for (int i = 0; i < 45; ++i) line += i % 2 ? "{ct b}" : "{ct a}";
          line += "\":ONxGOTO10";
          for (int i = 0; i < 60; ++i) line += ",10";
          return line;
      }()},
     ""},
    {"a bare target where the program has no line 0: no labels", 0x0801, {{10, body(tprint + ":" + tgosub)}},
     labelsrenumbered, false, {"10 PRINT:GOSUB"},
     "* Listed without labels: x.prg, line 10: GOSUB without a line number goes to line 0, which is not in the "
     "program\n"},
    {"an empty ON entry where the program has no line 0: no labels, the numbers kept", 0x0801,
     {{10, body(ton + " X " + tgoto + " 10,,10")}}, labelskept, false, {"10 ON x GOTO 10,,10"},
     "* Listed without labels: x.prg, line 10: empty entry of ON ... GOTO goes to line 0, which is not in the "
     "program\n"},
    {"bodies that cannot stand without their number keep it", 0x0801,
     {{1, body(tgoto + " 4")}, {2, body("")}, {3, body("5")}, {4, body("@AB")}, {5, body("\x90 TOK")}},
     labelsrenumbered, false, {"GOTO @l4", "20", "30 5", "@l4", "40 @ab", "50 STOP tok"}, ""},
    {"a target that a letter or keyword follows is written as its number", 0x1C01,
     {{100, body(tif + "A" + tthen + "200" + telse + "300")}, {200, body(tgoto + "100X")}, {300, body(tend)}},
     labelsrenumbered, false, {"@l100", "IFaTHEN20ELSE@l300", "@l200", "GOTO10x", "@l300", "END"}, ""},
    {"keeping the numbers, a target not written as its number stays", 0x0801,
     {{10, body(tgoto + " 010:" + tgoto + " 1 0:" + tgoto + " 10")}}, labelskept, false,
     {"@l10", "10 GOTO 010:GOTO 1 0:GOTO @l10"}, ""},
    {"an @ where a line number goes is escaped", 0x0801, {{10, body(tif + " X " + tthen + "@A")}}, labelsrenumbered,
     false, {"@l10", "IF x THEN{064}a"}, ""},
    {"exact, with labels", 0x0801, {{10, body(tgo + tto + "10")}, {20, body(tgoto + "10")}}, labelsrenumbered, true,
     {"@l10", "{203}TO@l10", "GOTO@l10"}, ""},
    {"exact, keeping the numbers", 0x0801, {{10, body(tgo + tto + "10")}}, labelskept, true,
     {"@l10", "10 {203}TO@l10"}, ""},
    {"a target that names no line: no labels", 0x0801, {{10, body(tgoto + " 20")}}, labelsrenumbered, false,
     {"10 GOTO 20"}, "* Listed without labels: x.prg, line 10: GOTO refers to line 20, which is not in the program\n"},
    {"numbers that do not ascend: no labels", 0x0801, {{20, body(tgoto + " 10")}, {10, body(tend)}}, labelskept, false,
     {"20 GOTO 10", "10 END"},
     "* Listed without labels: x.prg, line 10: line number 10 is below the one before it (20)\n"},
    {"a computed target: no labels", 0x0801, {{10, body(tgosub + " X")}}, labelsrenumbered, false, {"10 GOSUB x"},
     "* Listed without labels: x.prg, line 10: computed target after GOSUB: a line number or a label is needed\n"},
    {"a number above 63999: no labels", 0x0801, {{10, body(tgoto + " 10")}, {65000, body(tend)}}, labelsrenumbered,
     false, {"10 GOTO 10", "65000 END"},
     "* Listed without labels: x.prg, line 65000: line number 65000 is above the highest line number 63999\n"},
};

TEST(ListLabels, WritesLabelsAtTheJumpTargets)
{
    for (const listingcase& c : listings) {
        SCOPED_TRACE(c.what);
        std::string messages;
        std::string text = listbytes(basicprogram(c.address, c.program), {false, false, c.exact, true, 0, c.labels}, &messages);
        std::vector<sectionfound> found = sections(text);
        // The check for one section comes first, because found[0] is read next.
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ(c.lines, found[0].lines);
        EXPECT_EQ(c.messages, messages);
    }
}

// What the listing with labels reads back as: the program renumbered from
// 10 by 10, or as it was.
TEST(ListLabels, ReadsBackRenumberedOrAsItWas)
{
    for (const listingcase& c : listings) {
        SCOPED_TRACE(c.what);
        bytes program = basicprogram(c.address, c.program);
        // The same dialect is used for both readings, so a difference between the programs can
        // come from the labels alone.
        int dialect = knownbasic(c.address);
        std::string plain = listbytes(program, {false, false, c.exact, true, 0});
        std::string labeled = listbytes(program, {false, false, c.exact, true, 0, c.labels});
        // A listing without its numbers is numbered again from 10 by 10 when it is read. Where the
        // labels were refused, or the numbers kept, the old numbers still stand in the text, so
        // the plain listing has to be read without renumbering for a fair comparison.
        bool renumbered = c.labels == labelsrenumbered && c.messages.empty();
        outcome expected = tokenizetext(plain, dialect, renumbered ? renumberedby(10, 10) : asever);
        outcome got = tokenizetext(labeled, dialect, asever);
        ASSERT_EQ(1u, expected.programs.size());
        ASSERT_EQ(1u, got.programs.size());
        EXPECT_EQ(hex(expected.programs[0]), hex(got.programs[0]));
        // An exact listing that keeps its numbers must give back the very bytes of the file. This
        // is stronger than agreeing with the plain listing, which might have lost the same thing.
        // A renumbered one is left out, since new numbers may change the bytes.
        if (c.exact && !renumbered) {
            EXPECT_EQ(hex(program), hex(got.programs[0]));
        }
    }
}

// The lines of a listing's first program: of a petcat listing those
// behind its header, but the empty ones, which its reader passes over.
std::vector<std::string> programtext(const std::string& listing, const notation& how)
{
    // The other notations use start and stop lines, which sections can read. A listing without a
    // section gives an empty result instead of reading past the end.
    if (how.kind != petcatnotation) {
        std::vector<sectionfound> found = sections(listing);
        return found.empty() ? std::vector<std::string>{} : found[0].lines;
    }
    std::vector<std::string> lines;
    bool header = false;
    for (std::size_t at = 0; at < listing.size();) {
        std::size_t end = listing.find('\n', at);
        // The last line may lack its line break; its end is then the end of the text, and at moves
        // past it so that the loop stops.
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(at, end - at);
        at = end + 1;
        // Asked before header is set for the current line, so the header line itself is not among
        // the result. From then on a line beginning with ; is kept like the others, which lets a
        // body wrongly written that way show up in the comparison.
        if (header && !line.empty()) lines.push_back(line);
        // For an empty line this reads the character at position size(), which std::string defines
        // as the zero character, so no check for emptiness is needed.
        header = header || line[0] == ';';
    }
    return lines;
}

const notation petcat = {petcatnotation, graphicsset, false, madein(testspace())};
const notation unicode = {unicodenotation, graphicsset, false, madein(testspace())};

// Bodies that a reader would take for something else than the line: a
// number, a label line, a petcat header or comment (";" first), a stop
// line, nothing; and those that only look so.
const std::vector<std::pair<int, bytes>> lookalikes = {
    {10, body(tgoto + " 20")}, {20, body(";" + tprint)}, {30, body("5" + tprint)},      {40, body("@AB")},
    {50, body("")},            {60, body("\x90 TOK")},   {70, body("START TOK64 X")}, {80, body(" " + tprint)}};

// The expected lines for one notation, exact or not. The program is the same in each row, so the
// rows differ just in how the listing has to protect a body.
struct standalonecase {
    notation how;
    bool exact;
    std::vector<std::string> lines;
};

// The original lines already run from 10 by 10, so a number that is kept looks the same before and
// after. The rows show two ways to protect a body: its number stays, as in 60 STOP tok, or a
// letter is written as its code, as in STOP {084}ok, after which the line can go without. The ;
// body needs its number in the petcat notation alone.
const standalonecase standalones[] = {
    {tok64, false,
     {"GOTO @l20", "@l20", ";PRINT", "30 5PRINT", "40 @ab", "50", "60 STOP tok", "start tok64 x", "PRINT"}},
    {tok64, true,
     {"GOTO @l20", "@l20", ";PRINT", "30 5PRINT", "40 @ab", "50", "STOP {084}ok", "start {084}ok64 x",
      "{032}PRINT"}},
    {petcat, false,
     {"goto @l20", "@l20", "20 ;print", "30 5print", "40 @ab", "50", "stop {t}ok", "start {t}ok64 x",
      "{$20}print"}},
    {petcat, true,
     {"goto @l20", "@l20", "20 ;print", "30 5print", "40 @ab", "50", "stop {t}ok", "start {t}ok64 x",
      "{$20}print"}},
    {unicode, false,
     {"GOTO @l20", "@l20", ";PRINT", "30 5PRINT", "40 @AB", "50", "60 STOP TOK", "START TOK64 X", "PRINT"}},
    {unicode, true,
     {"GOTO @l20", "@l20", ";PRINT", "30 5PRINT", "40 @AB", "50", "STOP {084}OK", "START {084}OK64 X",
      "{032}PRINT"}},
};

// Listed with labels, a line is written without its number only where
// reading it back gives the same line, in every notation; and the whole
// listing reads back as the plain one renumbered.
TEST(ListLabels, ABodyThatWouldReadOtherwiseKeepsItsNumber)
{
    bytes program = basicprogram(0x0801, lookalikes);
    for (const standalonecase& c : standalones) {
        SCOPED_TRACE(std::string(notationnames[c.how.kind]) + (c.exact ? " exact" : ""));
        std::string messages;
        std::string labeled =
            listbytes(program, {false, false, c.exact, true, 0, labelsrenumbered, c.how}, &messages);
        EXPECT_EQ("", messages);
        EXPECT_EQ(c.lines, programtext(labeled, c.how));
        // The plain listing in the same notation and with the same exactness, renumbered on
        // reading, is the measure. Whatever a listing that is not exact drops, such as the blank
        // before the last PRINT, is dropped from both sides.
        std::string plain = listbytes(program, {false, false, c.exact, true, 0, labelsnone, c.how});
        outcome expected = tokenizetext(plain, c64basic, renumberedby(10, 10), false, c.how);
        outcome got = tokenizetext(labeled, c64basic, asever, false, c.how);
        ASSERT_EQ(1u, expected.programs.size());
        // Adds the messages to the failure, as a body that was read as something else would show
        // itself there first.
        ASSERT_EQ(1u, got.programs.size()) << got.messages;
        EXPECT_EQ(hex(expected.programs[0]), hex(got.programs[0]));
    }
}

// What the machine prints when it loads the program file and runs it: all
// behind its load message, which names the program's end address.
std::string runinmachine(const std::string& machine, const bytes& program)
{
    // Each run gets a directory of its own, which holds the program and the typed input and goes
    // away with this object when the function returns.
    scratchdir dir;
    writebytes(dir.file("P.PRG"), program);
    // What would be typed at the machine: load the program, then run it. The input ends there, and
    // the machine is expected to end with it, so the read loop below comes to its end.
    writetext(dir.file("keys.txt"), "LOAD\"P.PRG\",8\nRUN\n");
    // The directory is changed first because the LOAD names the file without a path. Both paths
    // are quoted for the shell, so blanks in them do no harm.
    std::string command = "cd " + shellquoted(dir.path) + " && " + shellquoted(machine) + " <keys.txt";
    std::string text;
    std::FILE* pipe = popen(command.c_str(), "r");
    // Trouble is returned as a text, not reported here. Such a text does not contain what a
    // program should print, so the caller's search for it fails and shows the reason.
    if (!pipe) return "the machine did not start";
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
    // All up to the end of this line is cut off. It names the end address, which moves with the
    // length of the program: a bare GOTO that becomes GOTO100 makes it three bytes longer, and the
    // outputs would differ though the program ran the same.
    std::size_t loaded = text.find("LOADING FROM ");
    if (loaded == std::string::npos) return "not loaded: " + text;
    return text.substr(text.find('\n', loaded) + 1);
}

struct machinecase {
    const char* what;
    std::vector<std::pair<int, bytes>> program;
    std::string printed;  // by the program, as the machine shows it
};

// The machine goes to line 0 from a bare GOTO or GOSUB and from an empty
// entry of an ON list: line 0 runs again once N is set.
const machinecase machinecases[] = {
    {"a bare GOTO",
     {{0, body(tprint + " \"ZERO\":" + tif + " N" + tequal + "1 " + tthen + " " + tend)},
      {10, body("N" + tequal + "1:" + tgoto)}},
     "ZERO\r\nZERO\r\n"},
    {"an empty entry of ON ... GOTO",
     {{0, body(tif + " N" + tequal + "0 " + tthen + " N" + tequal + "1:" + tgoto + " 10")},
      {1, body(tprint + " \"ZERO\":" + tend)},
      {10, body("X" + tequal + "2:" + ton + " X " + tgoto + " 20,,30")},
      {20, body(tprint + " \"TWENTY\":" + tend)},
      {30, body(tprint + " \"THIRTY\":" + tend)}},
     "ZERO\r\n"},
    {"an empty entry of ON ... GOSUB and a bare GOSUB",
     {{0, body(tif + " N" + tequal + "0 " + tthen + " N" + tequal + "1:" + tgoto + " 10")},
      {1, body(tprint + " \"ZERO\":" + treturn)},
      {10, body(tfor + " X" + tequal + "1 " + tto + " 3:" + ton + " X " + tgosub + " 20,,30:" + tnext + ":"
                + tgosub + ":" + tprint + " \"END\":" + tend)},
      {20, body(tprint + " \"TWENTY\":" + treturn)},
      {30, body(tprint + " \"THIRTY\":" + treturn)}},
     "TWENTY\r\nZERO\r\nTHIRTY\r\nZERO\r\nEND\r\n"},
    {"a bare GO TO; a bare THEN is no jump",
     {{0, body(tif + " N" + tequal + "0 " + tthen + " N" + tequal + "1:" + tgoto + " 10")},
      {1, body(tprint + " \"ZERO\":" + tend)},
      {10, body(tif + " 1 " + tthen)},
      {20, body(tprint + " \"TWENTY\":" + tgo + " " + tto)}},
     "TWENTY\r\nZERO\r\n"},
};

// Renumbered through a pipe, as the manual shows it, and listed with labels
// and read back, each program runs in the machine as the original does.
TEST(LabelsMachine, RenumberedAndLabeledRunAsTheOriginal)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    std::string skipped;
    // Gives an empty path where the machine is not to be had, together with the reason, which
    // becomes the text of the skip.
    std::string machine = peerprogram("cbmbasic", &skipped);
    if (machine.empty()) GTEST_SKIP() << skipped;
    for (const machinecase& c : machinecases) {
        SCOPED_TRACE(c.what);
        bytes original = basicprogram(0x0801, c.program);
        std::string ran = runinmachine(machine, original);
        EXPECT_NE(std::string::npos, ran.find("READY.\r\n" + c.printed + "\r\nREADY.")) << ran;
        scratchdir from;
        writebytes(from.file("x.prg"), original);
        // Three ways to list: plain, with labels in place of the numbers, and with labels beside
        // the numbers. The plain one is renumbered when it is read back; the other two are read as
        // they are.
        const std::vector<std::vector<std::string>> ways = {
            {"-i", "x.prg"}, {"-i", "--labels", "x.prg"}, {"-i", "--labels=keep", "x.prg"}};
        for (const std::vector<std::string>& way : ways) {
            SCOPED_TRACE(way[1]);
            runresult listed = runmorvane(from.path, way);
            ASSERT_EQ(0, listed.status) << listed.err;
            // A listing that refused its labels would still run like the original and so prove
            // nothing about them; this rules that out.
            EXPECT_EQ(std::string::npos, listed.err.find("Listed without labels")) << listed.err;
            scratchdir to;
            writetext(to.file("x.txt"), listed.out);
            // Just the plain way has two arguments, which is how it is told from the other two
            // here. It is the one that goes back through the standard input, with the new numbers
            // asked for on the command line.
            runresult back = way.size() == 2
                                 ? runmorvane(to.path, {"-o", "--renumber=100,10", "-"}, to.file("x.txt"))
                                 : runmorvane(to.path, {"-o", "x.txt"});
            ASSERT_EQ(0, back.status) << back.err;
            bytes made = readbytes(to.file("x.prg"));
            if (way[1] != "--labels=keep") {
                EXPECT_NE(hex(original), hex(made));
            }
            EXPECT_EQ(ran, runinmachine(machine, made));
        }
    }
}

// The program that runs line 0 twice: a bare GOTO goes there.
const std::vector<std::pair<int, bytes>> twice = {
    {0, body(tprint + " \"ZERO\":" + tif + " N" + tequal + "1 " + tthen + " " + tend)},
    {10, body("N" + tequal + "1:" + tgoto)}};
const std::string twicelisting = "start tok64 x.prg\n0 PRINT \"zero\":IF n=1 THEN END\n10 n=1:GOTO\nstop tok64\n";
const std::string renumberedtwice = chars(basicprogram(
    0x0801, {{100, body(tprint + " \"ZERO\":" + tif + " N" + tequal + "1 " + tthen + " " + tend)},
             {110, body("N" + tequal + "1:" + tgoto + "100")}}));
// Serves as input of one run and as expected result of the next, which together close the circle
// from program to listing and back.
const std::string semicolon = chars(basicprogram(0x0801, {{10, body(tgoto + " 20")}, {20, body(";" + tprint)}}));

// The commands of the manual on bare targets and on a body that petcat
// reads as a comment: what each prints, its status and every file after.
const runcase labelruns[] = {
    {"a bare GOTO renumbered", {{"x.txt", twicelisting}}, {"-o", "--renumber=100,10", "x.txt"}, 0, "",
     "Processing: x.txt\nTokenizing: x.prg\n", {{"x.txt", twicelisting}, {"x.prg", renumberedtwice}}},
    {"a bare GOTO where the program has no line 0", {{"y.txt", "start tok64 y.prg\n10 n=1:GOTO\nstop tok64\n"}},
     {"-o", "--renumber=100,10", "y.txt"}, 1, "",
     "Processing: y.txt\nTokenizing: y.prg\ny.txt:2: GOTO without a line number goes to line 0, which is not in the "
     "program\nNot written, for the errors above: y.prg\n",
     {{"y.txt", "start tok64 y.prg\n10 n=1:GOTO\nstop tok64\n"}}},
    {"check mode, renumbering", {{"y.txt", "start tok64 y.prg\n10 ON n GOTO 10,,10\nstop tok64\n"}},
     {"-o", "--check", "--renumber", "y.txt"}, 1, "",
     "y.txt:2: empty entry of ON ... GOTO goes to line 0, which is not in the program\n",
     {{"y.txt", "start tok64 y.prg\n10 ON n GOTO 10,,10\nstop tok64\n"}}},
    {"a bare GOTO listed with labels", {{"x.prg", chars(basicprogram(0x0801, twice))}}, {"-i", "--labels", "x.prg"},
     0, "\nstart tok64 x.prg\n@l0\nPRINT \"zero\":IF n=1 THEN END\nn=1:GOTO@l0\nstop tok64\n(morvane 1.0)\n",
     "Processing: x.prg\n", {{"x.prg", chars(basicprogram(0x0801, twice))}}},
    {"a body that begins with ; in petcat's notation", {{"s.prg", semicolon}},
     {"-i", "--labels", "--notation=petcat", "s.prg"}, 0, "\n\n;s.prg ==0801==\ngoto @l20\n@l20\n20 ;print\n\n",
     "Processing: s.prg\n", {{"s.prg", semicolon}}},
    {"and read back", {{"s.bas", "\n\n;s.prg ==0801==\ngoto @l20\n@l20\n20 ;print\n\n"}},
     {"-o", "--notation=petcat", "s.bas"}, 0, "", "Processing: s.bas\nTokenizing: s.prg\n",
     {{"s.bas", "\n\n;s.prg ==0801==\ngoto @l20\n@l20\n20 ;print\n\n"}, {"s.prg", semicolon}}},
};

TEST(Labels, BareTargetsAndCommentLikeBodiesEndToEnd)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const runcase& c : labelruns) expectrun(c);
}

// The dialect that input mode lists a program of the address in.
int dialectof(const bytes& file)
{
    // Puts the load address together from the first two bytes, low byte first. A file too short to
    // have one gives 0 rather than a read past its end.
    int address = file.size() >= 2 ? file[0] | file[1] << 8 : 0;
    int known = knownbasic(address);
    // An address that knownbasic does not know gives 0; the C128 dialect stands in for it.
    return known ? known : c128basic71;
}

// Every program of the corpus listed with labels reads back as its listing
// read back with --renumber does, where that takes it; where it does not,
// the program is listed without labels and says why. Keeping the numbers,
// it reads back as its plain listing does.
TEST(LabelsCorpus, ListedWithLabelsReadsBackAsRenumbered)
{
    std::vector<std::string> programs = corpusfiles("prg");
    if (programs.empty()) GTEST_SKIP() << "no corpus";
    int taken = 0;
    int refused = 0;
    for (const std::string& path : programs) {
        SCOPED_TRACE(path);
        bytes file = readbytes(path);
        std::string plain = listbytes(file, {true, false, false, true, 0});
        std::string messages;
        std::string labeled = listbytes(file, {true, false, false, true, 0, labelsrenumbered}, &messages);
        // The corpus mixes dialects, so none is forced: 0 is passed, and the last argument lets
        // the dialect follow from the listing. The same is done for the labeled listing, so that
        // both are read under the same terms.
        outcome renumbered = tokenizetext(plain, 0, renumberedby(10, 10), true);
        outcome back = tokenizetext(labeled, 0, asever, true);
        // One program means that --renumber accepted the listing; a refused section is abandoned
        // and leaves the vector empty. This result then decides what the listing with labels has
        // to look like, so both features must draw the same line between programs they take and
        // programs they refuse.
        if (renumbered.programs.size() == 1) {
            ++taken;
            EXPECT_EQ(std::string::npos, messages.find("* Listed without labels"));
            EXPECT_EQ(renumbered.programs, back.programs);
        } else {
            ++refused;
            EXPECT_NE(std::string::npos, messages.find("* Listed without labels"));
            // A refused program must be listed entirely without labels, so no line may begin with
            // the form that the labels written here have, such as @l10.
            EXPECT_EQ(std::string::npos, labeled.find("\n@l"));
        }
        std::string kept = listbytes(file, {true, false, false, true, 0, labelskept});
        // Compares the lists of programs as a whole, without asking for a size first: where the
        // plain listing makes no program, the one with kept numbers must make none either.
        EXPECT_EQ(tokenizetext(plain, 0, asever, true).programs, tokenizetext(kept, 0, asever, true).programs);
    }
    // Keeps the test from passing without having compared anything, should each program of the
    // corpus be refused.
    EXPECT_GT(taken, 0);
    std::printf("%d programs listed with labels, %d without\n", taken, refused);
}

// Every program that an exact listing brings back, an exact listing with
// labels that keeps the numbers brings back too.
TEST(LabelsCorpus, ExactListingsWithLabelsBringBackTheVeryBytes)
{
    std::vector<std::string> programs = corpusfiles("prg");
    if (programs.empty()) GTEST_SKIP() << "no corpus";
    int back = 0;
    for (const std::string& path : programs) {
        SCOPED_TRACE(path);
        bytes file = readbytes(path);
        outcome exact = tokenizetext(listbytes(file, {true, false, true, true, 0}), 0, asever);
        // Programs that the exact listing itself does not bring back are passed over: a difference
        // there would not be the labels' doing. Those that remain are counted, and the count must
        // not be zero at the end.
        if (exact.programs.size() != 1 || exact.programs[0] != file) continue;
        ++back;
        outcome labeled = tokenizetext(listbytes(file, {true, false, true, true, 0, labelskept}), 0, asever);
        ASSERT_EQ(1u, labeled.programs.size());
        EXPECT_EQ(hex(file), hex(labeled.programs[0]));
    }
    EXPECT_GT(back, 0);
}

// A program's lines as its file holds them: number and body.
std::vector<std::pair<unsigned, bytes>> programlines(const bytes& file)
{
    std::vector<std::pair<unsigned, bytes>> lines;
    // The lines start behind the two bytes of the load address.
    std::size_t at = 2;
    // A line starts with a link of two bytes and a number of two bytes. A link of zero ends the
    // program, and so does a rest too short for those four. The link is tested for zero but not
    // followed, as the lines lie one behind the other.
    while (at + 4 <= file.size() && (file[at] | file[at + 1])) {
        unsigned number = file[at + 2] | file[at + 3] << 8;
        std::size_t end = at + 4;
        while (end < file.size() && file[end]) ++end;
        lines.push_back({number, bytes(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(end))});
        // Steps over the zero byte that ends the body. After the load address, the bytes 07 08 0A
        // 00 99 00 00 00 give one line, number 10 with the body 99, and then the zero link that
        // stops the loop.
        at = end + 1;
    }
    return lines;
}

// The line numbers a body jumps to, read here as the machine reads them
// and apart from the core: behind GOTO, GO TO, GOSUB, THEN and RUN, every
// entry of an ON list, and in C128 BASIC behind ELSE, TRAP, RESUME, RESTORE
// and the comma of COLLISION; outside strings, REM and DATA. rest: the body
// without the digits of those numbers (and the blanks among them).
struct bodyjumps {
    // In the order they stand in the body. A jump without a number adds nothing here.
    std::vector<unsigned> targets;
    // Two bodies that differ just in their jump numbers have the same rest. This is how the test
    // finds a change in any other byte, such as a number in an expression that was taken for a
    // target.
    bytes rest;
};

// Goes over the body once and copies each byte to rest, except for the digits of a target, which
// number() takes out. The flags quote, data and on carry what was seen earlier in the statement.
// The bytes are compared as numbers rather than through the core's tables, so a mistake there is
// not repeated here.
bodyjumps jumpsin(const bytes& line, bool c128)
{
    bodyjumps found;
    bool quote = false;
    bool data = false;
    bool on = false;
    std::size_t i = 0;
    // Reads one target at i if there is one. Blanks before it go to rest; if no digit follows,
    // nothing more is taken and the result is false. The callers do not need the result, as a
    // missing number leaves i in the right place.
    auto number = [&] {
        while (i < line.size() && line[i] == ' ') found.rest.push_back(line[i++]);
        if (i == line.size() || line[i] < '0' || line[i] > '9') return false;
        unsigned value = 0;
        std::size_t last = i;
        // Blanks inside a number are skipped, so "2 0" is 20. The position of the last digit is
        // remembered because blanks behind it do not belong to the number: in "500 :" reading goes
        // on at the blank, which then gets into rest.
        for (std::size_t k = i; k < line.size() && ((line[k] >= '0' && line[k] <= '9') || line[k] == ' '); ++k)
            if (line[k] != ' ') {
                value = value * 10 + (line[k] - '0');
                last = k;
            }
        found.targets.push_back(value);
        i = last + 1;
        return true;
    };
    while (i < line.size()) {
        unsigned char b = line[i];
        found.rest.push_back(b);
        ++i;
        if (b == '"') quote = !quote;
        // The second condition is for the closing quote, which has just turned the flag off but is
        // still part of the string. A string is thus passed over with both its quotes, and a colon
        // inside it ends nothing.
        if (quote || b == '"') continue;
        // A colon outside a string ends the statement, and with it DATA and the reach of an ON.
        // After ON X GOTO 10,20 a GOTO in the next statement takes one target again, not a list.
        if (b == ':') data = on = false;
        if (data || b == ':') continue;
        if (b == 0x8F) {  // REM: the rest as it is
            found.rest.insert(found.rest.end(), line.begin() + static_cast<long>(i), line.end());
            break;
        }
        if (b == 0x83) data = true;
        if (b == 0x91) on = true;
        // The tokens of GOTO, GOSUB, THEN and RUN, and for the C128 those of ELSE, RESUME, TRAP
        // and RESTORE as well. RESTORE is among the latter because in BASIC 2.0 it takes no line,
        // and digits behind it there have to stay in rest.
        bool takes = b == 0x89 || b == 0x8D || b == 0xA7 || b == 0x8A
                     || (c128 && (b == 0xD5 || b == 0xD6 || b == 0xD7 || b == 0x8C));
        // GO counts as a jump when TO follows, with or without blanks between them. The blanks and
        // the TO are copied to rest together, and i then stands where the number begins. Without a
        // TO nothing is consumed and the byte is passed over.
        if (b == 0xCB) {
            std::size_t k = i;
            while (k < line.size() && line[k] == ' ') ++k;
            if (k < line.size() && line[k] == 0xA4) {
                found.rest.insert(found.rest.end(), line.begin() + static_cast<long>(i), line.begin() + static_cast<long>(k) + 1);
                i = k + 1;
                takes = true;
            }
        }
        // The prefixes of two-byte tokens. The second byte is taken along at once, since its value
        // may be that of a quote, a colon or a jump token and would then be misread on the next
        // turn.
        if (c128 && (b == 0xFE || b == 0xCE) && i < line.size()) {
            unsigned char second = line[i];
            found.rest.push_back(line[i++]);
            if (b == 0xFE && second == 0x17) {  // COLLISION: its line behind the first comma outside brackets
                // Counts brackets so that a comma inside an expression is not taken for the one
                // before the line. In COLLISION T(1,2),60 the first comma is met at depth 1 and
                // copied; the second is met at depth 0, and 60 is the target.
                int depth = 0;
                // Stops before a colon or a quote without taking it, so that the main loop handles
                // it and its flags stay right. COLLISION 2 with nothing behind it ends this way
                // and gives no target.
                while (i < line.size() && line[i] != ':' && line[i] != '"') {
                    unsigned char c = line[i];
                    found.rest.push_back(line[i++]);
                    if (c == '(') ++depth;
                    if (c == ')') --depth;
                    if (c == ',' && depth == 0) {
                        number();
                        break;
                    }
                }
            }
            continue;
        }
        if (!takes) continue;
        // Just GOTO and GOSUB after an ON take several targets. In IF A THEN 10,20 the part behind
        // the comma would stay in rest.
        bool list = on && (b == 0x89 || b == 0x8D);
        number();
        // Each turn takes blanks, a comma and perhaps a number, and stops at the first byte that
        // is no comma. For " 10, ,20" the targets are 10 and 20, and the empty entry leaves its
        // comma and blank in rest.
        while (list && i < line.size()) {
            while (i < line.size() && line[i] == ' ') found.rest.push_back(line[i++]);
            if (i == line.size() || line[i] != ',') break;
            found.rest.push_back(line[i++]);
            number();
        }
    }
    return found;
}

// Renumbered from a few starts by a few steps, every program of the corpus
// that --renumber takes has its lines in order at the new numbers, and
// every jump target names the line it named before: the old numbers mapped
// to the new ones by the lines' order, nothing else of a line changed.
TEST(LabelsCorpus, RenumberedJumpsNameTheLinesTheyNamedBefore)
{
    std::vector<std::string> programs = corpusfiles("prg");
    if (programs.empty()) GTEST_SKIP() << "no corpus";
    // Steps narrow and wide, with new numbers both shorter and longer than the old ones. From 100
    // by 250 the line at index 255 is 63850 and the next would pass 63999, so a program of more
    // than 256 lines is refused with this pair and passed over below.
    const std::pair<unsigned, unsigned> pairs[] = {{10, 10}, {1000, 5}, {1, 1}, {100, 250}};
    int checked = 0;
    int targets = 0;
    for (const std::string& path : programs) {
        SCOPED_TRACE(path);
        bytes file = readbytes(path);
        // Taken from the load address of the file, since jumpsin has to know which tokens take a
        // line. RESTORE 10 has a target in C128 BASIC and none in BASIC 2.0.
        bool c128 = isc128(dialectof(file));
        std::string plain = listbytes(file, {true, false, false, true, 0});
        // The measure is the plain listing read back, not the file itself, so whatever the listing
        // changes is the same on both sides and just the renumbering is compared.
        outcome asread = tokenizetext(plain, 0, asever, true);
        ASSERT_EQ(1u, asread.programs.size());
        for (const auto& [start, step] : pairs) {
            outcome renumbered = tokenizetext(plain, 0, renumberedby(start, step), true);
            if (renumbered.programs.size() != 1) continue;
            ++checked;
            std::vector<std::pair<unsigned, bytes>> before = programlines(asread.programs[0]);
            std::vector<std::pair<unsigned, bytes>> after = programlines(renumbered.programs[0]);
            ASSERT_EQ(before.size(), after.size());
            // Behind a listing with faults both have the line that counts
            // them, 63999 REM"N errors in tokenization.
            const bytes summary = body(trem + "\"");
            // The size is asked before std::equal reads the body, as the range of the second
            // operand is not checked there. The summary line stays at 63999 in both programs
            // instead of following start + i * step, so it is compared on its own and then taken
            // out of both.
            if (!after.empty() && after.back().first == linenumberlast && after.back().second.size() >= summary.size()
                && std::equal(summary.begin(), summary.end(), after.back().second.begin())) {
                EXPECT_EQ(before.back(), after.back());
                before.pop_back();
                after.pop_back();
            }
            // Old number to new number, built from the position of the lines. It has to be
            // complete before the jumps are looked at, since a jump may go to a line further down;
            // hence two loops over the same lines.
            std::map<unsigned, unsigned> moved;
            for (std::size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(start + i * step, after[i].first);
                moved[before[i].first] = after[i].first;
            }
            for (std::size_t i = 0; i < before.size(); ++i) {
                bodyjumps old = jumpsin(before[i].second, c128);
                bodyjumps now = jumpsin(after[i].second, c128);
                EXPECT_EQ(old.rest, now.rest) << "line " << before[i].first;
                // Must hold before the targets are compared in pairs, as the loop below runs over
                // the count of the old ones and reads both lists.
                ASSERT_EQ(old.targets.size(), now.targets.size()) << "line " << before[i].first;
                for (std::size_t k = 0; k < old.targets.size(); ++k) {
                    ++targets;
                    // Asks for the key first because the [] of a map would quietly add a missing
                    // one with the value 0, and the comparison would then blame the wrong number.
                    ASSERT_EQ(1u, moved.count(old.targets[k])) << "line " << before[i].first;
                    EXPECT_EQ(moved[old.targets[k]], now.targets[k]) << "line " << before[i].first;
                }
            }
        }
    }
    // Both counts must be above zero: a corpus in which each program is refused, or in which no
    // jump is recognised, would otherwise pass without a comparison.
    EXPECT_GT(checked, 0);
    EXPECT_GT(targets, 0);
}

// The program of the format document, written with labels and numbered:
// the two listings make the same program.
TEST(Labels, TheProgramWithLabelsIsTheProgramNumbered)
{
    outcome labeled = tokenizetext(readtext(datafile("guess.labels.txt")), c64basic, asever);
    outcome numbered = tokenizetext(readtext(datafile("guess.txt")), c64basic, asever);
    // Joins the messages of both readings, so that one check shows them whichever listing they
    // came from.
    EXPECT_EQ("", labeled.messages + numbered.messages);
    ASSERT_EQ(1u, labeled.programs.size());
    ASSERT_EQ(1u, numbered.programs.size());
    EXPECT_EQ(hex(numbered.programs[0]), hex(labeled.programs[0]));
    // Fixes the number of lines too, so that the two listings cannot agree by both having lost the
    // same part.
    EXPECT_EQ(7u, programlines(numbered.programs[0]).size());
}

// A section may hold more labels than the table takes, by their count or
// by the length of their names: the first label line past it says so, once.
TEST(LabelErrors, TooManyLabels)
{
    // One way to overfill the table: how many labels, and how long their names are at the least.
    struct crowd {
        int count;
        int length;
    };
    // The first crowd has one label too many, but its short names, a0 to a16384, come to 87200
    // characters, well within the limit for text. The second has few labels of 400 characters: by
    // the 262144 of the message that is 655 + 1 = 656 labels and 262400 characters. Each thus
    // meets one limit alone.
    for (const crowd c : {crowd{labelsmax + 1, 1}, crowd{labeltextmax / 400 + 1, 400}}) {
        SCOPED_TRACE(c.count);
        std::vector<std::string> lines;
        for (int i = 0; i < c.count; ++i) {
            std::string label = "@a";
            // The number makes each name different, so that no double definition is reported
            // beside the finding the test is about.
            label += std::to_string(i);
            if (label.size() < static_cast<std::size_t>(c.length) + 1)
                label.append(static_cast<std::size_t>(c.length) + 1 - label.size(), 'x');
            lines.push_back(label);
        }
        // Gives the labels a line to name, as a label with no line after it would be a finding of
        // its own. The jump goes to the first label, which was taken in long before the table was
        // full, so it is known.
        lines.push_back("GOTO " + lines[0]);
        outcome got = checktext(sectiontext(lines), c64basic, asever);
        EXPECT_EQ(std::to_string(c.count + 1) + ": more than 16384 labels in the section, or more than 262144 characters "
                                                "of names\n",
                  got.messages);
        EXPECT_EQ(morvane::outcome::found, got.result);
    }
}

}  // namespace
