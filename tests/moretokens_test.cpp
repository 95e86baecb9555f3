/*
 * Checks the BASIC keyword tables against hand-written facts and against the keyword lists that
 * petcat prints. The array called tables is shared: several tests walk it, and the lists of empty
 * entries and the petcat listings refer to its rows by position. For petcat, expectedwords builds
 * the words from the tables, output runs the command, and petcatwords splits what it printed, so
 * the two lists can be compared word by word. That last test is skipped when no petcat is found.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tables.h"
#include "support.h"

using namespace morvane;

namespace {

struct table {
    const char* name;
    // A pointer to the first entry no longer knows the array's length, so size has to travel with
    // it.
    const char* const* entries;
    std::size_t size;
    std::size_t expected;
};
// The order matters: row k pairs with empties[k], and AgreeWithPetcat picks rows by number, such
// as tables[5] for basic10FEtokens. A row put in the middle shifts both.
const table tables[] = {
    {"basic35tokens", basic35tokens, std::size(basic35tokens), 50},
    {"basic4tokens", basic4tokens, std::size(basic4tokens), 15},
    {"simonstokens", simonstokens, std::size(simonstokens), 128},
    {"basic10tokens", basic10tokens, std::size(basic10tokens), 50},
    {"basic10CEtokens", basic10CEtokens, std::size(basic10CEtokens), 11},
    {"basic10FEtokens", basic10FEtokens, std::size(basic10FEtokens), 62},
    {"basic65tokens", basic65tokens, std::size(basic65tokens), 50},
    {"basic65CEtokens", basic65CEtokens, std::size(basic65CEtokens), 17},
    {"basic65FEtokens", basic65FEtokens, std::size(basic65FEtokens), 85},
};

TEST(MoreTables, HaveTheirSizesAndNoMissingEntry)
{
    for (const table& t : tables) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.expected, t.size);
        // The bound is the real size, not the expected one, so a wrong count is reported without
        // reading past the table.
        for (std::size_t i = 0; i < t.size; ++i) EXPECT_NE(nullptr, t.entries[i]) << i;
    }
}

// Only the prefix bytes and the gaps of the ROMs are empty.
TEST(MoreTables, EmptyEntriesAreExactlyTheKnownOnes)
{
    // One list per row of tables, in ascending order of index. The fourth, {2}, belongs to
    // basic10tokens: that table begins at code 0xCC, so entry 2 is the slot of the prefix byte
    // 0xCE.
    const std::vector<std::size_t> empties[] = {
        {}, {}, {0}, {2}, {0, 1}, {0, 1, 0x20, 0x22, 0x3A}, {2}, {0, 1}, {0, 1, 0x20, 0x22, 0x3A},
    };
    // The loop below uses one index for both arrays, so a table added without its list must not
    // compile.
    static_assert(std::size(empties) == std::size(tables));
    for (std::size_t k = 0; k < std::size(tables); ++k) {
        const table& t = tables[k];
        SCOPED_TRACE(t.name);
        std::vector<std::size_t> found;
        // This reads the first character of each entry, so it needs the entries to be non-null,
        // which the test above checks.
        for (std::size_t i = 0; i < t.size; ++i)
            if (t.entries[i][0] == '\0') found.push_back(i);
        EXPECT_EQ(empties[k], found);
    }
}

struct entry {
    const char* const* table;
    // Offset into the table, not the token itself. In a table behind a prefix byte it equals the
    // second byte, so 0xFE 0x02 is BANK; c64tokens begins at 0x80, which its row subtracts.
    int index;
    const char* text;
};
// The ends of each table, the neighbours of its empty entries and of the
// prefix byte, the keywords with blanks and the ones a newer ROM changed.
const entry entries[] = {
    {basic35tokens, 0x00, "RGR"}, {basic35tokens, 0x02, "RLUM"}, {basic35tokens, 0x03, "JOY"},
    {basic35tokens, 0x09, "ELSE"}, {basic35tokens, 0x0B, "TRAP"}, {basic35tokens, 0x22, "DIRECTORY"},
    {basic35tokens, 0x31, "WHILE"},
    {basic4tokens, 0x00, "CONCAT"}, {basic4tokens, 0x01, "DOPEN"}, {basic4tokens, 0x0B, "CATALOG"},
    {basic4tokens, 0x0E, "DIRECTORY"},
    {simonstokens, 0x01, "HIRES"}, {simonstokens, 0x0C, "HI COL"}, {simonstokens, 0x1D, "MOB SET"},
    {simonstokens, 0x22, ">>"}, {simonstokens, 0x23, "CENTRE"}, {simonstokens, 0x28, "AT("},
    {simonstokens, 0x2F, ">>"}, {simonstokens, 0x30, "RESET"}, {simonstokens, 0x34, "END PROC"},
    {simonstokens, 0x37, "ON KEY"}, {simonstokens, 0x3F, ">>"}, {simonstokens, 0x40, "SECURE"},
    {simonstokens, 0x43, "ON ERROR"}, {simonstokens, 0x44, "NO ERROR"}, {simonstokens, 0x5E, ">>"},
    {simonstokens, 0x5F, "PENY"}, {simonstokens, 0x76, "LOW COL"}, {simonstokens, 0x7E, "ERR"},
    {simonstokens, 0x7F, "OUT"},
    {basic10tokens, 0x00, "RGR"}, {basic10tokens, 0x03, "JOY"}, {basic10tokens, 0x17, "PASTE"},
    {basic10tokens, 0x19, "LINE"}, {basic10tokens, 0x22, "DIR"}, {basic10tokens, 0x31, "WHILE"},
    {basic10CEtokens, 0x02, "POT"}, {basic10CEtokens, 0x04, "LPEN"}, {basic10CEtokens, 0x05, "RSPPOS"},
    {basic10CEtokens, 0x0A, "POINTER"},
    {basic10FEtokens, 0x02, "BANK"}, {basic10FEtokens, 0x1E, "QUIT"}, {basic10FEtokens, 0x1F, "DMA"},
    {basic10FEtokens, 0x21, "DMA"}, {basic10FEtokens, 0x23, "DMA"}, {basic10FEtokens, 0x27, "TYPE"},
    {basic10FEtokens, 0x29, "ECTORY"}, {basic10FEtokens, 0x39, "FOREGROUND"},
    {basic10FEtokens, 0x3B, "BACKGROUND"}, {basic10FEtokens, 0x3D, "HIGHLIGHT"},
    {basic65tokens, 0x00, "RGRAPHIC"}, {basic65tokens, 0x01, "RCOLOR"}, {basic65tokens, 0x04, "RPEN"},
    {basic65tokens, 0x1A, "MERGE"}, {basic65tokens, 0x1D, "XOR"}, {basic65tokens, 0x31, "WHILE"},
    {basic65CEtokens, 0x02, "POT"}, {basic65CEtokens, 0x08, "LOG10"}, {basic65CEtokens, 0x10, "WPEEK"},
    {basic65FEtokens, 0x02, "BANK"}, {basic65FEtokens, 0x1C, "FREAD#"}, {basic65FEtokens, 0x1E, "FWRITE#"},
    {basic65FEtokens, 0x1F, "DMA"}, {basic65FEtokens, 0x21, "EDMA"}, {basic65FEtokens, 0x23, "MEM"},
    {basic65FEtokens, 0x26, "SPEED"}, {basic65FEtokens, 0x37, "FORMAT"}, {basic65FEtokens, 0x52, "<<"},
    {basic65FEtokens, 0x53, ">>"}, {basic65FEtokens, 0x54, "VSYNC"},
    {c64tokens, basic1last - 0x80, "MID$"},
};

TEST(MoreTables, KeywordsSitAtTheirCodes)
{
    for (const entry& e : entries) {
        SCOPED_TRACE(e.text);
        // The index is not checked against the table's size, so a new row must stay inside its
        // table.
        EXPECT_STREQ(e.text, e.table[e.index]);
    }
}

// The first match wins: an entry that begins with an earlier one of its own
// table could never be read from text. Only the gap fillers repeat.
TEST(MoreTables, NoEntryIsShadowedByAnEarlierOne)
{
    for (const table& t : tables) {
        SCOPED_TRACE(t.name);
        for (std::size_t j = 0; j < t.size; ++j) {
            for (std::size_t i = 0; i < j; ++i) {
                const char* earlier = t.entries[i];
                std::size_t n = std::strlen(earlier);
                // Comparing only n characters asks whether the earlier entry is a prefix of the
                // later one. Empty entries are passed over first, because a length of zero would
                // match everything.
                if (n == 0 || std::strncmp(earlier, t.entries[j], n) != 0) continue;
                // A filler is excused only when the later entry is the very same text. DMA at 0x1F
                // and again at 0x21 of basic10FEtokens passes, but a longer word beginning with
                // DMA behind it would fail.
                bool filler = std::strcmp(earlier, ">>") == 0 || std::strcmp(earlier, "DMA") == 0;
                EXPECT_TRUE(filler && std::strcmp(earlier, t.entries[j]) == 0)
                    << t.entries[j] << " at " << j << " behind " << earlier << " at " << i;
            }
        }
    }
}

// The keywords in the order a list of petcat -k gives them: the C64 ones,
// then each table of the dialect without its prefix slots.
struct listing {
    const char* version;
    // The last code taken from c64tokens, itself included: 0xCB gives the 76 words from 0x80 to
    // 0xCB.
    int baselast;
    std::vector<std::pair<const table*, std::size_t>> parts;  // a table, from its entry on
};

std::vector<std::string> expectedwords(const listing& l)
{
    std::vector<std::string> words;
    auto add = [&](const char* keyword) {
        std::string word = keyword;
        // The cast to unsigned char comes first because tolower is undefined for negative values
        // other than EOF.
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        words.push_back(word);
    };
    for (int b = 0x80; b <= l.baselast; ++b) add(c64tokens[b - 0x80]);
    // Entry 2 of the two tables named here is the prefix slot and is left out. Other empty
    // entries, such as 0x20 of basic10FEtokens, go in as empty words, matching the empty fields
    // petcatwords keeps.
    for (const auto& [t, first] : l.parts)
        for (std::size_t i = first; i < t->size; ++i)
            if (!(t->entries == basic10tokens || t->entries == basic65tokens) || i != 2) add(t->entries[i]);
    return words;
}

// Every field of the lists behind the heading, one line per table: fields
// end at tabs, a line's last tab ends its last field, "~" is pi.
std::vector<std::string> petcatwords(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t at = text.find("Available Keywords");
    // Without the heading there are no words, which the caller reports as a difference in size.
    if (at == std::string::npos) return words;
    at = text.find('\n', at);
    // Here at stands on the newline before the next line to read, and becomes npos after a last
    // line that has none.
    while (at != std::string::npos && at < text.size()) {
        std::size_t end = text.find('\n', at + 1);
        std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
        if (line.empty()) continue;
        // Without this the closing tab would add an empty word. "a\t\tb\t" must give a, an empty
        // word and b, three fields and not four.
        if (line.back() == '\t') line.pop_back();
        std::size_t from = 0;
        for (;;) {
            std::size_t tab = line.find('\t', from);
            std::string word = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
            // Pi has the code 0xFF, above the last C64 code of each listing, so expectedwords does
            // not produce it.
            if (word != "~") words.push_back(word);
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
    }
    return words;
}

// The command goes through a shell, so the caller has to quote the path in it. An empty result
// stands for a failure to start as well as for a failed run.
std::string output(const std::string& command)
{
    std::string text;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    // A non-zero status throws away what was read, so partial output is not compared as if it were
    // a full list.
    if (pclose(pipe) != 0) text.clear();
    return text;
}

TEST(MoreTables, AgreeWithPetcat)
{
    std::string skipped;
    std::string petcat = peerprogram("petcat", &skipped);
    if (petcat.empty()) GTEST_SKIP() << skipped;

    // The parts follow petcat's order, which puts the 0xFE table before the 0xCE one. They start
    // at 2 because entries 0 and 1 are empty; simonstokens starts at 1 for the same reason.
    const listing listings[] = {
        {"3", 0xCB, {{&tables[0], 0}}},
        {"40", 0xCB, {{&tables[1], 0}}},
        {"1p", basic1last, {}},
        {"simon", 0xCB, {{&tables[2], 1}}},
        {"10", 0xCB, {{&tables[3], 0}, {&tables[5], 2}, {&tables[4], 2}}},
        {"65", 0xCB, {{&tables[6], 0}, {&tables[7], 2}, {&tables[8], 2}}},
    };
    for (const listing& l : listings) {
        SCOPED_TRACE(l.version);
        std::vector<std::string> words = petcatwords(output(shellquoted(petcat) + " -k" + l.version));
        std::vector<std::string> expected = expectedwords(l);
        EXPECT_EQ(expected.size(), words.size());
        // Stopping at the shorter list keeps both indexes valid; the size check above has already
        // reported any difference in length.
        for (std::size_t i = 0; i < expected.size() && i < words.size(); ++i)
            EXPECT_EQ(expected[i], words[i]) << "word " << i;
    }
}

}  // namespace
