#include <gtest/gtest.h>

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

// Detokenizes line 10 with the given body, behind its line number bytes.
std::string listed(const bytes& body, int dialect, int strict = 0)
{
    unsigned char line[tokenizedmax] = {10, 0};
    for (std::size_t i = 0; i < body.size(); ++i) line[2 + i] = body[i];
    char text[linetextmax];
    detokenize(line, text, dialect, strict);
    return text;
}

struct linecase {
    int dialect;
    int strict;
    bytes body;
    const char* text;
};

// A code's meaning hangs on the dialect: 0xCC lists as OFF, SCREEN, {204} or RGR. A prefix byte
// with no known second byte is escaped alone and the next byte read afresh, so 0xCE 0x0A gives
// {206}{ct j}.
const linecase outside[] = {
    {tfc3, 0, {}, "10 "},
    {tfc3, 0, {0x99, 0x20, 0x41}, "10 PRINT a"},
    {tfc3, 0, {0x89, 0x31, 0x30}, "10 GOTO10"},
    {tfc3, 0, {0x41, 0xAE, 0x32}, "10 a^2"},
    {tfc3, 0, {0x5E, 0x5C, 0x5F, 0x60, 0x7F}, "10 {^}{pound}{arrow left}{096}{127}"},
    {tfc3, 0, {0x5B, 0x5D, 0x40, 0x3A}, "10 []@:"},
    {tfc3, 0, {0x01, 0x0D, 0x1B, 0x1F}, "10 {ct a}{return}{027}{blue}"},
    {tfc3, 0, {0xFF, 0xFF}, "10 {pi}{pi}"},
    {tfc3, 0, {0x8F, 0xC1, 0xC2}, "10 REMATNPEEK"},
    {tfc3, 0, {0xCC, 0xE8, 0xE9, 0xFE}, "10 OFFMWRITE{233}{254}"},
    {graphics52, 0, {0xCC, 0xFD, 0xFE}, "10 SCREENPOINT({254}"},
    {c64basic, 0, {0xCC, 0xFE, 0x02}, "10 {204}{254}{ct b}"},
    {c128basic70, 0, {0xCE, 0x02, 0xCE, 0x09, 0xCE, 0x0A}, "10 POTRWINDOW{206}{ct j}"},
    {c128basic70, 0, {0xFE, 0x02, 0xFE, 0x26, 0xFE, 0x20, 0xFE, 0x22, 0x41}, "10 BANKSLOW{254} {254}\"a"},
    {c128basic70, 0, {0xFE, 0x27}, "10 {254}'"},
    {c128basic71, 0, {0xFE, 0x27, 0xFE, 0x37, 0xFE, 0x38}, "10 CWINDMERGE{254}8"},
    {c128basic71, 0, {0xCE, 0x00, 0xCE}, "10 {206}"},
    {c128basic71, 0, {0xCC, 0xFD, 0xEB}, "10 RGRWHILEDO"},
    {graphics52, 1, {0xCC, 0xFD, 0xFE, 0x5C, 0x0D, 0x5F, 0x12}, "10 SCREENPOINT({254}{092}{013}{095}{reverse on}"},
};

TEST(Detokenize, WritesBytesOutsideQuotesByDialect)
{
    for (const linecase& c : outside) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, listed(c.body, c.dialect, c.strict));
    }
}

// Blanks and escaped codes fold into a count from two on, letters only from three: "aa" stays,
// three give {a*3}. Strict listings leave letters unfolded and write {166*4} for {cm +*4}.
const linecase inside[] = {
    {tfc3, 0, {0x22, 0x20, 0x22}, "10 \" \""},
    {tfc3, 0, {0x22, 0x20, 0x20, 0x22}, "10 \"{space*2}\""},
    {tfc3, 0, {0x22, 0x41, 0x41, 0x22}, "10 \"aa\""},
    {tfc3, 0, {0x22, 0x41, 0x41, 0x41}, "10 \"{a*3}"},
    {tfc3, 0, {0x22, 0xC1, 0xC1, 0xC1}, "10 \"{A*3}"},
    {tfc3, 0, {0x22, 0x12}, "10 \"{reverse on}"},
    {tfc3, 0, {0x22, 0x12, 0x12}, "10 \"{reverse on*2}"},
    {tfc3, 0, {0x22, 0xA6, 0xA6, 0xA6, 0xA6}, "10 \"{cm +*4}"},
    {tfc3, 0, {0x22, 0x60, 0x60}, "10 \"{096*2}"},
    {tfc3, 0, {0x22, 0x2A, 0x2A, 0x2A}, "10 \"***"},
    {tfc3, 0, {0x22, 0x93, 0x22, 0x93}, "10 \"{clear}\"LOAD"},
    {tfc3, 0, {0x22, 0xC1, 0xC2, 0x99, 0xCC, 0xFF}, "10 \"AB{light green}L{pi}"},
    {tfc3, 0, {0x22, 0x5C, 0x5E, 0x5F}, "10 \"{pound}^{arrow left}"},
    {c128basic71, 0, {0x22, 0xFE, 0x02, 0x22, 0xFE, 0x02}, "10 \"{254}{ct b}\"BANK"},
    {tfc3, 1, {0x22, 0x20, 0x20, 0x41, 0x41, 0x41, 0xC1, 0xC1, 0xC1}, "10 \"{space*2}aaaAAA"},
    {tfc3, 1, {0x22, 0xA6, 0xA6, 0xA6, 0xA6, 0xA0, 0x12, 0x12}, "10 \"{166*4}{160}{reverse on*2}"},
    {tfc3, 1, {0x22, 0x5C, 0xDB, 0xDF, 0xC0, 0xC1}, "10 \"{092}{219}{223}{192}A"},
};

