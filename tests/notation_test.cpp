// The notations: a table per notation of line bytes against their exact
// listing text both ways, the texts each reads that its lister never writes,
// the names other tools use, and random lines that must come back.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "rooms.h"
#include "notation.h"
#include "petcatlister.h"
#include "petcatreader.h"

using namespace morvane;
#include "support.h"

namespace {

const notation petcat = {petcatnotation, graphicsset, false, madein(testspace())};
const notation graphics = {unicodenotation, graphicsset, false, madein(testspace())};
const notation text = {unicodenotation, textset, false, madein(testspace())};

std::string listed(const bytes& line, int dialect, const notation& how, bool exact = false)
{
    std::vector<char> out(linetextmax);
    listline(line.data(), out.data(), dialect, 0, exact, how);
    return out.data();
}

tokenizedline tokenized(const std::string& source, int dialect, const notation& how)
{
    unsigned char area[tokenizedmax];
    int length = 0;
    tokenizedline result;
    const messagesink messages = {[](void* context, const message& said) { *static_cast<std::string*>(context) += said.text; },
                                  &result.messages};
    tokenize(source.c_str(), area, &length, dialect, messages, nullptr, how);
    result.line.assign(area, area + length);
    return result;
}

struct spelledcase {
    const notation* how;
    int dialect;
    unsigned number;
    bytes body;
    const char* text;
};

// What each notation writes for the codes most likely to go wrong, and
// reads back into the same bytes without a message: the pound sign, the
// arrows, pi, the shifted blank, 0x60-0x7F, the codes petcat has no name
// for, blanks where petcat would drop them, and the spots where the plain
// text of a keyword or of letters would read back as another keyword.
const spelledcase spelled[] = {
    // tok64, as before, for comparison.
    {&tok64, c64basic, 10, {0x99, 0x22, 0x5C, 0x5E, 0x5F, 0xFF, 0xA0, 0x60, 0x7F, 0x22},
     "10 PRINT\"{pound}^{arrow left}{pi}{sh space}{096}{127}\""},
    {&tok64, c64basic, 10, {0x5C, 0x5E, 0x5F, 0xFF, 0xAE}, "10 {pound}{^}{arrow left}{pi}^"},
    // petcat: its layout and its names.
    {&petcat, c64basic, 10, {0x99, 0x22, 0x5C, 0x5E, 0x5F, 0xFF, 0x22}, "   10 print\"\\^_~\""},
    {&petcat, c64basic, 10, {0x5C, 0x5F, 0xFF, 0x5E, 0xAE, 0x31}, "   10 \\_~{^}^1"},
    {&petcat, c64basic, 10, {0x99, 0x22, 0x60, 0x7E, 0x7F, 0xA0, 0xDE, 0xE0, 0xFE, 0x22},
     "   10 print\"{$60}{$7e}{$7f}{$a0}{$de}{$e0}{$fe}\""},
    {&petcat, c64basic, 10, {0x99, 0x22, 0xC1, 0xDA, 0x41, 0x5A, 0x22}, "   10 print\"AZaz\""},
    {&petcat, c64basic, 10, {0x99, 0x22, 0x93, 0x05, 0x12, 0x92, 0xB0, 0xA9, 0xC0, 0xDB, 0x22},
     "   10 print\"{clr}{wht}{rvon}{rvof}{CBM-A}{SHIFT-POUND}{SHIFT-*}{SHIFT-+}\""},
    {&petcat, c64basic, 10, {0x99, 0x22, 0x0D, 0x0A, 0x8D, 0x03, 0x01, 0x22}, "   10 print\"{$0d}{$0a}{sret}{stop}{CTRL-A}\""},
    {&petcat, c64basic, 10, {0x2B, 0x2D, 0x2A, 0x2F, 0x3C, 0x3D, 0x3E}, "   10 {+}{-}{*}{/}{<}{=}{>}"},
    {&petcat, c64basic, 65535, {0x80}, "65535 end"},
    {&petcat, c64basic, 7, {}, "    7 "},
    // Blanks that its tokenizer would drop or that it guards all the same.
    {&petcat, c64basic, 10, {0x20, 0x41, 0x20, 0x20}, "   10 {$20}a {$20}"},
    {&petcat, c64basic, 10, {0x20, 0x22, 0x20, 0x41, 0x20}, "   10 {$20}\"{$20}a "},
    {&petcat, c64basic, 10, {0x22, 0x20, 0x41}, "   10 \" a"},
    // Letters that would begin a keyword, or an abbreviation of one to petcat.
    {&petcat, c64basic, 10, {0x50, 0x52, 0x49, 0x4E, 0x54}, "   10 {p}r{i}nt"},
    {&petcat, c64basic, 10, {0x53, 0x54, 0x4F, 0x50}, "   10 {s}{t}op"},
    {&petcat, c64basic, 10, {0x53, 0x71}, "   10 {s}{$71}"},
    {&petcat, c64basic, 10, {0x53, 0x50, 0x43}, "   10 spc"},
    // Where petcat's own text would read back as other bytes.
    {&petcat, c64basic, 10, {0xCB, 0xA4, 0x31, 0x30}, "   10 {$cb}to10"},
    {&petcat, c64basic, 10, {0xCB, 0x20, 0xA4, 0x31, 0x30}, "   10 go to10"},
    {&petcat, c64basic, 10, {0x85, 0x23, 0x31}, "   10 {$85}#1"},
    {&petcat, c64basic, 10, {0x46, 0xB0}, "   10 {f}or"},
    {&petcat, c64basic, 10, {0xCB, 0x53, 0x55, 0x42}, "   10 {$cb}sub"},
    // REM and DATA, where codes from 0x80 on are {$hh} whatever the quotes.
    {&petcat, c64basic, 10, {0x8F, 0x99, 0xC1, 0x22, 0xB0, 0x20, 0x20}, "   10 rem{$99}{$c1}\"{$b0} {$20}"},
    {&petcat, c64basic, 10, {0x83, 0x41, 0x99, 0x3A, 0x99, 0x50, 0x52, 0x49, 0x4E, 0x54},
     "   10 dataa{$99}:print{p}r{i}nt"},
    {&petcat, c64basic, 10, {0x83, 0x22, 0x3A, 0x99, 0x22, 0x3A, 0x99}, "   10 data\":{$99}\":print"},
    // Dialects: petcat's BASIC 2.0 for a program at 0801 and for Graphics52,
    // whose keywords (and letters that spell them) it cannot write.
    {&petcat, c64basic, 10, {0xCC, 0xFE}, "   10 {$cc}{$fe}"},
    {&petcat, graphics52, 10, {0xCC, 0x41, 0x50, 0x45, 0x4E}, "   10 {$cc}a{p}en"},
    {&petcat, tfc3, 10, {0xCC, 0xD0, 0xE4}, "   10 off{$d0}order"},
    {&petcat, tfc3, 10, {0xB0, 0x44, 0x45, 0x52}, "   10 {$b0}der"},
    {&petcat, tfc3, 10, {0x4F, 0x46, 0x46}, "   10 {o}ff"},
    {&petcat, c128basic70, 10, {0xCE, 0x05, 0xCE, 0x0A}, "   10 rsppos{$ce}{$0a}"},
    {&petcat, c128basic70, 10, {0xFE, 0x20, 0x41}, "   10 {$fe} a"},
    {&petcat, c128basic70, 10, {0xFE, 0x27}, "   10 {$fe}'"},
    {&petcat, c128basic71, 10, {0xFE, 0x27, 0xFE, 0x02}, "   10 cwindbank"},
    {&petcat, c128basic70, 10, {0xEB, 0xCE, 0x04}, "   10 {$eb}pen"},
    {&petcat, c128basic70, 10, {0x52, 0x6C}, "   10 {r}{$6c}"},
    {&petcat, c128basic70, 10, {0x50, 0x4F, 0x49, 0x4E, 0x54, 0x45, 0x52}, "   10 po{i}nter"},
    {&petcat, c128basic71, 10, {0x42, 0x41, 0x4E, 0x4B, 0x3A, 0x50, 0x4F, 0x54}, "   10 {b}ank:{p}ot"},
    // Unicode, graphics set: capitals for the unshifted letters, the
    // graphics for the shifted ones, escapes for the codes others stand for.
    {&graphics, c64basic, 10, {0x99, 0x22, 0x41, 0x5A, 0xC1, 0xDA, 0x5C, 0x5E, 0x5F, 0xFF, 0x22},
     "10 PRINT\"AZ\xE2\x99\xA0\xE2\x99\xA6\xC2\xA3\xE2\x86\x91\xE2\x86\x90\xCF\x80\""},
    {&graphics, c64basic, 10, {0x99, 0x22, 0x60, 0x7E, 0xDE, 0xE0, 0xFE, 0xA0, 0xB0, 0xC0, 0xDF, 0x22},
     "10 PRINT\"{096}{126}{222}{224}{254}\xC2\xA0\xE2\x94\x8C\xE2\x94\x80\xE2\x97\xA5\""},
    {&graphics, c64basic, 10, {0x5C, 0x5F, 0xFF, 0x5E, 0xAE, 0x41}, "10 \xC2\xA3\xE2\x86\x90\xCF\x80{^}^A"},
    {&graphics, c64basic, 10, {0x99, 0x22, 0x93, 0x05, 0x05, 0x05, 0x20, 0x20, 0x20, 0x22}, "10 PRINT\"{clear}{white*3}   \""},
    // The lower and upper case set: lower case keywords and letters.
    {&text, c64basic, 10, {0x99, 0x22, 0x41, 0x5A, 0xC1, 0xDA, 0x5C, 0xFF, 0xBA, 0x22},
     "10 print\"azAZ\xC2\xA3\xF0\x9F\xAE\x96\xE2\x9C\x93\""},
    {&text, c128basic71, 10, {0xFE, 0x02, 0x41, 0xE0}, "10 bankachar"},
};

TEST(Notations, ListBytesAsTheirTextAndReadTheTextBack)
{
    for (const spelledcase& c : spelled) {
        bytes line = lineof(c.number, c.body);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, listed(line, c.dialect, *c.how));
        tokenizedline back = tokenized(c.text, c.dialect, *c.how);
        EXPECT_EQ(hex(line), hex(back.line));
        EXPECT_EQ("", back.messages);
    }
}

