#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "morvane.h"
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
// it, and fails the test on a write past the area or a malformed line.
outcome tokenized(const std::string& text, int dialect)
{
    unsigned char area[tokenizedmax + guardsize];
    std::fill(area, area + sizeof area, guardbyte);
    outcome got;
    got.messages = capturestderr([&] { got.result = tokenize(text.c_str(), area, &got.length, dialect); });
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

// Line number (low byte first), body, terminator.
bytes lineof(unsigned number, const bytes& body)
{
    bytes line = {static_cast<unsigned char>(number & 0xFF), static_cast<unsigned char>(number >> 8 & 0xFF)};
    line.insert(line.end(), body.begin(), body.end());
    line.push_back(0);
    return line;
}

bytes repeated(unsigned char b, int count) { return bytes(static_cast<std::size_t>(count), b); }

bytes joined(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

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

// The closing brace of a failed escape is read as text and reported.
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
     "* Illegal line number: 64000\n* Illegal special character: {xyz} at line 64000\n"
     "* Illegal character in input (nonquoted): } (125) at line 64000\n"},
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
    {tfc3, "10 DATA 1,A:PRINT",
     lineof(10, {0x83, 0x20, 0x31, 0x2C, 0x41, 0x3A, 0x50, 0x52, 0x49, 0x4E, 0x54}), 0, ""},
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
    {tfc3, "10 {96}", lineof(10, {}), 1, "* Illegal special character: {96} at line 10\n" + brace10},
    {tfc3, "10 {000}", lineof(10, {}), 1, "* Illegal special character: {000} at line 10\n" + brace10},
    {tfc3, "10 {null}", lineof(10, {}), 1, "* Illegal special character: {null} at line 10\n" + brace10},
    // Three digits name a code up to 255 only: above it no byte is written,
    // so 256, 512 and 768 never put a zero into the body.
    {tfc3, "10 {256}{512}", lineof(10, {}), 1,
     "* Illegal special character: {256} at line 10\n" + brace10 +
         "* Illegal special character: {512} at line 10\n" + brace10},
    {tfc3, "10 {999*2}A", lineof(10, {0xAC, 0x32, 0x41}), 1,
     "* Illegal special character: {999} at line 10\n" + brace10},
    {tfc3, "10 {}", lineof(10, {}), 1, "* Illegal special character: {} at line 10\n" + brace10},
    {tfc3, "10 {{}", lineof(10, {}), 1, "* Illegal special character: {{} at line 10\n" + brace10},
    {tfc3, "10 {\xE9}", lineof(10, {}), 1, "* Illegal special character: {\xE9} at line 10\n" + brace10},
    // Scanning goes on at the asterisk: outside quotes it multiplies,
    // elsewhere it is the character.
    {tfc3, "10 {xyz*3}", lineof(10, {0xAC, 0x33}), 1,
     "* Illegal special character: {xyz} at line 10\n" + brace10},
    {tfc3, "10 {*}", lineof(10, {0xAC}), 1, "* Illegal special character: {} at line 10\n" + brace10},
    {tfc3, "10 REM{xyz*3}", lineof(10, {0x8F, 0x2A, 0x33}), 1,
     "* Illegal special character: {xyz} at line 10\n" + brace10},
    {tfc3, "10 \"{xyz*3}", lineof(10, {0x22, 0x2A, 0x33}), 1,
     "* Illegal special character: {xyz} at line 10\n"
     "* Illegal character in input (quoted): } (125) at line 10\n"},
    {tfc3, "10 {red", lineof(10, {}), 1, "* Special character sequence incorrect: '{red' at line 10\n"},
    {tfc3, "10 {", lineof(10, {}), 1, "* Special character sequence incorrect: '{' at line 10\n"},
    {tfc3, "10 {abcdefghijklmnopqrst}", lineof(10, {0x51, 0x52, 0x53, 0x54}), 1,
     "* Special character sequence incorrect: '{abcdefghijklmnop' at line 10\n" + brace10},
    {tfc3, "10 {abcdefghijklmnop}", lineof(10, {}), 1,
     "* Illegal special character: {abcdefghijklmnop} at line 10\n" + brace10},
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
    {tfc3, "{xyz}", lineof(0, {}), 1,
     "* Illegal special character: {xyz} at line 0\n"
     "* Illegal character in input (nonquoted): } (125) at line 0\n"},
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
     toolong10 + "* Illegal special character: {xyz} at line 10\n" + brace10},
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

