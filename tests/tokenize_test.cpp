#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rooms.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;
#include "support.h"

namespace {

// Everything one call gave: the bytes it produced, their count, its result
// and what it printed.
struct outcome {
    bytes line;
    int length = -1;
    int result = -1;
    std::string messages;
};

constexpr int guardsize = 64;
constexpr unsigned char guardbyte = 0xA5;

// Tokenizes into an area of exactly tokenizedmax bytes with a guard behind
// it, and fails the test on a write past the area or a malformed line. The
// messages as the core gives them: the terminal is shown their control
// characters as escapes.
outcome tokenized(const std::string& text, int dialect)
{
    unsigned char area[tokenizedmax + guardsize];
    std::fill(area, area + sizeof area, guardbyte);
    outcome got;
    const messagesink messages = {
        [](void* context, const message& said) { *static_cast<std::string*>(context) += said.text; },
        &got.messages};
    got.result = tokenize(text.c_str(), area, &got.length, dialect, messages);
    for (int i = tokenizedmax; i < tokenizedmax + guardsize; ++i) {
        if (area[i] != guardbyte) {
            ADD_FAILURE() << "written beyond the area, at offset " << i;
            break;
        }
    }
    if (got.length < 3 || got.length > tokenizedmax) {
        ADD_FAILURE() << "produced length " << got.length;
        return got;
    }
    got.line.assign(area, area + got.length);
    EXPECT_EQ(0, got.line.back()) << "the line ends in its terminator";
    EXPECT_EQ(got.line.end() - 1, std::find(got.line.begin() + 2, got.line.end(), 0))
        << "no zero byte inside the body";
    return got;
}

bytes repeated(unsigned char b, int count) { return bytes(static_cast<std::size_t>(count), b); }

struct linecase {
    int dialect;
    std::string text;
    bytes line;  // all that is produced: line number, body, terminator
    int result;
    std::string messages;
};

void check(const std::vector<linecase>& cases)
{
    for (const linecase& c : cases) {
        SCOPED_TRACE("dialect " + std::to_string(c.dialect) + ": " + c.text);
        outcome got = tokenized(c.text, c.dialect);
        EXPECT_EQ(c.line, got.line);
        EXPECT_EQ(static_cast<int>(c.line.size()), got.length);
        EXPECT_EQ(c.result, got.result);
        EXPECT_EQ(c.messages, got.messages);
    }
}

// The closing brace of an escape with a faulty count is read as text and
// reported; an unknown name takes its count and brace along.
const std::string brace10 = "* Illegal character in input (nonquoted): } (125) at line 10\n";

const std::vector<linecase> numbers = {
    {tfc3, "", {0x00, 0x00, 0x00}, 0, ""},
    {tfc3, "    ", {0x00, 0x00, 0x00}, 0, ""},
    {tfc3, "10", {0x0A, 0x00, 0x00}, 0, ""},
    {tfc3, "PRINT", {0x00, 0x00, 0x99, 0x00}, 0, ""},
    {tfc3, " \t 10 PRINT", {0x0A, 0x00, 0x99, 0x00}, 0, ""},
    {tfc3, "10\tPRINT", {0x0A, 0x00, 0x99, 0x00}, 1,
     "* Illegal character in input (nonquoted): \t (9) at line 10\n"},
    {tfc3, "0010   END", {0x0A, 0x00, 0x80, 0x00}, 0, ""},
    {tfc3, "10 12 END", {0x0A, 0x00, 0x31, 0x32, 0x20, 0x80, 0x00}, 0, ""},
    {tfc3, "63999 END", {0xFF, 0xF9, 0x80, 0x00}, 0, ""},
    {tfc3, "64000 END", {0x00, 0xFA, 0x80, 0x00}, 1, "* Illegal line number: 64000\n"},
    {tfc3, "65536 END", {0x00, 0x00, 0x80, 0x00}, 1, "* Illegal line number: 65536\n"},
    {tfc3, "4294967295 END", {0xFF, 0xFF, 0x80, 0x00}, 1, "* Illegal line number: 4294967295\n"},
    // Past the unsigned range the message shows the largest value, and
    // the bytes are still the number's own low 16 bits (99999999999 % 65536).
    {tfc3, "99999999999 END", {0xFF, 0xE7, 0x80, 0x00}, 1, "* Illegal line number: 4294967295\n"},
    {tfc3, "64000 {xyz}", {0x00, 0xFA, 0x00}, 1,
     "* Illegal line number: 64000\n* Illegal special character: {xyz} at line 64000\n"},
};

TEST(Tokenize, ReadsTheLineNumber) { check(numbers); }

const std::vector<linecase> keywords = {
    {tfc3, "10 TOTAL=total", lineof(10, {0xA4, 0x54, 0x41, 0x4C, 0xB2, 0xA4, 0x54, 0x41, 0x4C}), 0, ""},
    {tfc3, "INPUT#1", lineof(0, {0x84, 0x31}), 0, ""},
    {tfc3, "input a", lineof(0, {0x85, 0x20, 0x41}), 0, ""},
    {tfc3, "print#1", lineof(0, {0x98, 0x31}), 0, ""},
    {tfc3, "PrInT", lineof(0, {0x99}), 0, ""},
    {tfc3, "GO TO", lineof(0, {0xCB, 0x20, 0xA4}), 0, ""},
    {tfc3, "GOTO10", lineof(0, {0x89, 0x31, 0x30}), 0, ""},
    {tfc3, "gosub", lineof(0, {0x8D}), 0, ""},
    {tfc3, "10 A^2", lineof(10, {0x41, 0xAE, 0x32}), 0, ""},
    {tfc3, "+-*/<=>", lineof(0, {0xAA, 0xAB, 0xAC, 0xAD, 0xB3, 0xB2, 0xB1}), 0, ""},
    {tfc3, "tab(chr$(65)", lineof(0, {0xA3, 0xC7, 0x28, 0x36, 0x35, 0x29}), 0, ""},
    {tfc3, "OFF MWRITE", lineof(0, {0xCC, 0x20, 0xE8}), 0, ""},
    {tfc3, "ORDER", lineof(0, {0xB0, 0x44, 0x45, 0x52}), 0, ""},
    {graphics52, "TOGL", lineof(0, {0xA4, 0x47, 0x4C}), 0, ""},
    {graphics52, "OFF", lineof(0, {0x4F, 0x46, 0x46}), 0, ""},
    {graphics52, "SCREEN POINT( brd&bkg", lineof(0, {0xCC, 0x20, 0xFD, 0x20, 0xF4}), 0, ""},
    {c64basic, "DO", lineof(0, {0x44, 0x4F}), 0, ""},
    {c64basic, "OFF", lineof(0, {0x4F, 0x46, 0x46}), 0, ""},
    {c64basic, "SCREEN", lineof(0, {0x53, 0x43, 0x52, 0x45, 0x45, 0x4E}), 0, ""},
    {0, "DO", lineof(0, {0x44, 0x4F}), 0, ""},
    {c128basic71, "DO", lineof(0, {0xEB}), 0, ""},
    {c128basic71, "DOPEN", lineof(0, {0xFE, 0x0D}), 0, ""},
    {c128basic71, "XOR", lineof(0, {0xCE, 0x08}), 0, ""},
    {c128basic71, "BANK", lineof(0, {0xFE, 0x02}), 0, ""},
    {c128basic71, "RGR", lineof(0, {0xCC}), 0, ""},
    {c128basic71, "WHILE", lineof(0, {0xFD}), 0, ""},
    {c128basic71, "MERGE", lineof(0, {0xFE, 0x37}), 0, ""},
    {c128basic71, "CWIND", lineof(0, {0xFE, 0x27}), 0, ""},
    {c128basic71, "POT RWINDOW", lineof(0, {0xCE, 0x02, 0x20, 0xCE, 0x09}), 0, ""},
    {c128basic70, "MERGE", lineof(0, {0x4D, 0x45, 0x52, 0x47, 0x45}), 0, ""},
    {c128basic70, "CWIND", lineof(0, {0x43, 0x57, 0x49, 0x4E, 0x44}), 0, ""},
    {c128basic70, "OFF SLOW", lineof(0, {0xFE, 0x24, 0x20, 0xFE, 0x26}), 0, ""},
};

TEST(Tokenize, FindsKeywordsInTableOrderByDialect) { check(keywords); }

const std::vector<linecase> verbatim = {
    {tfc3, "10 REM Hello \"Hi\"",
     lineof(10, {0x8F, 0x20, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x20, 0x22, 0xC8, 0x49, 0x22}), 0, ""},
    // As on the machine, a colon outside quotes ends DATA's verbatim text;
    // one inside quotes does not, nor does one behind REM.
    {tfc3, "10 DATA 1,A:PRINT", lineof(10, {0x83, 0x20, 0x31, 0x2C, 0x41, 0x3A, 0x99}), 0, ""},
    {tfc3, "10 DATA 1,2:REM HI", lineof(10, {0x83, 0x20, 0x31, 0x2C, 0x32, 0x3A, 0x8F, 0x20, 0x48, 0x49}), 0, ""},
    {tfc3, "10 DATA \"a:print\",PRINT",
     lineof(10, {0x83, 0x20, 0x22, 0x41, 0x3A, 0x50, 0x52, 0x49, 0x4E, 0x54, 0x22, 0x2C, 0x50, 0x52, 0x49, 0x4E, 0x54}), 0,
     ""},
    {tfc3, "10 REM A:PRINT", lineof(10, {0x8F, 0x20, 0x41, 0x3A, 0x50, 0x52, 0x49, 0x4E, 0x54}), 0, ""},
    {tfc3, "10 DATA1:DATAPRINT:PRINT", lineof(10, {0x83, 0x31, 0x3A, 0x83, 0x50, 0x52, 0x49, 0x4E, 0x54, 0x3A, 0x99}), 0, ""},
    {tfc3, "10 REMARK", lineof(10, {0x8F, 0x41, 0x52, 0x4B}), 0, ""},
    {tfc3, "10 rem a+b*c/d<e=f>g-h",
     lineof(10, {0x8F, 0x20, 0x41, 0x2B, 0x42, 0x2A, 0x43, 0x2F, 0x44, 0x3C, 0x45, 0x3D, 0x46, 0x3E, 0x47,
                 0x2D, 0x48}),
     0, ""},
    {tfc3, "10 REM^", lineof(10, {0x8F}), 1, "* Illegal character in input (nonquoted): ^ (94) at line 10\n"},
    {tfc3, "10 REM\"^\"", lineof(10, {0x8F, 0x22, 0x5E, 0x22}), 0, ""},
    {tfc3, "10 REM{red}PRINT", lineof(10, {0x8F, 0x1C, 0x50, 0x52, 0x49, 0x4E, 0x54}), 0, ""},
    {tfc3, "10 REM\"`\"`", lineof(10, {0x8F, 0x22, 0x22, 0x40}), 1,
     "* Illegal character in input (quoted): ` (96) at line 10\n"},
    {tfc3, "10 DATA\"A\",B", lineof(10, {0x83, 0x22, 0xC1, 0x22, 0x2C, 0x42}), 0, ""},
    {c128basic71, "10 DATA DO", lineof(10, {0x83, 0x20, 0x44, 0x4F}), 0, ""},
    // Only the keyword starts it: inside quotes REM is letters.
    {tfc3, "10 \"REM\"PRINT", lineof(10, {0x22, 0xD2, 0xC5, 0xCD, 0x22, 0x99}), 0, ""},
};

TEST(Tokenize, TakesTheRestVerbatimAfterRemAndData) { check(verbatim); }

const std::vector<linecase> characters = {
    {tfc3, "10 []@:;,.", lineof(10, {0x5B, 0x5D, 0x40, 0x3A, 0x3B, 0x2C, 0x2E}), 0, ""},
    {tfc3, "10 `", lineof(10, {0x40}), 0, ""},
    {tfc3, "10 \"`", lineof(10, {0x22}), 1, "* Illegal character in input (quoted): ` (96) at line 10\n"},
    {tfc3, "10 \\_|}~\x7F", lineof(10, {}), 1,
     "* Illegal character in input (nonquoted): \\ (92) at line 10\n"
     "* Illegal character in input (nonquoted): _ (95) at line 10\n"
     "* Illegal character in input (nonquoted): | (124) at line 10\n"
     "* Illegal character in input (nonquoted): } (125) at line 10\n"
     "* Illegal character in input (nonquoted): ~ (126) at line 10\n"
     "* Illegal character in input (nonquoted): \x7F (127) at line 10\n"},
    {tfc3, "10 \"\\_|}~", lineof(10, {0x22}), 1,
     "* Illegal character in input (quoted): \\ (92) at line 10\n"
     "* Illegal character in input (quoted): _ (95) at line 10\n"
     "* Illegal character in input (quoted): | (124) at line 10\n"
     "* Illegal character in input (quoted): } (125) at line 10\n"
     "* Illegal character in input (quoted): ~ (126) at line 10\n"},
    {tfc3, "10 \"[]^ *\"", lineof(10, {0x22, 0x5B, 0x5D, 0x5E, 0x20, 0x2A, 0x22}), 0, ""},
    {tfc3, "10 \"aZ\"aZ", lineof(10, {0x22, 0x41, 0xDA, 0x22, 0x41, 0x5A}), 0, ""},
    {tfc3, "10 \"print\"print", lineof(10, {0x22, 0x50, 0x52, 0x49, 0x4E, 0x54, 0x22, 0x99}), 0, ""},
    // A string that is not closed ends with its line, without a message.
    {tfc3, "10 PRINT \"HI", lineof(10, {0x99, 0x20, 0x22, 0xC8, 0xC9}), 0, ""},
    {tfc3, "10 \xE9", lineof(10, {}), 1, "* Illegal character in input (nonquoted): \xE9 (233) at line 10\n"},
    {tfc3, "10 \"\xE9", lineof(10, {0x22}), 1,
     "* Illegal character in input (quoted): \xE9 (233) at line 10\n"},
    {tfc3, "10 PRINT\r", lineof(10, {0x99}), 1,
     "* Illegal character in input (nonquoted): \r (13) at line 10\n"},
    // A quote written by an escape switches nothing.
    {tfc3, "10 {034}A", lineof(10, {0x22, 0x41}), 0, ""},
    {tfc3, "10 \"{034}a", lineof(10, {0x22, 0x22, 0x41}), 0, ""},
    {tfc3, "10 {\"}A", lineof(10, {0x22, 0x41}), 0, ""},
};

TEST(Tokenize, WritesCharactersByQuoteMode) { check(characters); }

// Every byte that has no place in listing text, in each mode: reported with
// its code from 0 to 255, and nothing written for it.
TEST(Tokenize, ReportsEveryIllegalByteWithItsUnsignedCode)
{
    for (int c = 1; c <= 0xFF; ++c) {
        bool printable = c >= 0x20 && c <= 0x7E;
        if (printable && c != '\\' && c != '_' && c != '|' && c != '}' && c != '~') continue;
        std::string byte(1, static_cast<char>(c));
        std::string code = " (" + std::to_string(c) + ") at line 10\n";
        struct {
            std::string text;
            bytes body;
            const char* mode;
        } const places[] = {
            {"10 " + byte, {}, "nonquoted"},
            {"10 REM" + byte, {0x8F}, "nonquoted"},
            {"10 \"" + byte, {0x22}, "quoted"},
        };
        for (const auto& place : places) {
            SCOPED_TRACE(place.text);
            outcome got = tokenized(place.text, tfc3);
            EXPECT_EQ(lineof(10, place.body), got.line);
            EXPECT_EQ(1, got.result);
            EXPECT_EQ("* Illegal character in input (" + std::string(place.mode) + "): " + byte + code,
                      got.messages);
        }
    }
}

const std::vector<linecase> escapes = {
    {tfc3, "10 {CLEAR}{clear}{Clear}", lineof(10, {0x93, 0x93, 0x93}), 0, ""},
    {tfc3, "10 {a}{A}{z}{Z}", lineof(10, {0x41, 0xC1, 0x5A, 0xDA}), 0, ""},
    {tfc3, "10 {SPACE}{space}{ }{Space*2}", lineof(10, {0x20, 0x20, 0x20, 0x20, 0x20}), 0, ""},
    {tfc3, "10 {cm a}{CM A}{Cm A}", lineof(10, {0xB0, 0xB0, 0xB0}), 0, ""},
    {tfc3, "10 {pi}{PI}{f1}{F1}", lineof(10, {0xFF, 0xFF, 0x85, 0x85}), 0, ""},
    {tfc3, "10 {reverse on*2}{SH ASTERISK}", lineof(10, {0x12, 0x12, 0xC0}), 0, ""},
    // The shared name stands for its lower code.
    {tfc3, "10 {cm d}", lineof(10, {0xAC}), 0, ""},
    {tfc3, "10 {space*3}", lineof(10, {0x20, 0x20, 0x20}), 0, ""},
    {tfc3, "10 {096}{001}{255}{160}", lineof(10, {0x60, 0x01, 0xFF, 0xA0}), 0, ""},
    {tfc3, "10 {red*1}{red*003}", lineof(10, {0x1C, 0x1C, 0x1C, 0x1C}), 0, ""},
    {tfc3, "10 \"{a*3}{A*2}", lineof(10, {0x22, 0x41, 0x41, 0x41, 0xC1, 0xC1}), 0, ""},
    {tfc3, "10 REM{cm +*4}", lineof(10, {0x8F, 0xA6, 0xA6, 0xA6, 0xA6}), 0, ""},
    {tfc3, "10 {96}", lineof(10, {}), 1, "* Illegal special character: {96} at line 10\n"},
    {tfc3, "10 {000}", lineof(10, {}), 1, "* Illegal special character: {000} at line 10\n"},
    {tfc3, "10 {null}", lineof(10, {}), 1, "* Illegal special character: {null} at line 10\n"},
    // Three digits name a code up to 255 only: above it no byte is written,
    // so 256, 512 and 768 never put a zero into the body.
    {tfc3, "10 {256}{512}", lineof(10, {}), 1,
     "* Illegal special character: {256} at line 10\n* Illegal special character: {512} at line 10\n"},
    {tfc3, "10 {999*2}A", lineof(10, {0x41}), 1, "* Illegal special character: {999*2} at line 10\n"},
    {tfc3, "10 {}", lineof(10, {}), 1, "* Illegal special character: {} at line 10\n"},
    {tfc3, "10 {{}", lineof(10, {}), 1, "* Illegal special character: {{} at line 10\n"},
    {tfc3, "10 {\xE9}", lineof(10, {}), 1, "* Illegal special character: {\xE9} at line 10\n"},
    // One message for the whole escape, its count and brace included,
    // wherever it stands, and it shows the escape as written, count and
    // all (an empty name before an asterisk is no empty escape); scanning
    // goes on behind it.
    {tfc3, "10 {xyz*3}A", lineof(10, {0x41}), 1, "* Illegal special character: {xyz*3} at line 10\n"},
    {tfc3, "10 {*}", lineof(10, {}), 1, "* Illegal special character: {*} at line 10\n"},
    {tfc3, "10 {*3}", lineof(10, {}), 1, "* Illegal special character: {*3} at line 10\n"},
    {tfc3, "10 {*003}", lineof(10, {}), 1, "* Illegal special character: {*003} at line 10\n"},
    {tfc3, "10 REM{xyz*3}", lineof(10, {0x8F}), 1, "* Illegal special character: {xyz*3} at line 10\n"},
    {tfc3, "10 \"{xyz*3}", lineof(10, {0x22}), 1, "* Illegal special character: {xyz*3} at line 10\n"},
    {tfc3, "10 \"{*}", lineof(10, {0x22}), 1, "* Illegal special character: {*} at line 10\n"},
    // Where no brace follows the count, the message shows what the escape
    // took, and the rest is read as text.
    {tfc3, "10 {xyz*3x}", lineof(10, {0x58}), 1,
     "* Illegal special character: {xyz*3} at line 10\n"
     "* Illegal character in input (nonquoted): } (125) at line 10\n"},
    {tfc3, "10 {*x}", lineof(10, {0x58}), 1,
     "* Illegal special character: {*} at line 10\n"
     "* Illegal character in input (nonquoted): } (125) at line 10\n"},
    // A known name with a count that is no count is the count's fault: the
    // blank is the name of the space.
    {tfc3, "10 {red*}", lineof(10, {}), 1, "* Illegal character count at line 10\n" + brace10},
    {tfc3, "10 { *}", lineof(10, {}), 1, "* Illegal character count at line 10\n" + brace10},
    {tfc3, "10 {red*0}", lineof(10, {}), 1, "* Illegal character count at line 10\n" + brace10},
    {tfc3, "10 {red", lineof(10, {}), 1, "* Special character sequence incorrect: '{red' at line 10\n"},
    {tfc3, "10 {", lineof(10, {}), 1, "* Special character sequence incorrect: '{' at line 10\n"},
    {tfc3, "10 {abcdefghijklmnopqrst}", lineof(10, {0x51, 0x52, 0x53, 0x54}), 1,
     "* Special character sequence incorrect: '{abcdefghijklmnop' at line 10\n" + brace10},
    {tfc3, "10 {abcdefghijklmnop}", lineof(10, {}), 1,
     "* Illegal special character: {abcdefghijklmnop} at line 10\n"},
    // The 17th character of an overlong name may open an escape of its own.
    {tfc3, "10 {abcdefghijklmnop{red}", lineof(10, {0x1C}), 1,
     "* Special character sequence incorrect: '{abcdefghijklmnop' at line 10\n"},
    {tfc3, "10 {red*3x}", lineof(10, {0x58}), 1, "* Illegal character count at line 10\n" + brace10},
    {tfc3, "10 {red*256}", lineof(10, {}), 1, "* Illegal character count at line 10\n" + brace10},
    {tfc3, "10 {red*99999999999999999999}", lineof(10, {}), 1,
     "* Illegal character count at line 10\n" + brace10},
    {tfc3, "10 {red*0}", lineof(10, {}), 1, "* Illegal character count at line 10\n" + brace10},
    {tfc3, "10 {red*}", lineof(10, {}), 1, "* Illegal character count at line 10\n" + brace10},
    {tfc3, "10 {red*3", lineof(10, {}), 1, "* Illegal character count at line 10\n"},
    {tfc3, "10 \"{red*0}", lineof(10, {0x22}), 1,
     "* Illegal character count at line 10\n* Illegal character in input (quoted): } (125) at line 10\n"},
    {tfc3, "{xyz}", lineof(0, {}), 1, "* Illegal special character: {xyz} at line 0\n"},
};

TEST(Tokenize, ReadsBraceEscapesAndReportsTheirFaults) { check(escapes); }

// Every code has its three-digit escape, and every name but two reads back
// as its code in any case but that of the letters.
TEST(Tokenize, EveryCodeHasAnEscape)
{
    for (int c = 1; c <= 0xFF; ++c) {
        SCOPED_TRACE(c);
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03d", c);
        bytes line = lineof(0, {static_cast<unsigned char>(c)});
        EXPECT_EQ(line, tokenized(std::string("{") + digits + "}", tfc3).line);
        std::string name = petscii[c];
        if (c == 0x2A || c == 0xB9) continue;  // "*" ends a name; "cm d" is 0xAC's too
        EXPECT_EQ(line, tokenized("{" + name + "}", tfc3).line);
        bool letter = (c >= 0x41 && c <= 0x5A) || (c >= 0xC1 && c <= 0xDA);
        if (letter) continue;
        std::string capitals = name;
        for (char& ch : capitals) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(line, tokenized("{" + capitals + "}", tfc3).line);
    }
}

const std::string toolong10 = "* Tokenized line too long at line 10\n";

// The area holds 256 bytes: a body of 253. What does not fit is cut off,
// and the line still ends in its terminator.
const std::vector<linecase> bounds = {
    {tfc3, "10 {red*253}", lineof(10, repeated(0x1C, 253)), 0, ""},
    {tfc3, "10 PRINT{red*252}", lineof(10, joined({0x99}, repeated(0x1C, 252))), 0, ""},
    // 259 bytes in all: the last three escaped bytes are cut.
    {tfc3, "10 PRINT{red*255}", lineof(10, joined({0x99}, repeated(0x1C, 252))), 1, toolong10},
    {tfc3, "10 {red*254}", lineof(10, repeated(0x1C, 253)), 1, toolong10},
    // A pair is never split: with one byte left the body ends before it.
    {c128basic71, "10 {red*252}BANKA", lineof(10, repeated(0x1C, 252)), 1, toolong10},
    {c128basic71, "10 {red*252}A", lineof(10, joined(repeated(0x1C, 252), {0x41})), 0, ""},
    // Behind the cut, faults are still reported, the cut itself once.
    {tfc3, "10 {red*255}{red*255}{xyz}", lineof(10, repeated(0x1C, 253)), 1,
     toolong10 + "* Illegal special character: {xyz} at line 10\n"},
};

TEST(Tokenize, CutsALineThatWouldNotFitTheArea) { check(bounds); }

TEST(Tokenize, StaysInTheAreaForAnyText)
{
    const std::string texts[] = {
        "10 \"" + std::string(100000, 'A'),
        "10 " + [] {
            std::string s;
            for (int i = 0; i < 10000; ++i) s += "{cm a*255}";
            return s;
        }(),
        "10 REM" + std::string(5000, '{'),
        std::string(70000, '9') + " PRINT",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 20));
        outcome got = tokenized(text, c128basic71);
        EXPECT_EQ(1, got.result);
        EXPECT_NE(std::string::npos, got.messages.find("* ")) << got.messages.substr(0, 200);
    }
    EXPECT_EQ(tokenizedmax, tokenized(texts[0], tfc3).length);
    EXPECT_EQ(toolong10, tokenized(texts[1], tfc3).messages);
}