struct readcase {
    const notation* how;
    int dialect;
    const char* text;
    bytes body;
    const char* messages;
};

// What each notation reads that its lister does not write: petcat's other
// names and forms, other cases, and characters typed as a user types them.
const readcase reads[] = {
    {&petcat, c64basic, "10 print\"{CLR}{clear}{Clr}{RVS ON}{reverse on}{SHIFT-SPACE}{147}{$A0}{$a0}\"",
     {0x99, 0x22, 0x93, 0x93, 0x93, 0x12, 0x12, 0xA0, 0x93, 0xA0, 0xA0, 0x22}, ""},
    {&petcat, c64basic, "10 print\"{3 down}{2WHT}{red*2}{3 $a0}{2 CBM-A}{a}{A}{+}\"",
     {0x99, 0x22, 0x11, 0x11, 0x11, 0x05, 0x05, 0x1C, 0x1C, 0xA0, 0xA0, 0xA0, 0xB0, 0xB0, 0x41, 0xC1, 0x2B, 0x22}, ""},
    {&petcat, c64basic, "10 PRINT", {0xD0, 0xD2, 0xC9, 0xCE, 0xD4}, ""},
    {&petcat, c64basic, "10 pR", {0x50, 0xD2}, ""},
    {&petcat, c64basic, "10 data print:print", {0x83, 0x20, 0x50, 0x52, 0x49, 0x4E, 0x54, 0x3A, 0x99}, ""},
    {&petcat, c64basic, "10 data\"a:print", {0x83, 0x22, 0x41, 0x3A, 0x50, 0x52, 0x49, 0x4E, 0x54}, ""},
    {&petcat, c64basic, "10 rem Hello", {0x8F, 0x20, 0xC8, 0x45, 0x4C, 0x4C, 0x4F}, ""},
    {&petcat, c64basic, "10 ~\\_|`:print\"~^\"", {0xFF, 0x5C, 0x5F, 0x5C, 0x40, 0x3A, 0x99, 0x22, 0xFF, 0x5E, 0x22}, ""},
    {&petcat, c64basic, "10 {$22}print{$8f}print", {0x22, 0x99, 0x8F, 0x99}, ""},
    {&petcat, c64basic, "  10   go to 20", {0xCB, 0x20, 0xA4, 0x20, 0x32, 0x30}, ""},
    {&petcat, c64basic, "10", {}, ""},
    {&petcat, tfc3, "10 order", {0xE4}, ""},
    {&petcat, c128basic70, "10 dopen", {0xFE, 0x0D}, ""},
    {&petcat, c128basic70, "10 rspos", {0x52, 0x53, 0xB9}, ""},
    {&petcat, c64basic, "10 {SHIFT-^}", {0xDE}, ""},
    {&petcat, c64basic, "65536 end", {0x80}, "* Illegal line number: 65536\n"},
    {&petcat, c64basic, "10 print\"{0}{$00}{xyz}\"", {0x99, 0x22, 0x22},
     "* Illegal special character: {0} at line 10\n* Illegal special character: {$00} at line 10\n"
     "* Illegal special character: {xyz} at line 10\n"},
    {&petcat, c64basic, "10 print\"{0 down}{256 down}\"", {0x99, 0x22, 0x22},
     "* Illegal character count at line 10\n* Illegal character count at line 10\n"},
    {&petcat, c64basic, "10 a\tb}", {0x41, 0x42},
     "* Illegal character in input (nonquoted): \t (9) at line 10\n* Illegal character in input (nonquoted): } (125) at line 10\n"},
    {&petcat, c64basic, "10 print\"{down", {0x99, 0x22}, "* Special character sequence incorrect: '{down' at line 10\n"},
    // Unicode: the graphics set reads letters in either case as the unshifted ones.
    {&graphics, c64basic, "10 print\"Hello\"", {0x99, 0x22, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x22}, ""},
    {&text, c64basic, "10 PRINT\"Hello\"", {0x99, 0x22, 0xC8, 0x45, 0x4C, 0x4C, 0x4F, 0x22}, ""},
    {&graphics, c64basic, "10 A\xE2\x86\x91" "2:PRINT\"^\xE2\x86\x91\":REM\xE2\x86\x91",
     {0x41, 0xAE, 0x32, 0x3A, 0x99, 0x22, 0x5E, 0x5E, 0x22, 0x3A, 0x8F, 0x5E}, ""},
    {&graphics, c64basic, "10 \xE2\x99\xA0", {0xC1}, ""},
    {&graphics, c64basic, "10 PRINT\"\xE2\x98\xBA\"", {0x99, 0x22, 0x22},
     "* Illegal character in input (quoted): \xE2\x98\xBA (U+263A) at line 10\n"},
    {&text, c64basic, "10 \xC2\xA3\xF0\x9F\xAE\x96\xE2\x99\xA0", {0x5C, 0xFF},
     "* Illegal character in input (nonquoted): \xE2\x99\xA0 (U+2660) at line 10\n"},
    {&graphics, c64basic, "10 PRINT\"\xFF\"", {0x99, 0x22, 0x22}, "* Illegal character in input (quoted): \xFF (255) at line 10\n"},
};