// The round trip: a line as the listing direction writes it, read back in
// the same dialect. A listing cannot carry every byte string, so a line may
// come back otherwise, but only in these ways, each of which the check
// below must see at the very place where the bytes first differ.
enum lossclass {
    leadingblanks,        // blanks after the line number are skipped
    sharedname,           // "cm d" stands for 0xAC, so a quoted 0xB9 comes back as 0xAC
    tokenverbatim,        // a byte from 0x80 up after REM or DATA is written as a keyword, read as letters
    keywordafterdata,     // the same behind DATA and a colon: DATA is verbatim to the end of the line
    longerkeyword,        // a token and what follows spell a longer keyword: GO then TO reads as GOTO
    spelledkeyword,       // letters or signs (and a token's first letters) spell a keyword
    shadowedkeyword,      // a keyword begins with an earlier one: TOGL reads as TO, G, L
    prefixwithoutkeyword, // a C128 prefix byte without a keyword second byte is written as nothing
    cutline,              // letters that stood for keywords no longer fit the area
    lossclasses
};
const char* const lossnames[lossclasses] = {
    "blanks at the start of the body", "the shared name cm d", "a token after REM or DATA",
    "a keyword after DATA and a colon", "adjacent tokens spelling a longer keyword",
    "letters spelling a keyword", "a keyword hidden by an earlier one",
    "a prefix byte without its keyword", "a body grown past the area",
};

bool isc128(int dialect) { return dialect == c128basic70 || dialect == c128basic71; }

// The bytes taken together outside quotes and the keyword they are written
// as; keyword is null for a character or an escape.
struct unit {
    std::size_t size;
    const char* keyword;
};

unit unitat(const bytes& body, std::size_t i, int dialect)
{
    int b = body[i];
    int n = i + 1 < body.size() ? body[i + 1] : 0;
    if (b >= 0x80 && b <= 0xCB) return {1, c64tokens[b - 0x80]};
    if (b < 0xCC || b > 0xFE) return {1, nullptr};
    if (isc128(dialect) && b == 0xCE && n >= 2 && n <= 9) return {2, c128CEtokens[n]};
    int last = dialect == c128basic70 ? c128FElast70 : dialect == c128basic71 ? c128FElast71 : 0;
    if (b == 0xFE && n >= 2 && n <= last) return {2, c128FEtokens[n]};
    if (isc128(dialect) && b <= 0xFD) return {1, c128tokens[b - 0xCC]};
    if (dialect == graphics52 && b <= 0xFD) return {1, graphics52tokens[b - 0xCC]};
    if (dialect == tfc3 && b <= 0xE8) return {1, tfc3tokens[b - 0xCC]};
    return {1, nullptr};
}

// The plain text of a unit outside quotes, as far as keywords can be read
// in it: false for one written as an escape. A prefix byte without its
// keyword is written as nothing at all.
bool plaintext(const bytes& body, std::size_t i, int dialect, std::string& text)
{
    unit u = unitat(body, i, dialect);
    int b = body[i];
    if (u.keyword) text = u.keyword;
    else if ((b >= 0x20 && b <= 0x40) || b == 0x5B || b == 0x5D) text = std::string(1, static_cast<char>(b));
    else if (b >= 0x41 && b <= 0x5A) text = std::string(1, static_cast<char>(b + 0x20));
    else return false;
    return true;
}