// Every byte value in the text: only ever the bytes of a line.
TEST(Tokenize, TakesEveryByteValue)
{
    std::string all;
    for (int c = 1; c <= 0xFF; ++c) all += static_cast<char>(c);
    for (int dialect = c64basic; dialect <= c128basic71; ++dialect) {
        SCOPED_TRACE(dialect);
        for (const std::string& text : {"10 " + all, "10 \"" + all, "10 REM" + all, all + all + all}) {
            outcome got = tokenized(text, dialect);
            EXPECT_EQ(1, got.result);
        }
    }
}

}  // namespace

namespace {

// Heads as the searches find them: the first count of them that equal c.
std::uint64_t hitsbyloop(const unsigned char* heads, int count, unsigned char c)
{
    std::uint64_t hits = 0;
    for (int i = 0; i < count; ++i)
        if (heads[i] == c) hits |= std::uint64_t{1} << i;
    return hits;
}

struct headarray {
    alignas(headblock) unsigned char heads[64];
};

// The heads of every table, and blocks of bytes around the ones that would
// carry into a neighbour in a word: 0x00, 0x01, 0x7F, 0x80, 0xFF side by side.
std::vector<headarray> headarrays()
{
    std::vector<headarray> arrays;
    auto add = [&](const unsigned char* heads, int size) {
        for (int at = 0; at < size; at += 64) {
            headarray a = {};
            std::memcpy(a.heads, heads + at, static_cast<std::size_t>(std::min(64, size - at)));
            arrays.push_back(a);
        }
    };
    for (const keywordsearch* s : {&c64search, &graphics52search, &tfc3search, &c128search, &c128CEsearch,
                                   &c128FEsearch})
        add(s->heads, keywordsearchmax);
    add(petsciisearch.heads, 256);
    const unsigned char edges[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x41, 0xC1, 0x20};
    generator random(1312);
    for (int round = 0; round < 64; ++round) {
        headarray a;
        for (unsigned char& h : a.heads)
            h = round < 32 ? edges[random.below(static_cast<int>(std::size(edges)))] : static_cast<unsigned char>(random.next());
        arrays.push_back(a);
    }
    return arrays;
}

// The block comparison the build uses and the word-at-a-time one of the
// builds without SSE2 (built here too) give the same hits, bit for bit.
TEST(Headhits, BothComparisonsFindEveryHeadInOrder)
{
    for (const headarray& a : headarrays()) {
        for (int count : {1, 7, 8, 9, 15, 16, 17, 31, 38, 50, 63, 64}) {
            for (int c = 0; c < 256; ++c) {
                unsigned char key = static_cast<unsigned char>(c);
                std::uint64_t expected = hitsbyloop(a.heads, count, key);
                ASSERT_EQ(expected, headhits(a.heads, count, key)) << count << " " << c;
                ASSERT_EQ(expected, headhitsportable(a.heads, count, key)) << count << " " << c;
            }
        }
    }
}

}  // namespace