TEST(Notations, ReadWhatTheirListersDoNotWrite)
{
    for (const readcase& c : reads) {
        SCOPED_TRACE(c.text);
        tokenizedline back = tokenized(c.text, c.dialect, *c.how);
        std::string source = c.text;
        unsigned number = 0;
        for (char ch : source.substr(source.find_first_not_of(' ')))
            if (ch >= '0' && ch <= '9') number = number * 10 + static_cast<unsigned>(ch - '0');
            else break;
        EXPECT_EQ(hex(lineof(number & 0xFFFF, c.body)), hex(back.line));
        EXPECT_EQ(c.messages, back.messages);
    }
}

// Random lines of every kind in every dialect come back from petcat's
// notation as the very bytes, plain as it is; where petcat's own text reads
// back, the lister writes it (checked against petcat itself by the interop
// test).
TEST(Notations, PetcatTextOfAnyLineReadsBack)
{
    for (int dialect = c64basic; dialect <= c128basic71; ++dialect) {
        SCOPED_TRACE("dialect " + std::to_string(dialect));
        generator random(20261224 + static_cast<unsigned>(dialect));
        for (int round = 0; round < 3000; ++round) {
            bytes line = lineof(random.below(65536), anybody(random));
            SCOPED_TRACE(hex(line));
            std::string plain = listed(line, dialect, petcat);
            tokenizedline back = tokenized(plain, dialect, petcat);
            ASSERT_EQ(hex(line), hex(back.line)) << plain;
            EXPECT_EQ("", back.messages);
            EXPECT_EQ(plain, listed(line, dialect, petcat, true));
            EXPECT_GE(static_cast<int>(plain.size()), 6);
            EXPECT_LT(plain.size(), static_cast<std::size_t>(linetextmax));
        }
    }
}