// Quote and verbatim mode before body[at], as the line's own bytes set them.
struct modes {
    bool quote = false;
    bool verbatim = false;
    bool datacolon = false;
    bool aligned = true;  // at is not inside a unit
    std::size_t previous = std::string::npos;  // where the unit before at begins, outside quotes
};

modes modesat(const bytes& body, std::size_t at, int dialect)
{
    modes m;
    bool data = false;
    std::size_t i = 0;
    while (i < at) {
        unsigned char b = body[i];
        if (m.quote) {
            m.quote = b != 0x22;
            m.previous = std::string::npos;
            ++i;
            continue;
        }
        unit u = unitat(body, i, dialect);
        if (u.size == 1 && b == 0x22) m.quote = true;
        if (u.size == 1 && (b == 0x8F || b == 0x83) && !m.verbatim) {
            m.verbatim = true;
            data = b == 0x83;
        }
        if (data && b == 0x3A) m.datacolon = true;
        m.previous = i;
        i += u.size;
    }
    m.aligned = i == at;
    return m;
}

// The bytes of a C128 prefix that is written as nothing at all: 0xCE
// without a keyword second byte, or one of the pairs with an empty entry.
std::size_t lostprefix(const bytes& body, std::size_t i, int dialect)
{
    unit u = unitat(body, i, dialect);
    if (isc128(dialect) && body[i] == 0xCE && u.size == 1) return 1;
    if (u.size == 2 && !*u.keyword) return 2;
    return 0;
}

// Letters and signs of keyword text as bytes outside quotes.
void appendtext(bytes& out, const std::string& text, int& carets)
{
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(ch)));
        if (c == '^') ++carets;  // reported, and nothing written
        else out.push_back(c);
    }
}