TEST(Detokenize, WritesQuotedBytesWithRuns)
{
    for (const linecase& c : inside) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, listed(c.body, c.dialect, c.strict));
    }
}

TEST(Detokenize, QuoteModeEndsWithTheLine)
{
    EXPECT_EQ("10 \"a", listed({0x22, 0x41}, tfc3));
    // The line before left its quote open; were that state kept, 0x99 would list as {light green}
    // here.
    EXPECT_EQ("10 PRINTa", listed({0x99, 0x41}, tfc3));
}

TEST(Detokenize, WritesTheLineNumberUnsigned)
{
    unsigned char line[] = {0xFF, 0xFF, 0x00};
    char text[linetextmax];
    detokenize(line, text, tfc3, 0);
    EXPECT_STREQ("65535 ", text);
}

// The longest run a quoted body can hold, and the widest text of all.
TEST(Detokenize, LongestLinesFitTheTextArea)
{
    bytes blanks(250, 0x20);
    blanks[0] = 0x22;
    EXPECT_EQ("10 \"{space*249}", listed(blanks, tfc3));

    // Two number bytes and the ending zero leave tokenizedmax - 3 for the body. Alternating 0x92
    // and 0x99 keeps runs from folding, so each byte takes 13 characters.
    bytes wide(tokenizedmax - 3, 0x92);
    wide[0] = 0x22;
    for (std::size_t i = 2; i < wide.size(); i += 2) wide[i] = 0x99;
    std::string text = listed(wide, tfc3);
    // Strictly less, as the terminating zero needs a place too.
    EXPECT_LT(text.size(), static_cast<std::size_t>(linetextmax));
    EXPECT_EQ("{reverse off}{light green}", text.substr(4, 26));
}

}  // namespace

namespace {

// A line longer than any program holds ends where the area does (the
// detokenizer is handed such lines by tests and fuzzers, not programs): its
// text would not fit the text area, whose size the caller goes by.
TEST(Detokenize, LinesLongerThanTheAreaEndWithIt)
{
    bytes line = {10, 0};
    line.insert(line.end(), 300, 0x41);
    for (unsigned char b : {0xFE, 0x22, 0x41, 0x22, 0x20, 0x20, 0x00}) line.push_back(b);
    std::string text(linetextmax, '\0');
    detokenize(line.data(), text.data(), c128basic70, 0);
    EXPECT_EQ("10 " + std::string(tokenizedmax - 3, 'a'), std::string(text.c_str()));
}

// A line with no terminator in its area: each call reads the area and no
// byte behind it (the line is allocated exactly that long, for the
// sanitizer build to catch a read past it), and ends the line with it, its
// last byte taken as the terminator. Names of 13 and 11 characters by turns,
// which no run shortens, make the longest text.
TEST(Detokenize, ALineWithoutATerminatorEndsWithItsArea)
{
    struct areacase {
        const char* what;
        bool quoted;
        unsigned char odd;  // the bytes at odd offsets of the area
        unsigned char even;
        const char* oddtext;
        const char* eventext;
    };
    const areacase fills[] = {{"letters", false, 0x41, 0x41, "a", "a"},
                              {"the widest names", true, 0x92, 0x99, "{reverse off}", "{light green}"}};
    const notation petcat = {petcatnotation, graphicsset, false, madein(testspace())};
    const notation unicode = {unicodenotation, graphicsset, false, madein(testspace())};
    for (const areacase& c : fills) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> line(tokenizedmax);
        line[0] = 10;
        line[1] = 0;
        std::string expected = "10 ";
        for (int i = 2; i < tokenizedmax; ++i) {
            line[i] = i % 2 ? c.odd : c.even;
            if (i == 2 && c.quoted) line[i] = 0x22;
            if (i < tokenizedmax - 1) expected += i == 2 && c.quoted ? "\"" : i % 2 ? c.oddtext : c.eventext;
        }
        std::vector<char> text(linetextmax);
        detokenize(line.data(), text.data(), tfc3, 0);
        EXPECT_EQ(expected, std::string(text.data()));
        EXPECT_EQ(0, detokenizeexact(line.data(), text.data(), tfc3, 0));
        EXPECT_EQ(expected, std::string(text.data()));
        for (bool exact : {false, true}) {
            EXPECT_EQ(0, listline(line.data(), text.data(), tfc3, 0, exact, tok64));
            EXPECT_EQ(expected, std::string(text.data()));
            EXPECT_EQ(0, listline(line.data(), text.data(), c64basic, 0, exact, petcat));
            EXPECT_LT(std::strlen(text.data()), text.size());
            EXPECT_EQ(0, listline(line.data(), text.data(), c64basic, 0, exact, unicode));
            EXPECT_LT(std::strlen(text.data()), text.size());
        }
    }
}

}  // namespace