// Unicode listings in both sets: the exact text reads back, and is the
// plain text exactly where that reads back too, as in tok64.
TEST(Notations, UnicodeExactTextReadsBackAndIsThePlainOneWhereThatDoes)
{
    for (const notation* how : {&graphics, &text}) {
        for (int dialect = c64basic; dialect <= c128basic71; ++dialect) {
            SCOPED_TRACE("dialect " + std::to_string(dialect) + " set " + std::to_string(how->charset));
            generator random(20261225 + static_cast<unsigned>(dialect));
            int plain = 0;
            int escaped = 0;
            for (int round = 0; round < 1500; ++round) {
                unsigned number = anynumber(random);
                bytes line = lineof(number, anybody(random));
                SCOPED_TRACE(hex(line));
                std::string exact = listed(line, dialect, *how, true);
                tokenizedline back = tokenized(exact, dialect, *how);
                ASSERT_EQ(hex(line), hex(back.line)) << exact;
                std::string plaintext = listed(line, dialect, *how);
                EXPECT_EQ(tokenized(plaintext, dialect, *how).line == line, plaintext == exact) << plaintext;
                ++(plaintext == exact ? plain : escaped);
            }
            EXPECT_GT(plain, 0);
            EXPECT_GT(escaped, 0);
        }
    }
}

