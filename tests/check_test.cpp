// Check mode: the hint search, the length LIST shows and the jumps of a
// tokenized line as functions; then --check run as a user runs it, every
// finding compared with the listing line it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "rooms.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;
#include "support.h"

namespace {

// One row for namehint: the text between the braces as somebody wrote it, without the braces, and
// the complete escape it should suggest, braces included. An empty hint stands for a name that
// gets no suggestion, for which namehint has to return false.
struct hintcase {
    const char* name;
    const char* hint;  // "" for none
};
// Names other tools write, typing slips, and names too far from any.
constexpr hintcase hints[] = {
    {"clr", "{clear}"},          {"CLR", "{clear}"},           {"wht", "{white}"},
    {"rvon", "{reverse on}"},    {"rvof", "{reverse off}"},    {"pur", "{156}"},
    {"lred", "{pink}"},          {"gry3", "{light gray}"},     {"grey", "{gray}"},
    {"CBM-A", "{cm a}"},         {"cbm-+", "{cm +}"},          {"CBM-*", "{cm asterisk}"},
    {"CBM-O", "{185}"},          {"CBM-POUND", "{cm pound}"},  {"SHIFT-*", "{sh asterisk}"},
    {"SHIFT-SPACE", "{sh space}"}, {"SHIFT-A", "{A}"},         {"SHIFT-@", "{sh @}"},
    {"CTRL-A", "{ct a}"},        {"CTRL-E", "{white}"},        {"$93", "{clear}"},
    {"0x1c", "{red}"},           {"96", "{096}"},              {"5", "{white}"},
    {"$a0", "{sh space}"},       {"$b9", "{185}"},
    {"whtie", "{white}"},        {"yelow", "{yellow}"},        {"lightblue", "{light blue}"},
    {"revers on", "{reverse on}"}, {"clera", "{clear}"},       {"rd", "{red}"},
    {"cm dd", "{cm d}"},         {"cm-a", "{cm a}"},           {"\\", "{pound}"},
    {"xyz", ""},                 {"f9", ""},                   {"256", ""},
    {"$100", ""},                {"", ""},                     {"q~", ""},
    {"CBM-", ""},                {"abcdefghijklmnop", ""},
    // A name that would end at its own asterisk is hinted by its number.
    {"*", "{042}"},
};

// The return value and the buffer are checked apart: first whether a suggestion was made at all,
// then its exact text. A row without a suggestion says nothing about what the buffer holds
// afterwards.
TEST(Namehint, SuggestsTheNearestKnownName)
{
    for (const hintcase& h : hints) {
        // Names the row in a failure message, since the same assertions serve the whole table.
        SCOPED_TRACE(h.name);
        // The buffer starts with a text that is in no row, so a namehint that returns true without
        // writing anything fails the comparison below. The function is given no size, so the array
        // has to have hintmax characters.
        char hint[hintmax] = "unset";
        bool found = namehint(h.name, hint);
        // Rows with an empty hint end here: found has to be false for them, and the text is
        // compared for the others only.
        EXPECT_EQ(h.hint[0] != '\0', found);
        if (found) {
            EXPECT_STREQ(h.hint, hint);
        }
    }
}

// Every suggestion reads back: tokenize takes it without a message.
TEST(Namehint, EverySuggestionIsAnEscapeThatReads)
{
    // The same table is used a second time, so a row added for the first test is also checked for
    // being readable. Rows that yield no suggestion are passed over.
    for (const hintcase& h : hints) {
        char hint[hintmax];
        if (!namehint(h.name, hint)) continue;
        // The suggestion stands outside quotes, directly behind the number and its blank, so it
        // has to be an escape that tokenizeline also takes in the open part of a line.
        std::string text = std::string("10 ") + hint;
        tokenizedline t = tokenizeline(text, c64basic);
        EXPECT_EQ("", t.messages) << text;
        // Four bytes are the two of the line number, one for the escape and the terminator: "10
        // {clear}" becomes 0A 00 93 00. A suggestion read letter by letter would give more bytes,
        // even if no message came.
        EXPECT_EQ(4u, t.line.size()) << text;  // one byte between number and terminator
    }
}

// One row for listedlength: the source text, the dialect it is both tokenized and measured in, and
// the number of characters LIST shows. The same text can stand in several rows, as the byte 204
// does, because its length depends on the dialect.
struct lengthcase {
    const char* text;
    int dialect;
    // Counts the digits of the number, one blank and the body. The row with {red*20} gives 2 + 1
    // for "10 ", 5 for PRINT, 2 quotes and 20 codes, thus 30. The blank counts even when the body
    // is empty, so "0" gives 2.
    int listed;
};
// The number, a blank and the body as LIST spells it: keywords in full,
// each other byte one character, whatever its escape in the listing.
constexpr lengthcase lengths[] = {
    {"10 PRINT", c64basic, 8},
    {"0", c64basic, 2},
    {"63999 END", c64basic, 9},
    {"10 PRINT\"{red*20}\"", c64basic, 30},
    {"10 PRINT\"{clear}{cm a}x\"", c64basic, 13},
    {"10 {153}", c64basic, 8},               // a PRINT token written by number
    {"10 A=\"PRINT\"", c64basic, 12},          // inside quotes letters, not a keyword
    {"10 REM{153}", c64basic, 7},            // behind REM one character each
    {"10 {204}", c64basic, 4},               // no keyword in BASIC 2.0
    {"10 {204}", tfc3, 6},                   // OFF
    {"10 {204}", c128basic70, 6},            // RGR
    {"10 BANK", c128basic70, 7},             // FE 02
    {"10 XOR", c128basic71, 6},              // CE 08
    {"10 MERGE", c128basic71, 8},            // FE 37
    {"10 {254}{055}", c128basic70, 5},       // no such pair in 7.0: two bytes
    {"10 {pi}", c64basic, 4},
    {"10 GOTO10", c64basic, 9},
    {"10 RLUM(1)", basic35, 10},             // CE is a keyword of BASIC 3.5, no prefix
    {"10 {203}", c64basic, 5},               // GO
    {"10 {203}", basic1, 4},                 // no keyword in BASIC 1.0
    {"10 HIRES", simonsbasic, 8},            // 64 01: one keyword of two bytes
    {"10 {100}{034}{153}", simonsbasic, 10}, // >> and PRINT: 64 22 opens no string
    {"10 {100}{034}{153}", c64basic, 6},     // a character, a quote, and a character in the string
    {"10 FOREGROUND", basic65, 13},          // FE 39
    {"10 {206}", basic10, 4},                // a prefix with no second byte
};

// Each text goes through tokenizeline first, so the rows depend on the tokenizer as well: a wrong
// length can come from either function.
TEST(Listedlength, CountsAsListShowsTheLine)
{
    for (const lengthcase& l : lengths) {
        SCOPED_TRACE(l.text);
        // listedlength gets a bare pointer and no size, so it depends on the terminator to find
        // the end of the line. The temporary that owns the bytes lives until the end of the full
        // expression, long enough for this call, but the pointer must not be kept beyond it.
        EXPECT_EQ(l.listed, listedlength(tokenizeline(l.text, l.dialect).line.data(), l.dialect));
    }
}

// The form with the dialect alone, where no load address is known. With lines of 40 columns, two
// screen lines make 80 characters and four make 160.
TEST(Listedlength, ScreenEditorTakesTwoOrFourScreenLines)
{
    EXPECT_EQ(80, screenlinemax(c64basic));
    EXPECT_EQ(80, screenlinemax(graphics52));
    EXPECT_EQ(80, screenlinemax(tfc3));
    EXPECT_EQ(160, screenlinemax(c128basic70));
    EXPECT_EQ(160, screenlinemax(c128basic71));
    // These dialects share one assertion, so the dialect's value is added to the message to tell
    // which of them failed.
    for (int dialect : {basic35, basic4, basic1, simonsbasic}) EXPECT_EQ(80, screenlinemax(dialect)) << dialect;
    EXPECT_EQ(160, screenlinemax(basic10));
    EXPECT_EQ(160, screenlinemax(basic65));
}

// The VIC-20's four lines of 22 columns, at its own load addresses where
// the listing names BASIC 2.0; the C64 and the PET keep two of 40.
TEST(Listedlength, VicTwentyTakesEightyEight)
{
    // 88 is 4 times 22, and it takes three things together: a VIC-20 address, the BASIC 2.0
    // dialect and the flag that the listing names it. The first two lines meet all three; each
    // line behind them changes one, either the flag, the address or the dialect, and falls back to
    // 80.
    EXPECT_EQ(88, screenlinemax(c64basic, 0x1001, true));
    EXPECT_EQ(88, screenlinemax(c64basic, 0x1201, true));
    EXPECT_EQ(80, screenlinemax(c64basic, 0x1001, false));
    EXPECT_EQ(80, screenlinemax(c64basic, 0x0401, true));
    EXPECT_EQ(80, screenlinemax(c64basic, 0x0801, true));
    EXPECT_EQ(80, screenlinemax(basic35, 0x1001, true));
}

// One row for findjumps: a source line, its dialect, and all jumps expected from it written as one
// string in the order they stand in the line. An empty string means that the line holds no jump.
struct jumpcase {
    const char* text;
    int dialect;
    std::string found;  // keyword and target of each, as "GOTO 10;", a bare one as "GOTO 0 bare;"
};
// An escape such as {137} puts the GOTO byte where typed letters would stay letters, so these rows
// test that findjumps itself passes over strings, REM and DATA. In the DATA row the colon inside
// the quotes does not end the statement, so the first {137} is data; the colon behind the 1 does
// end it, and the second gives "GOTO 30;".
const jumpcase jumpcases[] = {
    {"10 GOTO20", c64basic, "GOTO 20;"},
    {"10 GOTO 2 0", c64basic, "GOTO 20;"},  // blanks inside the number are skipped
    {"10 GO TO 20", c64basic, "GO TO 20;"},
    {"10 GOSUB100:GOTO200", c64basic, "GOSUB 100;GOTO 200;"},
    {"10 GOTO 10,20", c64basic, "GOTO 10;"},  // the list belongs to ON alone
    {"10 ON X GOTO 10, 20 ,30", c64basic, "ON ... GOTO 10;ON ... GOTO 20;ON ... GOTO 30;"},
    {"10 ON X GOSUB 10,,30:GOTO 40,50", c64basic, "ON ... GOSUB 10;ON ... GOSUB 0 bare;ON ... GOSUB 30;GOTO 40;"},
    // Nothing where a line number must stand is line 0, as the machine
    // reads it; nothing behind THEN, RUN, RESTORE and TRAP is no jump.
    {"10 GOTO:GOSUB :IF A GOTO", c64basic, "GOTO 0 bare;GOSUB 0 bare;GOTO 0 bare;"},
    {"10 GO TO :ON X GOTO ,10, :ON X GOSUB", c64basic,
     "GO TO 0 bare;ON ... GOTO 0 bare;ON ... GOTO 10;ON ... GOTO 0 bare;ON ... GOSUB 0 bare;"},
    {"10 IF A THEN:RUN:IF A THEN", c64basic, ""},
    {"10 GOTO X:GOTO (10)", c64basic, ""},
    {"10 RESTORE:TRAP:RESUME:IF A THEN PRINT:ELSE:COLLISION 2:GOTO", c128basic70, "GOTO 0 bare;"},
    {"10 {203} TO:GOTO", basic1, "GOTO 0 bare;"},
    {"10 FGOTO:FGOSUB :GOSUB", basic65, "GOSUB 0 bare;"},
    {"10 CGOTO:RESET:GOTO", simonsbasic, "GOTO 0 bare;"},
    {"10 IF A THEN 30", c64basic, "THEN 30;"},
    {"10 IF A THEN PRINT", c64basic, ""},
    {"10 RUN 100:RUN", c64basic, "RUN 100;"},
    {"10 GOTO X", c64basic, ""},
    {"10 GOTO 70000", c64basic, "GOTO 70000;"},
    {"10 PRINT\"{137}20\"", c64basic, ""},
    {"10 REM:{137}20", c64basic, ""},
    {"10 DATA \"a:{137}20\",1:{137}30", c64basic, "GOTO 30;"},
    {"10 RESTORE 20", c64basic, ""},  // BASIC 2.0 RESTORE takes no line
    {"10 RESTORE 20:TRAP 30:RESUME 40", c128basic70, "RESTORE 20;TRAP 30;RESUME 40;"},
    {"10 IF A THEN 20 ELSE 30", c128basic70, "THEN 20;ELSE 30;"},
    {"10 RESUME NEXT:TRAP", c128basic70, ""},
    {"10 COLLISION 1,500:COLLISION 2", c128basic71, "COLLISION 500;"},
    {"10 COLLISION T(1,2),600", c128basic71, "COLLISION 600;"},
    {"10 GO64", c128basic71, ""},
    {"10 {213} 20", c128basic70, "ELSE 20;"},
    {"10 {213} 20", tfc3, ""},  // the byte of ELSE is DSAVE in TFC3
    {"10 TRAP 20:RESUME 30:RESTORE 40", basic35, "TRAP 20;RESUME 30;RESTORE 40;"},
    {"10 IF A THEN 20:ELSE 30", basic35, "THEN 20;ELSE 30;"},
    {"10 {206}{137}20", basic35, "GOTO 20;"},      // RLUM, then GOTO
    {"10 {206}{137}20", c128basic70, ""},          // CE takes the GOTO byte as its second
    {"10 RESTORE 20:TRAP 30", basic4, ""},         // letters and a RESTORE without line
    {"10 {203} TO 20", c64basic, "GO TO 20;"},
    {"10 {203} TO 20", basic1, ""},                // BASIC 1.0 has no GO
    {"10 RESET 20:CGOTO 30", simonsbasic, "RESET 20;CGOTO 30;"},
    {"10 CGOTO 30 :GOTO 40", simonsbasic, "CGOTO 30;GOTO 40;"},
    {"10 CGOTO 30+A:CGOTO X", simonsbasic, ""},    // computed: no line to look for
    {"10 ON ERROR: GOTO 20", simonsbasic, "GOTO 20;"},
    {"10 {100}{034}GOTO 20", simonsbasic, "GOTO 20;"},  // 64 22 opens no string
    {"10 {100}{034}GOTO 20", c64basic, ""},             // the quote does
    {"10 RESET 20", c64basic, ""},
    {"10 COLLISION 1,20:IF A THEN 30:ELSE 40", basic10, "COLLISION 20;THEN 30;ELSE 40;"},
    {"10 TRAP 20:FGOTO 30:FGOSUB 40", basic65, "TRAP 20;FGOTO 30;FGOSUB 40;"},
    {"10 FGOTO A*10:FGOSUB 2+3", basic65, ""},
    {"10 {254}{071}20", basic10, ""},              // FE 47 is no keyword of BASIC 10
};

// The jumps found are written out as text in the notation of the table and compared in one go, so
// a missing jump, an extra one, a wrong order, a wrong target or a wrong bare flag all show in a
// single failure.
TEST(Findjumps, FindsTheLinesThatKeywordsGoTo)
{
    for (const jumpcase& j : jumpcases) {
        SCOPED_TRACE(j.text);
        // findjumps is told no capacity, so the caller has to provide linejumpsmax entries
        // whatever the line holds. The next test shows that this is enough for the fullest line.
        linejump jumps[linejumpsmax];
        bytes line = tokenizeline(j.text, j.dialect).line;
        int count = findjumps(line.data(), j.dialect, jumps);
        // A line without jumps leaves this empty, which is what such rows expect.
        std::string found;
        // Only the first count entries belong to this line; the ones behind them are not read.
        for (int i = 0; i < count; ++i)
            found += std::string(jumps[i].keyword) + " " + std::to_string(jumps[i].target)
                     + (jumps[i].bare ? " bare;" : ";");
        EXPECT_EQ(j.found, found);
    }
}

// A line full of jumps fills the table without passing its end: an ON
// list of empty entries, each one comma, and one more behind the last.
TEST(Findjumps, AsManyJumpsAsALineHolds)
{
    // Built by hand instead of through tokenizeline, so that the line can be filled to its last
    // byte: line number 10 with the low byte first, then ON, the variable X and GOTO.
    unsigned char line[tokenizedmax] = {0x0A, 0x00, 0x91, 'X', 0x89};
    int size = 5;
    while (size < tokenizedmax - 1) line[size++] = ',';
    line[size] = 0;
    // The line yields tokenizedmax - 5 jumps, so linejumpsmax has to be at least that. If
    // tokenizedmax grows, linejumpsmax has to grow with it.
    linejump jumps[linejumpsmax];
    int count = findjumps(line, c64basic, jumps);
    // size - 5 is the number of commas, and n commas separate n + 1 entries. In the same way the
    // list ",10," in the table above has two commas and gives three entries, a bare one, 10 and
    // another bare one.
    EXPECT_EQ(size - 5 + 1, count);
    // An empty entry carries all three marks: bare as no digits stand there, listed as it belongs
    // to an ON list, and the target 0 that the machine would go to.
    for (int i = 0; i < count; ++i) EXPECT_TRUE(jumps[i].bare && jumps[i].listed && jumps[i].target == 0);
}

// One run of --check on a single listing. The description labels the run, the options are added to
// the fixed ones, and the expected findings are kept without the file name, so that the rows stay
// short; the test puts it in front of each line.
struct checkcase {
    const char* what;
    std::string listing;
    std::vector<std::string> options;
    std::string err;  // each line behind "list.txt:"
    // 1 in the rows that expect a finding and 0 in those that expect none: a single finding of
    // whatever kind is enough to make the run fail.
    int status;
};

const std::string c64 = "start tok64 x.prg\n";
const std::string c128 = "start tok128 x.prg\n";
// Closes tok64 sections only. Rows built on c128 write their own "stop tok128" line, or leave it
// out where the missing stop line is part of what is expected.
const std::string stop = "stop tok64\n";
// Gives bodies of an exact length. The text 10 PRINT with its opening quote lists as 9 characters
// and the closing quote as 1, so text(70, 'a') makes a line of 80 and text(71, 'a') one of 81. n
// must not be negative, as the cast would turn it into a huge size.
std::string text(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

// The numbers in front of the findings are lines of the file, not of the BASIC program. The
// address rows are exact to the byte: 10 END takes 2 bytes of link, 2 of number, 1 token and 1
// terminator, and the end marker 2 more, 8 in all. Loaded at 65528 the last byte lies at 65535,
// which is ffff and still fits; at 65529 the end marker passes it.
const checkcase checks[] = {
    {"a clean listing", "notes\n" + c64 + "10 GOSUB 30:ON X GOTO 10,20,30\n20 IF A THEN 10\n30 RUN 10\n" + stop,
     {"-2"}, "", 0},
    {"a clean C128 listing",
     c128 + "10 TRAP 40:COLLISION 1,40\n20 IF A THEN 10 ELSE 30\n30 RESTORE 40:GO TO 10\n40 RESUME 20:GO64\n"
         + "stop tok128\n",
     {}, "", 0},
    {"GOTO", c64 + "10 GOTO 20\n" + stop, {"-2"}, "2: GOTO refers to line 20, which is not in the program\n", 1},
    {"GO TO", c64 + "10 GO TO 20\n" + stop, {"-2"}, "2: GO TO refers to line 20, which is not in the program\n", 1},
    {"GOSUB", c64 + "10 GOSUB 20\n" + stop, {"-2"}, "2: GOSUB refers to line 20, which is not in the program\n", 1},
    {"THEN", c64 + "10 IF A THEN 20\n" + stop, {"-2"}, "2: THEN refers to line 20, which is not in the program\n", 1},
    {"RUN", c64 + "10 RUN 20\n" + stop, {"-2"}, "2: RUN refers to line 20, which is not in the program\n", 1},
    {"ON GOTO, one missing among several", c64 + "10 ON X GOTO 10,20,30\n30 END\n" + stop, {"-2"},
     "2: ON ... GOTO refers to line 20, which is not in the program\n", 1},
    {"ON GOSUB, the last missing", c64 + "10 ON X GOSUB 10,20,30\n20 END\n" + stop, {"-2"},
     "2: ON ... GOSUB refers to line 30, which is not in the program\n", 1},
    {"a jump forward and one back", c64 + "10 GOTO 30\n20 GOTO 5\n30 END\n" + stop, {"-2"},
     "3: GOTO refers to line 5, which is not in the program\n", 1},
    {"above the highest line number", c64 + "10 GOTO 65535\n" + stop, {"-2"},
     "2: GOTO refers to line 65535, above the highest line number 63999\n", 1},
    {"ELSE", c128 + "10 IF A THEN 10 ELSE 20\n", {}, "1: section without a stop line: it ends with the listing\n"
     "2: ELSE refers to line 20, which is not in the program\n", 1},
    {"TRAP", c128 + "10 TRAP 20\nstop tok128\n", {}, "2: TRAP refers to line 20, which is not in the program\n", 1},
    {"RESUME", c128 + "10 RESUME 20\nstop tok128\n", {}, "2: RESUME refers to line 20, which is not in the program\n", 1},
    {"RESTORE", c128 + "10 RESTORE 20\nstop tok128\n", {}, "2: RESTORE refers to line 20, which is not in the program\n", 1},
    {"COLLISION", c128 + "10 COLLISION 1,20\nstop tok128\n", {},
     "2: COLLISION refers to line 20, which is not in the program\n", 1},
    // The machine reads a bare GOTO, GOSUB or GO TO and an empty entry of an
    // ON list as line 0; a bare THEN or RUN is no jump.
    {"bare targets where the program has no line 0",
     c64 + "10 GOTO:ON X GOSUB 10,,10,\n20 GO TO :IF A GOTO\n30 IF A THEN:RUN\n" + stop, {"-2"},
     "2: GOTO without a line number goes to line 0, which is not in the program\n"
     "2: empty entry of ON ... GOSUB goes to line 0, which is not in the program\n"
     "2: empty entry of ON ... GOSUB goes to line 0, which is not in the program\n"
     "3: GO TO without a line number goes to line 0, which is not in the program\n"
     "3: GOTO without a line number goes to line 0, which is not in the program\n", 1},
    {"bare targets where the program has a line 0", c64 + "0 END\n10 GOTO:ON X GOSUB 10,,10,\n20 GO TO\n" + stop,
     {"-2"}, "", 0},
    {"bare targets renumbered", c64 + "0 END\n10 GOTO:ON X GOSUB 10,,10,\n20 GO TO\n" + stop, {"-2", "--renumber"},
     "", 0},
    {"bare targets renumbered where the program has no line 0", c64 + "10 ON X GOTO ,10\n20 GOSUB\n" + stop,
     {"-2", "--renumber"},
     "2: empty entry of ON ... GOTO goes to line 0, which is not in the program\n"
     "3: GOSUB without a line number goes to line 0, which is not in the program\n", 1},
    {"a C128 bare GOTO; bare TRAP, RESUME, RESTORE and ELSE are no jumps",
     c128 + "10 TRAP:RESUME:RESTORE:IF A THEN 10:ELSE GOTO\nstop tok128\n", {},
     "2: GOTO without a line number goes to line 0, which is not in the program\n", 1},
    {"jumps in strings, REM and DATA", c64 + "10 PRINT\"GOTO 20\":DATA GOTO 30:REM GOTO 40\n" + stop, {"-2"}, "", 0},
    {"C128 keywords are letters in BASIC 2.0", c64 + "10 TRAP 20:RESTORE 30\n" + stop, {"-2"}, "", 0},
    {"duplicate line number", c64 + "10 END\n10 PRINT\n" + stop, {"-2"}, "3: duplicate line number 10\n", 1},
    {"descending line number", c64 + "10 END\n20 END\n15 END\n30 END\n" + stop, {"-2"},
     "4: line number 15 is below the one before it (20)\n", 1},
    {"80 characters in BASIC 2.0", c64 + "10 PRINT\"" + text(70, 'a') + "\"\n" + stop, {"-2"}, "", 0},
    {"81 characters in BASIC 2.0", c64 + "10 PRINT\"" + text(71, 'a') + "\"\n" + stop, {"-2"},
     "2: line lists as 81 characters: the screen editor takes 80 at most\n", 1},
    {"keywords count as LIST spells them", c64 + "10 " + text(26, ':') + "PRINT:PRINT:PRINT:PRINT:PRINT:PRINT:PRINT:PRINT:PRINT\n" + stop,
     {"-2"}, "2: line lists as 82 characters: the screen editor takes 80 at most\n", 1},
    {"escapes count one each", c64 + "10 PRINT\"" + [] { std::string s; for (int i = 0; i < 20; ++i) s += "{red}"; return s; }() + "\"\n" + stop,
     {"-2"}, "", 0},
    {"160 characters in C128 BASIC", c128 + "10 PRINT\"" + text(150, 'a') + "\"\nstop tok128\n", {}, "", 0},
    {"161 characters in C128 BASIC", c128 + "10 PRINT\"" + text(151, 'a') + "\"\nstop tok128\n", {},
     "2: line lists as 161 characters: the screen editor takes 160 at most\n", 1},
    {"a tok64 section is C128 BASIC 7.0 unless told", c64 + "10 PRINT\"" + text(100, 'a') + "\"\n" + stop, {}, "", 0},
    {"--auto reads a tok64 section as input mode lists it", c64 + "10 PRINT\"" + text(100, 'a') + "\"\n" + stop,
     {"--auto"}, "2: line lists as 110 characters: the screen editor takes 80 at most\n", 1},
    {"a forced dialect wins over the address line", "start morvane 7169\n" + c64 + "10 PRINT\"" + text(100, 'a') + "\"\n" + stop,
     {"-2"}, "3: line lists as 110 characters: the screen editor takes 80 at most\n", 1},
    {"illegal characters", c64 + "10 PRINT~\"_\"\n" + stop, {"-2"},
     "2: * Illegal character in input (nonquoted): ~ (126) at line 10\n"
     "2: * Illegal character in input (quoted): _ (95) at line 10\n", 1},
    {"an unknown name and its hint", c64 + "10 PRINT\"{wht}\"\n" + stop, {"-2"},
     "2: * Illegal special character: {wht} at line 10, did you mean {white}?\n", 1},
    {"a key name with its asterisk", c64 + "10 PRINT\"{SHIFT-*}\"\n" + stop, {"-2"},
     "2: * Illegal special character: {SHIFT-*} at line 10, did you mean {sh asterisk}?\n", 1},
    // Counted names as magazines print them, a blank before the count, a
    // code by its number: the hint is the form this format writes.
    {"counted and numbered names", c64 + "10 PRINT\"{3 DOWN}{red *2}{$a0}{5 SPACES}\"\n" + stop, {"-2"},
     "2: * Illegal special character: {3 DOWN} at line 10, did you mean {down*3}?\n"
     "2: * Illegal special character: {red *2} at line 10, did you mean {red*2}?\n"
     "2: * Illegal special character: {$a0} at line 10, did you mean {sh space}?\n"
     "2: * Illegal special character: {5 SPACES} at line 10, did you mean {space*5}?\n", 1},
    {"an escape of an empty name and its count, as written", c64 + "10 PRINT\"{*}{*3}\"\n" + stop, {"-2"},
     "2: * Illegal special character: {*} at line 10, did you mean {042}?\n"
     "2: * Illegal special character: {*3} at line 10\n", 1},
    {"a zero byte in a line, the rest of it read", c64 + "10 PRINT\"A" + std::string(1, '\0') + "B\"~\n" + stop, {"-2"},
     "2: * Illegal character in input (quoted): {000} (0) at line 10\n"
     "2: * Illegal character in input (nonquoted): ~ (126) at line 10\n", 1},
    {"lines ended by CR alone, by CR LF and by LF, each counted once",
     "start tok64 x.prg\r10 PRINT~\r\n20 PRINT~\n30 PRINT~\r\r50 PRINT~\rstop tok64\r", {"-2"},
     "2: * Illegal character in input (nonquoted): ~ (126) at line 10\n"
     "3: * Illegal character in input (nonquoted): ~ (126) at line 20\n"
     "4: * Illegal character in input (nonquoted): ~ (126) at line 30\n"
     "5: empty line: it becomes a line 0\n"
     "6: * Illegal character in input (nonquoted): ~ (126) at line 50\n", 1},
    {"a byte order mark in front of a later section's start line",
     c64 + "10 END\n" + stop + "\xEF\xBB\xBFstart tok64 y.prg\n\xEF\xBB\xBF" "10 PRINT~\n" + stop, {"-2"},
     "5: * Illegal character in input (nonquoted): ~ (126) at line 10\n", 1},
    {"an unknown name without a hint", c64 + "10 PRINT\"{xyzzy}\"\n" + stop, {"-2"},
     "2: * Illegal special character: {xyzzy} at line 10\n", 1},
    {"a malformed escape", c64 + "10 PRINT\"{red\n" + stop, {"-2"},
     "2: * Special character sequence incorrect: '{red' at line 10\n", 1},
    {"an illegal count", c64 + "10 PRINT\"{red*0}\"\n" + stop, {"-2"},
     "2: * Illegal character count at line 10\n2: * Illegal character in input (quoted): } (125) at line 10\n", 1},
    {"a line number above 63999", c64 + "64000 END\n" + stop, {"-2"}, "2: * Illegal line number: 64000\n", 1},
    {"a tokenized line too long", c64 + "10 PRINT\"{red*255}\"\n" + stop, {"-2"},
     "2: * Tokenized line too long at line 10\n2: line lists as 260 characters: the screen editor takes 80 at most\n", 1},
    {"a joined line too long", c64 + "10" + text(497, ' ') + "\\\n" + text(20, 'A') + "\n20 END\n" + stop, {"-2"},
     "2: Line too long: a continuation line is left out, as the joined line would pass 511 characters\n", 1},
    {"a line longer than 511 characters", c64 + "10" + text(600, ' ') + "PRINT\n20 END\n" + stop, {"-2"},
     "2: line longer than 511 characters: the rest is read as a line of its own\n"
     "2: line without a line number: it becomes a line 0\n", 1},
    {"a continuation line longer than 255 characters", c64 + "10 PRINT\\\n" + text(300, ' ') + "\n20 END\n" + stop,
     {"-2"},
     "2: continuation line longer than 255 characters: the rest is read as a line of its own\n"
     "3: empty line: it becomes a line 0\n", 1},
    {"continuation lines count from their first line", c64 + "10 PRINT A;\\\n  B\n20 GOTO 30\n" + stop, {"-2"},
     "4: GOTO refers to line 30, which is not in the program\n", 1},
    {"an empty line and one without number", c64 + "10 END\n\nPRINT\n" + stop, {"-2"},
     "3: empty line: it becomes a line 0\n4: line without a line number: it becomes a line 0\n", 1},
    {"no stop line", "\n" + c64 + "10 END\n", {"-2"}, "2: section without a stop line: it ends with the listing\n", 1},
    {"blanks around the section name", "start tok64  a.prg \n10 END\n" + stop, {"-2"},
     "1: blank before the section name \" a.prg \": it is part of the name\n"
     "1: blank after the section name \" a.prg \": it is part of the name\n", 1},
    {"a start line longer than 255 characters", "start tok64 " + text(250, 'a') + "\n10 END\n" + stop, {"-2"},
     "1: start line longer than 255 characters: the section name is cut\n"
     "1: line without a line number: it becomes a line 0\n", 1},
    {"a program that runs past ffff", "start morvane 65400\n" + c64 + "10 PRINT\"" + text(240, 'a') + "\"\n20 END\n" + stop,
     {"-2"}, "3: line lists as 250 characters: the screen editor takes 80 at most\n"
     "3: the program runs past address ffff here: its addresses wrap\n", 1},
    {"a program whose end marker passes ffff", "start morvane 65529\n" + c64 + "10 END\n" + stop, {"-2"},
     "2: the program's end runs past address ffff: its addresses wrap\n", 1},
    {"a program that ends at ffff", "start morvane 65528\n" + c64 + "10 END\n" + stop, {"-2"}, "", 0},
    {"a section without a name", "start tok64 \n10 END\n" + stop, {"-2"}, "1: section without a name\n", 1},
    {"no program section", "10 PRINT\nstop tok64\nstart tok64\n", {"-2"},
     "1: no program section: the listing has no line that begins with \"start tok64 \" or \"start tok128 \"\n", 1},
    {"an address of no dialect", "start morvane 4096\n" + c64 + "10 END\n" + stop, {},
     "1: * Unrecognized start address of BASIC: 1000\n", 1},
    {"a forced dialect asks for no address", "start morvane 4096\n" + c64 + "10 END\n" + stop, {"-2"}, "", 0},
    {"each section on its own", c64 + "10 GOTO 20\n" + stop + "start tok64 y.prg\n20 GOTO 10\n" + stop, {"-2"},
     "2: GOTO refers to line 20, which is not in the program\n5: GOTO refers to line 10, which is not in the program\n", 1},
    // Two sections that write the same file, or the same name into an
    // archive or an image, where the later one replaces or meets the earlier.
    {"the same file twice", c64 + "10 END\n" + stop + c64 + "10 END\n" + stop, {"-2"},
     "4: section x.prg is written before, at list.txt:1: its program replaces that section's\n", 1},
    {"the same archive name twice",
     "start tok64 averyveryverylongname1.prg\n10 END\n" + stop + "start tok64 averyveryverylongname2.prg\n10 END\n" + stop,
     {"-2"},
     "4: section averyveryverylongname2.prg takes the name \"AVERYVERYVERYLON\" in an archive or on a disk image, as "
     "the section at list.txt:1 does\n",
     1},
    // Without an address line or a dialect option a section is C128 BASIC
    // 7.0: a C64 program's variables that are its keywords are named, once.
    {"C128 keywords as variables", c64 + "10 A=1:KEY=5:DO=1\n20 COLOR=3\n" + stop, {},
     "2: KEY is a keyword of C128 BASIC 7.0, which a section without an address line is read in: a C64 program takes "
     "it for a variable (give -2 or --auto)\n",
     1},
    {"C128 keywords as keywords", c64 + "10 DO:LOOP\n" + stop, {}, "", 0},
    {"CR LF line ends", "start tok64 x.prg\r\n10 GOTO 20\r\n20 END\r\nstop tok64\r\n", {"-2"}, "", 0},
    {"the jumps of BASIC 3.5", "start morvane 4097 basic35\n" + c64 + "10 TRAP 20:RESUME 30\n20 RESTORE 40:ELSE 50\n" + stop,
     {}, "3: RESUME refers to line 30, which is not in the program\n"
     "4: RESTORE refers to line 40, which is not in the program\n4: ELSE refers to line 50, which is not in the program\n", 1},
    {"--dialect names the dialect of every section", c64 + "10 TRAP 20\n" + stop, {"--dialect=basic35"},
     "2: TRAP refers to line 20, which is not in the program\n", 1},
    {"a forced dialect wins over the named one", "start morvane 4097 basic35\n" + c64 + "10 TRAP 20\n" + stop,
     {"-2"}, "", 0},
    {"Simons' BASIC jumps, and a computed one", "start morvane 2049 simons\n" + c64 + "10 RESET 30:CGOTO 40\n20 CGOTO 50+A\n" + stop,
     {}, "3: RESET refers to line 30, which is not in the program\n3: CGOTO refers to line 40, which is not in the program\n", 1},
    {"BASIC 65 jumps", "start morvane 8193 basic65\n" + c128 + "10 FGOTO 20:COLLISION 1,30\nstop tok128\n", {},
     "3: FGOTO refers to line 20, which is not in the program\n3: COLLISION refers to line 30, which is not in the program\n", 1},
    {"BASIC 1.0 has no GO", "start morvane 1025 basic1\n" + c64 + "10 GO TO 20\n" + stop, {}, "", 0},
    {"88 characters on the VIC-20", "start morvane 4097 basic2\n" + c64 + "10 PRINT\"" + text(78, 'a') + "\"\n" + stop, {},
     "", 0},
    {"89 characters on the VIC-20", "start morvane 4609 basic2\n" + c64 + "10 PRINT\"" + text(79, 'a') + "\"\n" + stop, {},
     "3: line lists as 89 characters: the screen editor takes 88 at most\n", 1},
    {"a VIC-20 address named another dialect is no VIC-20", "start morvane 4097 basic35\n" + c64 + "10 PRINT\"" + text(78, 'a') + "\"\n" + stop,
     {"-2"}, "3: line lists as 88 characters: the screen editor takes 80 at most\n", 1},
    {"a VIC-20 address alone is no VIC-20", "start morvane 4097\n" + c64 + "10 PRINT\"" + text(78, 'a') + "\"\n" + stop,
     {"-2"}, "3: line lists as 88 characters: the screen editor takes 80 at most\n", 1},
    {"160 characters on the MEGA65", "start morvane 8193 basic65\n" + c128 + "10 PRINT\"" + text(151, 'a') + "\"\nstop tok128\n",
     {}, "3: line lists as 161 characters: the screen editor takes 160 at most\n", 1},
    {"a named dialect asks for no address", "start morvane 4096 basic4\n" + c64 + "10 END\n" + stop, {}, "", 0},
    {"a word that names no dialect is passed over", "start morvane 4096 basic53\n" + c64 + "10 END\n" + stop, {},
     "1: * Unrecognized start address of BASIC: 1000\n", 1},
};

// The names of all entries directly in a directory, subdirectories among them but not what they
// hold. Since nothing is filtered out, a test that compares the result with a fixed list also
// notices files that should not have been written. A directory that cannot be opened throws.
std::vector<std::string> filesin(const std::string& dir)
{
    std::vector<std::string> names;
    // Only the last part of the path is kept, so the result does not depend on where the scratch
    // directory lies.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // The iterator gives the entries in no specified order; sorted, they can be compared with a
    // list written in ascending order.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the program once for each row and compares its status, both outputs and the files left
// behind. As the error output is compared whole, an additional finding fails a row just as a
// missing one does.
TEST(Check, ReportsEachFindingAtItsLine)
{
    // --check is a long option, so where the option switch is another character the run would fail
    // for that reason alone. The test is skipped there instead.
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const checkcase& c : checks) {
        // The row's own options go between the fixed ones and the name of the listing, which comes
        // last.
        std::vector<std::string> args = {"-o", "--check"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("list.txt");
        // Rebuilds the complete error output from the row by putting "list.txt:" in front of each
        // of its lines. A row without findings skips the loop and expects no output at all.
        std::string expected;
        for (std::size_t start = 0; start < c.err.size();) {
            // The + 1 keeps the line end within the piece and makes the next piece start behind
            // it. Each err therefore has to end with a line end: without one, find returns npos,
            // npos + 1 is 0, and the loop would go back to the start for ever.
            std::size_t end = c.err.find('\n', start) + 1;
            expected += "list.txt:" + c.err.substr(start, end - start);
            start = end;
        }
        // The listing is all the directory holds afterwards, as it was.
        expectrun({c.what, {{"list.txt", c.listing}}, args, c.status, "", expected, {{"list.txt", c.listing}}});
    }
}

// What output mode would write or print for the same listing, check mode
// neither writes nor prints: no program file, no archive, no progress.
TEST(Check, WritesNothingWhateverTheOptions)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    // The first listing is clean and the second has one finding, so the expected output also shows
    // that a finding names the file it comes from and that one bad listing is enough for status 1.
    writetext(dir.file("a.txt"), c64 + "10 END\n" + stop);
    writetext(dir.file("b.txt"), "start tok64 y.prg\n10 GOTO 20\n" + stop);
    runresult r = runmorvane(dir.path, {"-o", "-t", "--check", "a.txt", "b.txt"});
    EXPECT_EQ("b.txt:2: GOTO refers to line 20, which is not in the program\n", r.err);
    EXPECT_EQ(1, r.status);
    // The two listings are all that is left: neither x.prg nor y.prg, which the sections name, nor
    // an archive has been written.
    EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), filesin(dir.path));

