/*
 * Holds the keyword tables and the character names to their known contents, then holds the search
 * forms to those same tables. The first half reads the strings directly: sizes, empty and repeated
 * entries, sample rows, and the codes that nontok64compatible takes. The second half works out
 * from the strings what the heads, lengths and masked words must be, and tries the words on texts
 * that are lengthened, cut short or changed in one character. A failing row is named through
 * SCOPED_TRACE or the message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "rooms.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;

namespace {

// Since entries is a bare pointer, size has to be taken with std::size where the array itself is
// still in view; expected is the count written by hand to hold it against.
struct table {
    const char* name;
    const char* const* entries;
    std::size_t size;
    std::size_t expected;
};
// The order of the rows matters: the test of empty entries picks them by position, so a new row
// belongs at the end.
const table tables[] = {
    {"c64tokens", c64tokens, std::size(c64tokens), 76},
    {"graphics52tokens", graphics52tokens, std::size(graphics52tokens), 50},
    {"tfc3tokens", tfc3tokens, std::size(tfc3tokens), 29},
    {"c128tokens", c128tokens, std::size(c128tokens), 50},
    {"c128CEtokens", c128CEtokens, std::size(c128CEtokens), 10},
    {"c128FEtokens", c128FEtokens, std::size(c128FEtokens), 56},
    {"petscii", petscii, std::size(petscii), 256},
};

TEST(Tables, HaveTheirSizesAndNoMissingEntry)
{
    for (const table& t : tables) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.expected, t.size);
        for (std::size_t i = 0; i < t.size; ++i) EXPECT_NE(nullptr, t.entries[i]) << i;
    }
}

// The empty entries are exactly the ones the prefix bytes and the gaps need.
TEST(Tables, EmptyEntriesAreExactlyTheKnownOnes)
{
    // The positions must be in ascending order, because found is filled that way and the vectors
    // are compared whole. In c128FEtokens the gaps 0x20 and 0x22 lie on either side of FETCH at
    // 0x21.
    const std::pair<const table*, std::vector<std::size_t>> empties[] = {
        {&tables[0], {}}, {&tables[1], {}}, {&tables[2], {}}, {&tables[3], {2}},
        {&tables[4], {0, 1}}, {&tables[5], {0, 1, 0x20, 0x22}}, {&tables[6], {}},
    };
    for (const auto& [t, expected] : empties) {
        SCOPED_TRACE(t->name);
        std::vector<std::size_t> found;
        // The null test comes first so that a missing entry is not read here; the size test
        // reports it.
        for (std::size_t i = 0; i < t->size; ++i)
            if (t->entries[i] && t->entries[i][0] == '\0') found.push_back(i);
        EXPECT_EQ(expected, found);
    }
}

TEST(Tables, OnlyCmDIsNamedTwice)
{
    for (const table& t : tables) {
        for (std::size_t i = 0; i < t.size; ++i) {
            // Starting at i + 1 visits each pair once with the lower index first, so the exception
            // below needs 0xAC as i and 0xB9 as j only.
            for (std::size_t j = i + 1; j < t.size; ++j) {
                // Empty entries may repeat, as 0 and 1 of c128CEtokens do.
                if (t.entries[i][0] == '\0' || std::strcmp(t.entries[i], t.entries[j]) != 0)
                    continue;
                bool cmd = t.entries == petscii && i == 0xAC && j == 0xB9;
                EXPECT_TRUE(cmd) << t.name << " repeats " << t.entries[i] << " at " << i << " and "
                                 << j;
            }
        }
    }
}

// The index is a position in the table and not always the token byte: END, 0x80 in Commodore
// BASIC, stands at 0 in c64tokens. Nothing checks its bounds, so a row must stay within its table.
struct entry {
    const char* const* table;
    int index;
    const char* text;
};
// The rows a slip would most likely hit: the ends of each table, the
// ordered pairs, the operators and the neighbours of the empty entries.
const entry entries[] = {
    {c64tokens, 0x00, "END"}, {c64tokens, 0x04, "INPUT#"}, {c64tokens, 0x05, "INPUT"},
    {c64tokens, 0x0F, "REM"}, {c64tokens, 0x18, "PRINT#"}, {c64tokens, 0x19, "PRINT"},
    {c64tokens, 0x24, "TO"}, {c64tokens, 0x2A, "+"}, {c64tokens, 0x2E, "^"},
    {c64tokens, 0x2F, "AND"}, {c64tokens, 0x33, "<"}, {c64tokens, 0x4B, "GO"},
    {graphics52tokens, 0x00, "SCREEN"}, {graphics52tokens, 0x03, "DRAW"},
    {graphics52tokens, 0x28, "BRD&BKG"}, {graphics52tokens, 0x31, "POINT("},
    {tfc3tokens, 0x00, "OFF"}, {tfc3tokens, 0x18, "ORDER"}, {tfc3tokens, 0x1C, "MWRITE"},
    {c128tokens, 0x00, "RGR"}, {c128tokens, 0x03, "JOY"}, {c128tokens, 0x19, "DRAW"},
    {c128tokens, 0x22, "DIRECTORY"}, {c128tokens, 0x31, "WHILE"},
    {c128CEtokens, 2, "POT"}, {c128CEtokens, 9, "RWINDOW"},
    {c128FEtokens, 0x02, "BANK"}, {c128FEtokens, 0x17, "COLLISION"}, {c128FEtokens, 0x21, "FETCH"},
    {c128FEtokens, 0x23, "SWAP"}, {c128FEtokens, 0x26, "SLOW"}, {c128FEtokens, 0x27, "CWIND"},
    {c128FEtokens, 0x37, "MERGE"},
    {petscii, 0x00, "null"}, {petscii, 0x05, "white"}, {petscii, 0x12, "reverse on"},
    {petscii, 0x1B, "027"}, {petscii, 0x20, " "}, {petscii, 0x22, "\""}, {petscii, 0x41, "a"},
    {petscii, 0x5C, "pound"}, {petscii, 0x5F, "arrow left"}, {petscii, 0x60, "096"},
    {petscii, 0x81, "orange"}, {petscii, 0x85, "f1"}, {petscii, 0x89, "f2"},
    {petscii, 0x92, "reverse off"}, {petscii, 0xA0, "sh space"}, {petscii, 0xAC, "cm d"},
    {petscii, 0xB9, "cm d"}, {petscii, 0xC0, "sh asterisk"}, {petscii, 0xC1, "A"},
    {petscii, 0xDA, "Z"}, {petscii, 0xDE, "222"}, {petscii, 0xDF, "cm asterisk"},
    {petscii, 0xFE, "254"}, {petscii, 0xFF, "pi"},
};

TEST(Tables, KeywordsAndNamesSitAtTheirCodes)
{
    for (const entry& e : entries) {
        SCOPED_TRACE(e.text);
        EXPECT_STREQ(e.text, e.table[e.index]);
    }
}

// 74 codes are named by their own number in three digits.
TEST(Petscii, NumberNamesAreTheCodesThemselves)
{
    int count = 0;
    for (int code = 0; code < 256; ++code) {
        const char* name = petscii[code];
        // The length is tested first, so a short name such as "f1" is never read past its end. The
        // casts keep isdigit within the values it is defined for.
        bool digits = std::strlen(name) == 3 && std::isdigit(static_cast<unsigned char>(name[0]))
                      && std::isdigit(static_cast<unsigned char>(name[1]))
                      && std::isdigit(static_cast<unsigned char>(name[2]));
        if (!digits) continue;
        ++count;
        // stoi reads decimal despite the leading zero: "027" at 0x1B gives 27, which is 0x1B.
        EXPECT_EQ(code, std::stoi(name));
    }
    // Without the count, a table that had lost its number names would pass with nothing compared.
    EXPECT_EQ(74, count);
}

TEST(Nontok64compatible, GivesOneForTheStrictSetOnly)
{
    std::string expected(256, '0');
    // Both ends are included, so mark(92, 92) sets a single code.
    auto mark = [&](int from, int to) {
        for (int code = from; code <= to; ++code) expected[code] = '1';
    };
    // These ranges add up to 61 codes; the remaining 195 must give zero.
    mark(1, 4), mark(6, 16), mark(20, 26), mark(92, 92), mark(95, 95), mark(160, 192),
        mark(219, 221), mark(223, 223);
    std::string found;
    for (int code = 0; code < 256; ++code) found += nontok64compatible(code) ? '1' : '0';
    // Comparing the whole maps shows every wrong code in one failure.
    EXPECT_EQ(expected, found);
}

}  // namespace

namespace {

// Pairs a search form with the strings it must agree with, so that the tests below can derive the
// expected values instead of listing them.
struct searchcase {
    const char* name;
    const keywordsearch* search;
    const char* const* entries;
    std::size_t size;
};
const searchcase searches[] = {
    {"c64tokens", &c64search, c64tokens, std::size(c64tokens)},
    {"graphics52tokens", &graphics52search, graphics52tokens, std::size(graphics52tokens)},
    {"tfc3tokens", &tfc3search, tfc3tokens, std::size(tfc3tokens)},
    {"c128tokens", &c128search, c128tokens, std::size(c128tokens)},
    {"c128CEtokens", &c128CEsearch, c128CEtokens, std::size(c128CEtokens)},
    {"c128FEtokens", &c128FEsearch, c128FEtokens, std::size(c128FEtokens)},
    {"basic35tokens", &basic35search, basic35tokens, std::size(basic35tokens)},
    {"basic4tokens", &basic4search, basic4tokens, std::size(basic4tokens)},
    {"simonstokens", &simonssearch, simonstokens, std::size(simonstokens)},
    {"basic10tokens", &basic10search, basic10tokens, std::size(basic10tokens)},
    {"basic10CEtokens", &basic10CEsearch, basic10CEtokens, std::size(basic10CEtokens)},
    {"basic10FEtokens", &basic10FEsearch, basic10FEtokens, std::size(basic10FEtokens)},
    {"basic65tokens", &basic65search, basic65tokens, std::size(basic65tokens)},
    {"basic65CEtokens", &basic65CEsearch, basic65CEtokens, std::size(basic65CEtokens)},
    {"basic65FEtokens", &basic65FEsearch, basic65FEtokens, std::size(basic65FEtokens)},
};

// toupper is undefined for negative values other than EOF, hence the inner cast. Characters that
// are not letters, and the zero of an empty entry, come back unchanged.
unsigned char capital(char c) { return static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c))); }

// The word of the text as the tokenizer loads it: eight characters, zeros
// past the text's end.
std::uint64_t wordof(const std::string& text)
{
    char bytes[8] = {};
    // "INPUT" gives five characters and three zeros; of "DIRECTORY" the final Y is dropped.
    std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), 8));
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The exclusive or leaves a bit wherever the two differ, and the mask keeps the bits that count.
// 'P' against 'p' leaves 0x20, which is let through only where the mask has that bit clear.
bool matches(const searchword& word, const std::string& text) { return !((wordof(text) ^ word.text) & word.mask); }

TEST(SearchForms, HeadsAreTheFirstCharactersUpToWholeBlocks)
{
    for (const searchcase& s : searches) {
        SCOPED_TRACE(s.name);
        // Runs on past the table's end to keywordsearchmax, since the unused places must hold zero
        // heads and zero lengths.
        for (std::size_t i = 0; i < keywordsearchmax; ++i) {
            unsigned char head = i < s.size ? capital(s.entries[i][0]) : 0;
            EXPECT_EQ(head, s.search->heads[i]) << i;
            EXPECT_EQ(i < s.size ? std::strlen(s.entries[i]) : 0u, s.search->lengths[i]) << i;
        }
    }
    for (int code = 0; code < 256; ++code) EXPECT_EQ(capital(petscii[code][0]), petsciisearch.heads[code]) << code;
}

// A keyword's word takes the text whatever follows the keyword and whatever
// the case of its letters, and no text that differs in a character of it.
TEST(SearchForms, KeywordWordsMatchTheirOwnBeginningOnly)
{
    for (const searchcase& s : searches) {
        SCOPED_TRACE(s.name);
        for (std::size_t i = 0; i < s.size; ++i) {
            std::string keyword = s.entries[i];
            if (keyword.empty()) continue;
            SCOPED_TRACE(keyword);
            const searchword& word = s.search->words[i];
            std::string lower = keyword;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // What follows a short keyword shares its word: "TO" is loaded as "TOA1" and four
            // zeros, so the mask must ignore the bytes after the O.
            EXPECT_TRUE(matches(word, keyword + "A1"));
            EXPECT_TRUE(matches(word, lower));
            // A word holds eight characters, so changes further along could not be seen by it.
            for (std::size_t at = 0; at < std::min<std::size_t>(keyword.size(), 8); ++at) {
                // 0x20 alone turns a letter's case and must still match; the other values must
                // not. On '#', 0x23, the same bit gives 0x03, so a mask that ignores 0x20 in every
                // byte fails here.
                for (int by : {0x01, 0x20, 0x80, 0xA0}) {
                    std::string changed = keyword;
                    changed[at] = static_cast<char>(changed[at] ^ by);
                    bool letter = std::isalpha(static_cast<unsigned char>(keyword[at]));
                    EXPECT_EQ(letter && by == 0x20, matches(word, changed)) << at << " " << by;
                }
                // The missing characters are loaded as zeros, which must not pass for the
                // keyword's own.
                EXPECT_FALSE(matches(word, keyword.substr(0, at))) << "cut at " << at;
            }
        }
    }
}

// A name's words take the whole name only: its letters in either case,
// but the single letters a-z and A-Z in their own case.
TEST(SearchForms, NameWordsMatchTheWholeName)
{
    // Sixteen bytes fill the two words of a name: "arrow left" splits into "arrow le" and "ft"
    // with six zeros. The text is taken by value because it is resized.
    auto namematches = [](int code, std::string text) {
        text.resize(16, '\0');
        const searchword* words = petsciisearch.words[code];
        return matches(words[0], text.substr(0, 8)) && matches(words[1], text.substr(8, 8));
    };
    for (int code = 0; code < 256; ++code) {
        std::string name = petscii[code];
        SCOPED_TRACE(name);
        // Here the case is the meaning: 0x41 is "a" and 0xC1 is "A", so turning the case of one
        // gives the name of the other.
        bool single = (code >= 0x41 && code <= 0x5A) || (code >= 0xC1 && code <= 0xDA);
        std::string flipped = name;
        for (char& c : flipped) {
            unsigned char u = static_cast<unsigned char>(c);
            c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
        }
        EXPECT_TRUE(namematches(code, name));
        // A name without letters, such as "027", is unchanged by the flip and so still has to
        // match.
        EXPECT_EQ(!single, namematches(code, flipped));
        // Unlike a keyword's word, a name's words must also compare the zeros behind it, or the
        // added x would go unnoticed.
        EXPECT_FALSE(namematches(code, name + "x"));
        EXPECT_FALSE(namematches(code, name.substr(0, name.size() - 1)));
    }
}

}  // namespace