// Every code on each side of the quotes, and behind REM: the Unicode
// character it shows stands for it alone.
TEST(Notations, EveryUnicodeCharacterStandsForOneCode)
{
    for (int charset : {graphicsset, textset}) {
        for (int code = 0; code < 256; ++code) {
            std::uint32_t character = unicodeof(static_cast<unsigned char>(code), charset);
            bool printable = (code >= 0x20 && code <= 0x7F) || code >= 0xA0;
            const std::uint32_t* table = charset == textset ? unicodetext : unicodegraphics;
            SCOPED_TRACE(code);
            EXPECT_EQ(printable, table[code] != 0);
            if (character) {
                EXPECT_EQ(code, unicodecode(character, charset));
            } else if (printable) {
                EXPECT_NE(code, unicodecode(table[code], charset));
            }
        }
    }
    char out[4];
    EXPECT_EQ(4, utf8encode(0x1FB96, out));
    std::uint32_t back;
    EXPECT_EQ(4, utf8decode(reinterpret_cast<unsigned char*>(out), reinterpret_cast<unsigned char*>(out) + 4, &back));
    EXPECT_EQ(0x1FB96u, back);
    const unsigned char overlong[] = {0xC0, 0xA3};
    const unsigned char surrogate[] = {0xED, 0xA0, 0x80};
    const unsigned char cut[] = {0xE2, 0x86};
    EXPECT_EQ(0, utf8decode(overlong, overlong + 2, &back));
    EXPECT_EQ(0, utf8decode(surrogate, surrogate + 3, &back));
    EXPECT_EQ(0, utf8decode(cut, cut + 2, &back));
}

struct othercase {
    const char* name;
    int code;
    int count;
};
// The names as other tools and magazines write them.
const othercase others[] = {
    {"clr", 0x93, 1},      {"CLR", 0x93, 1},     {"rvs on", 0x12, 1},    {"RVS", 0x12, 1},
    {"OFF", 0x92, 1},      {"CBM-A", 0xB0, 1},   {"Shift-A", 0xC1, 1},   {"SHIFT-*", 0xC0, 1},
    {"C=Z", 0xAD, 1},      {"CBM-O", 0xB9, 1},   {"CTRL-E", 0x05, 1},    {"$93", 0x93, 1},
    {"0x1c", 0x1C, 1},     {"5", 0x05, 1},       {"$c1:20", 0xC1, 20},   {"wht:2", 0x05, 2},
    {"wht*2", 0x05, 2},    {"3 DOWN", 0x11, 3},  {"5 SPACES", 0x20, 5},  {"2WHT", 0x05, 2},
    {"10 RIGHT", 0x1D, 10}, {"grey 3", 0x9B, 1}, {"shift return", 0x8D, 1},
    {"SHIFT-^", ambiguousname, 1}, {"cbm-^", ambiguousname, 1}, {"$c1:0", 0xC1, 0},
    {"xyz", 0, 1},         {"$100", 0, 1},       {"", 0, 1},             {"1000 down", 0, 1},
};