    // The missing file stands between the other two. The finding in b.txt, reported by the run
    // above, does not appear here, so a listing that cannot be opened ends the run before the
    // later ones are reported.
    r = runmorvane(dir.path, {"-o", "--check", "a.txt", "nosuch.txt", "b.txt"});
    EXPECT_EQ("Unable to open input file: nosuch.txt\n", r.err);
    EXPECT_EQ(1, r.status);
}

// In input mode the option concerns no file and changes nothing.
// Each section is read twice; a listing that cannot go back (a pipe, the
// standard input as -) is taken into memory first, and named as given.
TEST(Check, APipeIsCheckedAsAFileIs)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    writetext(dir.file("l.txt"), "start tok64 x.prg\n10 GOTO 20\nstop tok64\n" + std::string(40000, '\n')
                                     + "start tok64 y.prg\n10 GOTO 30\nstop tok64\n");
    const std::string findings = "2: GOTO refers to line 20, which is not in the program\n";
    const std::string later = "40005: GOTO refers to line 30, which is not in the program\n";
    // Both names lead to the standard input, which the last argument of runmorvane feeds from
    // l.txt. They have to give the same findings with the same line numbers, each behind the name
    // as it was given.
    for (const char* name : {"/dev/stdin", "-"}) {
        SCOPED_TRACE(name);
        runresult r = runmorvane(dir.path, {"-o", "--check", name}, dir.file("l.txt"));
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string(name) + ":" + findings + name + ":" + later, r.err);
    }
    // The same listing opened by its own name, as the measure for the two runs above: only the
    // name in front of the findings differs.
    runresult r = runmorvane(dir.path, {"-o", "--check", "l.txt"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("l.txt:" + findings + "l.txt:" + later, r.err);
}

TEST(Check, InputModeListsAsEver)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    // The smallest program with a line in it: load address 0801, the link 0807, line number 10,
    // the PRINT token, the terminator and the end marker. The link is 0801 plus the 6 bytes of the
    // line, 2 of link, 2 of number, 1 of body and 1 of terminator, and so points at the end
    // marker.
    writebytes(dir.file("demo.prg"), {0x01, 0x08, 0x07, 0x08, 0x0A, 0x00, 0x99, 0x00, 0x00, 0x00});
    runresult r = runmorvane(dir.path, {"-i", "--check", "demo.prg"});
    EXPECT_EQ(0, r.status);
    // The progress line goes to the error output and the listing to the standard output. Both are
    // compared whole, so anything that --check added to either of them would show.
    EXPECT_EQ("Processing: demo.prg\n", r.err);
    EXPECT_EQ("\nstart tok64 demo.prg\n10 PRINT\nstop tok64\n(morvane 1.0)\n", r.out);
}

}  // namespace