std::string uppercase(std::string s)
{
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

constexpr std::size_t bodymax = tokenizedmax - 3;
// The longest body that the program reader follows.
constexpr int programbodymax = 250;

void replace(bytes& body, std::size_t at, std::size_t count, const bytes& by)
{
    auto first = body.begin() + static_cast<long>(at);
    body.insert(body.erase(first, first + static_cast<long>(count)), by.begin(), by.end());
}

// The read keyword at i must be spelled by the text from i on, unit by
// unit; then that text is what it stands for, with the letters left over
// from the unit it ends in.
int explainkeyword(bytes& expected, const bytes& back, std::size_t i, int dialect, int& carets)
{
    unit read = unitat(back, i, dialect);
    if (!read.keyword || !*read.keyword) return -1;
    std::string keyword = read.keyword;
    std::string text;
    std::string piece;
    std::size_t end = i;
    while (text.size() < keyword.size() && end < expected.size()
           && plaintext(expected, end, dialect, piece)) {
        text += piece;
        end += unitat(expected, end, dialect).size;
    }
    if (text.size() < keyword.size() || uppercase(text).compare(0, keyword.size(), keyword) != 0) return -1;
    std::string first;
    plaintext(expected, i, dialect, first);
    int cause = !unitat(expected, i, dialect).keyword ? spelledkeyword
                : keyword.size() > first.size()        ? longerkeyword
                : keyword.size() < first.size()        ? shadowedkeyword
                                                       : -1;
    if (cause < 0) return -1;
    bytes replaced(back.begin() + static_cast<long>(i), back.begin() + static_cast<long>(i + read.size));
    appendtext(replaced, text.substr(keyword.size()), carets);
    replace(expected, i, end - i, replaced);
    return cause;
}

// Applies the loss that explains why back first differs from expected at
// body index i, so that expected is what it should come back as up to
// there at least; -1 when no class explains it.
int explain(bytes& expected, const bytes& back, std::size_t i, int dialect, int& carets)
{
    modes m = modesat(expected, i, dialect);
    // A lost prefix may equal the byte behind it, or its second byte be
    // the one that differs, so its loss can show a byte or two later.
    if (m.previous != std::string::npos && m.previous + 2 >= i) {
        if (std::size_t lost = lostprefix(expected, m.previous, dialect)) {
            replace(expected, m.previous, lost, {});
            return prefixwithoutkeyword;
        }
    }
    if (!m.aligned || i >= expected.size()) return -1;
    if (i == 0 && expected[0] == 0x20) {
        std::size_t blanks = 0;
        while (blanks < expected.size() && expected[blanks] == 0x20) ++blanks;
        replace(expected, 0, blanks, {});
        return leadingblanks;
    }
    if (std::size_t lost = m.quote ? 0 : lostprefix(expected, i, dialect)) {
        replace(expected, i, lost, {});
        return prefixwithoutkeyword;
    }
    // What is left does not fit: the line was cut, never inside a pair.
    if (i == back.size() && i + (m.quote ? 1 : unitat(expected, i, dialect).size) > bodymax) {
        expected.resize(i);
        return cutline;
    }
    if (m.quote) {
        if (expected[i] != 0xB9 || i == back.size() || back[i] != 0xAC) return -1;
        expected[i] = 0xAC;
        return sharedname;
    }
    if (m.verbatim) {
        unit u = unitat(expected, i, dialect);
        if (!u.keyword) return -1;
        bytes letters;
        appendtext(letters, u.keyword, carets);
        replace(expected, i, u.size, letters);
        return m.datacolon ? keywordafterdata : tokenverbatim;
    }
    return i < back.size() ? explainkeyword(expected, back, i, dialect, carets) : -1;
}

// Deterministic on every host: the engine's output is fixed by the
// standard, the distributions are not, so no distribution is used.
struct generator {
    std::mt19937 engine;
    int below(int n) { return static_cast<int>(engine() % static_cast<unsigned>(n)); }
    unsigned char byte() { return static_cast<unsigned char>(1 + below(255)); }
};

// A keyword of the dialect as its bytes.
bytes anykeyword(generator& random, int dialect)
{
    for (;;) {
        int b = 0x80 + random.below(0x7F);
        bytes token = {static_cast<unsigned char>(b)};
        if (isc128(dialect) && (b == 0xCE || b == 0xFE))
            token.push_back(static_cast<unsigned char>(2 + random.below(b == 0xCE ? 8 : c128FElast71 - 1)));
        unit u = unitat(token, 0, dialect);
        if (u.keyword && *u.keyword && u.size == token.size()) return token;
    }
}

// Byte values that a listing carries wherever they stand, when a blank
// follows: none of them spells or joins a keyword, starts verbatim mode,
// ends in a lost prefix pair, or shares its name.
bool carried(int b, int dialect)
{
    bool sign = b == '*' || b == '+' || b == '-' || b == '/' || b == '<' || b == '=' || b == '>';
    bool prefix = isc128(dialect) && (b == 0xCE || b == 0xFE);
    bool shadowed = (dialect == graphics52 && b == 0xD1) || (dialect == tfc3 && b == 0xE4);
    return !sign && !prefix && !shadowed && b != 0xB9 && b != 0x8F && b != 0x83;
}

// The same for a piece of a line: a keyword (a C128 pair among them) by its
// first byte; a run of one keyword may join into another, so none is carried.
bool carriedpiece(const bytes& piece, bool keyword, int dialect)
{
    if (keyword) return piece.size() == 2 || carried(piece[0], dialect);
    if (piece.size() > 1 && unitat(piece, 0, dialect).keyword) return false;
    return std::all_of(piece.begin(), piece.end(), [&](unsigned char b) { return carried(b, dialect); });
}

// Tokens and letters that are written so that they read back as one
// longer keyword: GO TO, GO sub, INPUT #, PRINT #; DO pen, DO OPEN.
const bytes joining[] = {{0xCB, 0xA4}, {0xCB, 0x53, 0x55, 0x42}, {0x85, 0x23}, {0x99, 0x23}};
const bytes joining128[] = {{0xEB, 0x50, 0x45, 0x4E}, {0xEB, 0xFE, 0x0D}};

bytes anypiece(generator& random, int dialect, int kind)
{
    if (kind < 5) return {random.byte()};
    if (kind < 10) return anykeyword(random, dialect);
    if (kind < 13) return {static_cast<unsigned char>(0x41 + random.below(26))};
    if (kind < 15) return {static_cast<unsigned char>(0x20 + random.below(0x21))};
    if (kind < 17) return {0x22};
    if (kind < 18) {
        // One draw after the other: the order of a call's arguments is the
        // compiler's, and every host must make the same lines.
        unsigned char b = random.byte();
        std::size_t count = static_cast<std::size_t>(2 + random.below(20));
        return bytes(count, b);
    }
    if (kind < 19) return {0x3A};
    if (isc128(dialect) && random.below(2)) return joining128[random.below(std::size(joining128))];
    return joining[random.below(std::size(joining))];
}

// A line of one of two kinds. Carried lines are made only of pieces that a
// listing holds exactly, each followed by a blank, and must come back
// whole. Mixed lines hold any bytes, a REM or DATA in one of three, joining
// pieces, blanks in front, and may come back otherwise only by the classes.
bytes anybody(generator& random, int dialect, bool carriedonly)
{
    std::size_t size = static_cast<std::size_t>(random.below(programbodymax + 1));
    std::size_t verbatimat = size;
    if (!carriedonly && random.below(3) == 0)
        verbatimat = static_cast<std::size_t>(random.below(static_cast<int>(size) + 1));
    bytes body;
    if (!carriedonly && random.below(20) == 0)
        body.assign(static_cast<std::size_t>(1 + random.below(3)), 0x20);
    while (body.size() < size) {
        int kind = random.below(20);
        bytes piece = anypiece(random, dialect, kind);
        if (body.size() >= verbatimat) {
            body.push_back(random.below(2) ? 0x8F : 0x83);
            verbatimat = size;
            continue;
        }
        if (carriedonly) {
            if (kind >= 19 || !carriedpiece(piece, kind >= 5 && kind < 10, dialect)) continue;
            piece.push_back(0x20);
        }
        if (body.size() + piece.size() > size) break;
        body.insert(body.end(), piece.begin(), piece.end());
    }
    if (carriedonly) {
        while (!body.empty() && body[0] == 0x20) body.erase(body.begin());
    }
    return body;
}

// The bytes near a difference, in hexadecimal.
std::string around(const bytes& body, std::size_t i)
{
    std::string shown;
    char hex[4];
    for (std::size_t j = i < 8 ? 0 : i - 8; j < body.size() && j < i + 8; ++j) {
        std::snprintf(hex, sizeof hex, j == i ? "[%02X" : " %02X", body[j]);
        shown += hex;
    }
    return shown;
}

// One line there and back.
struct trip {
    bytes line;
    bool carriedonly;
    std::string text;
    bytes back;
    int result;
    std::string messages;
};

std::vector<trip> roundtrips(int dialect, int count)
{
    generator random{std::mt19937(20240 + static_cast<unsigned>(dialect))};
    std::vector<trip> trips(static_cast<std::size_t>(count));
    for (trip& t : trips) {
        unsigned number = static_cast<unsigned>(random.below(5) ? random.below(64000) : random.below(65536));
        t.carriedonly = random.below(2);
        t.line = lineof(number, anybody(random, dialect, t.carriedonly));
        int strict = !isc128(dialect) && random.below(4) == 0;
        std::vector<char> text(linetextmax);
        detokenize(t.line.data(), text.data(), dialect, strict);
        t.text = text.data();
    }
    // All lines under one capture, told apart by a line no message can be.
    const std::string separator = "\x01--\x01\n";
    std::string messages = capturestderr([&] {
        for (trip& t : trips) {
            unsigned char area[tokenizedmax];
            int length = 0;
            t.result = tokenize(t.text.c_str(), area, &length, dialect);
            t.back.assign(area, area + length);
            std::fputs(separator.c_str(), stderr);
        }
    });
    std::size_t from = 0;
    for (trip& t : trips) {
        std::size_t to = messages.find(separator, from);
        if (to == std::string::npos) break;
        t.messages = messages.substr(from, to - from);
        from = to + separator.size();
    }
    EXPECT_EQ(messages.size(), from);
    return trips;
}

// The messages a line may bring back: its line number above 63999, a caret
// for each REM or DATA token whose keyword holds one (any number behind a
// cut), and the cut.
void checkmessages(const trip& t, int carets, bool cut)
{
    unsigned number = t.line[0] + 256u * t.line[1];
    std::string at = " at line " + std::to_string(number) + "\n";
    std::string rest = t.messages;
    if (number > 63999) {
        std::string reported = "* Illegal line number: " + std::to_string(number) + "\n";
        ASSERT_EQ(0u, rest.find(reported)) << t.messages;
        rest.erase(0, reported.size());
    }
    std::string caret = "* Illegal character in input (nonquoted): ^ (94)" + at;
    int caretssaid = 0;
    for (std::size_t p; (p = rest.find(caret)) != std::string::npos; ++caretssaid)
        rest.erase(p, caret.size());
    if (cut) {
        EXPECT_LE(carets, caretssaid);
        EXPECT_EQ("* Tokenized line too long" + at, rest);
    } else {
        EXPECT_EQ(carets, caretssaid);
        EXPECT_EQ("", rest);
    }
    EXPECT_EQ(t.messages.empty() ? 0 : 1, t.result);
}

TEST(Tokenize, ReadsBackWhatTheListingWritesButForItsLossyClasses)
{
    constexpr int linesperdialect = 4000;
    for (int dialect = c64basic; dialect <= c128basic71; ++dialect) {
        SCOPED_TRACE("dialect " + std::to_string(dialect));
        int counts[lossclasses] = {};
        int exact = 0;
        for (const trip& t : roundtrips(dialect, linesperdialect)) {
            SCOPED_TRACE(t.text);
            ASSERT_GE(t.back.size(), 3u);
            ASSERT_EQ(bytes(t.line.begin(), t.line.begin() + 2), bytes(t.back.begin(), t.back.begin() + 2));
            bytes expected(t.line.begin() + 2, t.line.end() - 1);
            bytes back(t.back.begin() + 2, t.back.end() - 1);
            int carets = 0;
            bool cut = false;
            int losses = 0;
            while (expected != back) {
                std::size_t i = 0;
                while (i < expected.size() && i < back.size() && expected[i] == back[i]) ++i;
                int cause = explain(expected, back, i, dialect, carets);
                ASSERT_GE(cause, 0) << "unexplained difference at body byte " << i << "\nexpected "
                                    << around(expected, i) << "\nback     " << around(back, i);
                ASSERT_LT(++losses, 1000);
                ++counts[cause];
                cut = cut || cause == cutline;
            }
            EXPECT_TRUE(losses == 0 || !t.carriedonly) << "a carried line comes back whole";
            exact += losses == 0;
            checkmessages(t, carets, cut);
        }
        // Most lines come back whole, and every class that the dialect can
        // show has been met and explained.
        EXPECT_GT(exact, linesperdialect / 2);
        for (int cause = 0; cause < lossclasses; ++cause) {
            bool possible = (cause != shadowedkeyword || dialect == graphics52 || dialect == tfc3)
                            && (cause != prefixwithoutkeyword || isc128(dialect));
            if (possible) {
                EXPECT_GT(counts[cause], 0) << lossnames[cause];
            }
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
    std::mt19937 random(1312);
    for (int round = 0; round < 64; ++round) {
        headarray a;
        for (unsigned char& h : a.heads)
            h = round < 32 ? edges[random() % std::size(edges)] : static_cast<unsigned char>(random());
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