TEST(OtherNames, EachMeansItsCodeOrIsRefusedWithTheChoices)
{
    for (const othercase& c : others) {
        SCOPED_TRACE(c.name);
        int count;
        const char* choices;
        EXPECT_EQ(c.code, othercode(c.name, &count, &choices));
        if (c.code) {
            EXPECT_EQ(c.count, count);
        }
        EXPECT_EQ(c.code == ambiguousname, choices != nullptr);
    }
}

// The table adds names, it changes none: no row is a tok64 name, and each
// reads in a listing with --names=other as its code, or is refused.
TEST(OtherNames, EveryRowReadsAsItsCodeAndRepeatsNoTok64Name)
{
    const notation others = {tok64notation, graphicsset, true};
    for (const othername& row : othernames) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(0, escapecode(std::string(row.name).append(escapenamemax, '\0').c_str()));
        tokenizedline back = tokenized(std::string("10 \"{") + row.name + "}", c64basic, others);
        if (row.code > 0) {
            EXPECT_EQ(hex(lineof(10, {0x22, static_cast<unsigned char>(row.code)})), hex(back.line));
            EXPECT_EQ("", back.messages);
        } else {
            EXPECT_NE(nullptr, row.choices);
            EXPECT_EQ(std::string("* Ambiguous special character: {") + row.name + "} (" + row.choices + ") at line 10\n",
                      back.messages);
        }
    }
}

// Without --names=other a tok64 listing reads as it always has.
TEST(OtherNames, AreReadOnlyWhenAsked)
{
    tokenizedline plain = tokenized("10 \"{clr}{3 DOWN}\"", c64basic, tok64);
    EXPECT_EQ("* Illegal special character: {clr} at line 10\n* Illegal special character: {3 DOWN} at line 10\n",
              plain.messages);
    const notation others = {tok64notation, graphicsset, true};
    tokenizedline read = tokenized("10 \"{clr}{3 DOWN}{white*2}{xyz}\"", c64basic, others);
    EXPECT_EQ(hex(lineof(10, {0x22, 0x93, 0x11, 0x11, 0x11, 0x05, 0x05, 0x22})), hex(read.line));
    EXPECT_EQ("* Illegal special character: {xyz} at line 10\n", read.messages);
    const notation unicodeothers = {unicodenotation, textset, true, madein(testspace())};
    EXPECT_EQ(hex(lineof(10, {0x22, 0x93, 0x22})), hex(tokenized("10 \"{CLR}\"", c64basic, unicodeothers).line));
    const notation petcatothers = {petcatnotation, graphicsset, true, madein(testspace())};
    EXPECT_EQ(hex(lineof(10, {0x22, 0x11, 0x11, 0x22})), hex(tokenized("10 \"{cursor down:2}\"", c64basic, petcatothers).line));
}

// The format document's tables are the program's: each name of its table of
// other tools' names reads as the code it gives, tok64's escape of it is the
// one it shows, and every name of the program's table is in it; its table
// of petcat's names is petcat's.
std::vector<std::string> backticked(const std::string& text)
{
    std::vector<std::string> found;
    for (std::size_t at = text.find('`'); at != std::string::npos; at = text.find('`', at + 1)) {
        std::size_t end = text.find('`', at + 1);
        if (end == std::string::npos) break;
        found.push_back(text.substr(at + 1, end - at - 1));
        at = end;
    }
    return found;
}

std::vector<std::string> cells(const std::string& row)
{
    std::vector<std::string> found;
    std::size_t at = row.find('|');
    while (at != std::string::npos) {
        std::size_t end = row.find('|', at + 1);
        if (end == std::string::npos) break;
        std::string cell = row.substr(at + 1, end - at - 1);
        found.push_back(cell.substr(cell.find_first_not_of(' '), cell.find_last_not_of(' ') - cell.find_first_not_of(' ') + 1));
        at = end;
    }
    return found;
}

// The rows of the table whose header row begins with header.
std::vector<std::vector<std::string>> tablerows(const std::string& document, const std::string& header)
{
    std::vector<std::vector<std::string>> rows;
    std::size_t at = document.find("\n" + header);
    if (at == std::string::npos) return rows;
    at = document.find('\n', document.find('\n', at + 1) + 1);  // past the header and its rule
    while (at != std::string::npos && at + 1 < document.size() && document[at + 1] == '|') {
        std::size_t end = document.find('\n', at + 1);
        rows.push_back(cells(document.substr(at + 1, end - at - 1)));
        at = end;
    }
    return rows;
}