namespace {

// The line numbers of a listing's first section, in its order: the digits
// each line begins with.
std::vector<unsigned> listedlines(const std::string& listing)
{
    std::vector<unsigned> numbers;
    std::vector<sectionfound> found = sections(listing);
    // A listing without a section gives an empty result. The test has to come first, as found[0]
    // below needs at least one section.
    if (found.empty()) return numbers;
    // stoul reads the leading digits and stops at the first other character, so "10 PRINT" gives
    // 10. A line that begins with no number would make it throw, so the listing has to be one in
    // which each line has its number.
    for (const std::string& line : found[0].lines) numbers.push_back(static_cast<unsigned>(std::stoul(line)));
    return numbers;
}

// Each program of the corpus, listed and checked in its own dialect: every
// jump to a missing line names a line the program's listing does not have,
// and the order findings are the listing's own breaks in ascending order.
TEST(CheckCorpus, JumpAndOrderFindingsAreTrue)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    std::vector<std::string> programs = corpusfiles("prg");
    // The corpus is optional: without its files there is nothing to compare, and the test is
    // skipped instead of passing on no evidence.
    if (programs.empty()) GTEST_SKIP() << "no corpus";
    scratchdir dir;
    // The dialect option holds for a whole run, so the programs are divided into two runs, one for
    // each dialect, and each listing's name is added to the one that suits it.
    std::vector<std::string> c64args = {"-o", "-2", "--check"};
    std::vector<std::string> c128args = {"-o", "-7", "--check"};
    // The line numbers each listing really has, under the program's base name. The findings are
    // matched to it by that name, and the listings share one directory, so no two programs of the
    // corpus may have the same base name.
    std::map<std::string, std::vector<unsigned>> lines;
    for (const std::string& path : programs) {
        std::string name = basename(path);
        std::string listing = listfile(path, false, 0, 1).listing;
        writetext(dir.file(name + ".txt"), listing);
        bytes file = readbytes(path);
        // The first two bytes of a program file are its load address, low byte first, so file[1]
        // is the high byte: 1C or 40 marks a C128 program, anything else is checked as BASIC 2.0.
        // The size is tested first, so that a file too short to have an address is not read past
        // its end and counts as BASIC 2.0.
        bool c128 = file.size() >= 2 && (file[1] == 0x1C || file[1] == 0x40);
        (c128 ? c128args : c64args).push_back(name + ".txt");
        // Taken from the same text that was written for the check, so both sides speak of the same
        // lines.
        lines[name] = listedlines(listing);
    }
    // The findings of both runs are put together, as each one names its file and can be assigned
    // by that. The status is not looked at: real programs may well have findings.
    std::string err = runmorvane(dir.path, c64args).err + runmorvane(dir.path, c128args).err;