std::string braceless(const std::string& escape) { return escape.substr(1, escape.size() - 2); }

TEST(FormatDocument, TableOfOtherToolsNamesIsTheProgramsTable)
{
    std::string document = readtext(MORVANE_DOC);
    auto rows = tablerows(document, "| Names other tools use | Here | Code | Who writes them |");
    ASSERT_FALSE(rows.empty());
    std::vector<std::string> named;
    for (const auto& row : rows) {
        ASSERT_EQ(4u, row.size());
        for (const std::string& escape : backticked(row[0])) {
            SCOPED_TRACE(escape);
            std::string name = braceless(escape);
            named.push_back(name);
            int count;
            const char* choices;
            int code = othercode(name.c_str(), &count, &choices);
            if (row[2] == "ambiguous") {
                EXPECT_EQ(ambiguousname, code);
                ASSERT_NE(nullptr, choices);
                EXPECT_EQ(std::string("refused: ") + choices, row[1]);
                continue;
            }
            EXPECT_EQ(std::stoi(row[2]), code);
            EXPECT_EQ(1, count);
            char hint[hintmax];
            ASSERT_TRUE(namehint(name.c_str(), hint));
            EXPECT_EQ(std::string("`") + hint + "`", row[1]);
            for (const othername& other : othernames) {
                if (samename(other.name, name.c_str())) {
                    EXPECT_EQ(other.tools, row[3]);
                }
            }
        }
    }
    for (const othername& row : othernames) {
        bool found = false;
        for (const std::string& name : named) found |= samename(row.name, name.c_str());
        EXPECT_TRUE(found) << row.name;
    }
    // The forms beyond the table, by their examples.
    for (const auto& row : tablerows(document, "| Form | Meaning | Example |")) {
        std::string examples = row[2];
        for (std::size_t at = examples.find("`{"); at != std::string::npos; at = examples.find("`{", at + 1)) {
            std::size_t end = examples.find('`', at + 1);
            std::string name = braceless(examples.substr(at + 1, end - at - 1));
            std::size_t digits = examples.find_first_not_of(' ', end + 1);
            if (digits == std::string::npos || !std::isdigit(static_cast<unsigned char>(examples[digits]))) continue;
            SCOPED_TRACE(name);
            int count;
            const char* choices;
            EXPECT_EQ(std::stoi(examples.substr(digits)), othercode(name.c_str(), &count, &choices));
        }
    }
}

TEST(FormatDocument, TableOfPetcatsNamesIsPetcats)
{
    std::string document = readtext(MORVANE_DOC);
    auto rows = tablerows(document, "| Code | Name | Code | Name |");
    ASSERT_FALSE(rows.empty());
    int listed = 0;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i + 1 < row.size(); i += 2) {
            if (row[i].empty()) continue;
            int code = std::stoi(row[i]);
            EXPECT_EQ(std::string("`") + petcatname(static_cast<unsigned char>(code)) + "`", row[i + 1]) << code;
            ++listed;
        }
    }
    int named = 0;
    for (int code = 1; code < 256; ++code) {
        const char* name = petcatname(static_cast<unsigned char>(code));
        named += name[0] == '{' && name[1] != '$';
    }
    EXPECT_EQ(named, listed);
}

struct headercase {
    const char* line;
    bool header;
    const char* name;
    int address;
};
const headercase headers[] = {
    {";hello.prg ==0801==", true, "hello.prg", 0x0801},
    {";/a/b/led.prg ==1c01==", true, "led.prg", 0x1C01},
    {";C:\\games\\x.prg ==0401==  ", true, "x.prg", 0x0401},
    {";<stdin> ==0801==", true, "stdin.prg", 0x0801},
    {"; two words ==ABCD==", true, " two words", 0xABCD},
    {"; a comment", false, "", 0},
    {";x ==0801=", false, "", 0},
    {";x ==08g1==", false, "", 0},
    {"10 print", false, "", 0},
};

TEST(Petcat, HeaderLinesNameTheProgramAndItsAddress)
{
    for (const headercase& c : headers) {
        SCOPED_TRACE(c.line);
        char name[searchlinemax + 1] = "";
        int address = 0;
        EXPECT_EQ(c.header, petcatheader(c.line, name, sizeof name, &address));
        if (!c.header) continue;
        EXPECT_STREQ(c.name, name);
        EXPECT_EQ(c.address, address);
    }
}

}  // namespace