    std::map<std::string, std::vector<unsigned>> breaks;  // as the findings name them
    // Counts the findings about missing lines, for the test behind the loop that there were some
    // at all.
    int jumps = 0;
    for (std::size_t start = 0; start < err.size();) {
        // Cuts the output into lines, this time without the line end. The output has to end with
        // one: npos + 1 would be 0 and start the loop anew.
        std::size_t end = err.find('\n', start);
        std::string finding = err.substr(start, end - start);
        start = end + 1;
        // The listings were written as the program's name with .txt behind it, so what stands
        // before ".txt:" is the key under which the line numbers were stored.
        std::string name = finding.substr(0, finding.find(".txt:"));
        // The 5 passes over ".txt:", so that the search begins at the line number and finds the
        // colon behind it. In "demo.prg.txt:12: GOTO" the name has 8 characters, the search starts
        // at 13, finds ": " at 15, and the message begins at 17.
        std::size_t at = finding.find(": ", name.size() + 5) + 2;
        std::string message = finding.substr(at);
        unsigned number = 0;
        // sscanf returns 1 once the number is read, and the words in front of it have to match
        // from the first character. Messages that only mention a line number further on, such as
        // the one about an illegal one, therefore do not count as order findings.
        if (std::sscanf(message.c_str(), "duplicate line number %u", &number) == 1
            || std::sscanf(message.c_str(), "line number %u is below", &number) == 1) {
            breaks[name].push_back(number);
        } else if (message.find(", which is not in the program") != std::string::npos) {
            ++jumps;
            std::size_t refers = message.find("refers to line ");
            unsigned target =
                refers == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(message.substr(refers + 15)));
            const std::vector<unsigned>& have = lines[name];
            // The finding is true only if the listing has no such line; the finding itself is
            // printed on failure, as it names both the file and the place.
            EXPECT_EQ(have.end(), std::find(have.begin(), have.end(), target)) << finding;
        }
    }
    // Without this the test would pass if check mode reported no jump at all, since the comparison
    // above runs only for findings that exist. The corpus therefore has to hold at least one jump
    // to a missing line.
    EXPECT_GT(jumps, 0);
    // Goes over the programs and not over the findings, so that a program whose breaks were not
    // reported fails too. One without order findings gets an empty list from breaks[name], which
    // has to equal an empty list of its own.
    for (const auto& [name, numbers] : lines) {
        std::vector<unsigned> own;
        // Starts at 1, as the first line has none before it. An equal number is a duplicate and a
        // smaller one a step down, and both count: 10, 20, 15, 15, 30 gives 15 and 15. Numbers
        // above linenumberlast are left out, as they are reported as illegal line numbers and not
        // as breaks in the order.
        for (std::size_t i = 1; i < numbers.size(); ++i)
            if (numbers[i] <= numbers[i - 1] && numbers[i] <= linenumberlast) own.push_back(numbers[i]);
        // Compared as sequences, so the findings of one listing also have to come in the order of
        // its lines.
        EXPECT_EQ(own, breaks[name]) << name;
    }
}

}  // namespace
