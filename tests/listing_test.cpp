// The listing reader: where each line ends (LF, CR LF, CR alone), the byte
// order marks it passes over, the zero bytes it keeps for the tokenizer, and
// where it cuts a line too long, read from memory whole and through readers
// that give a few bytes at a time, as a pipe does, so that every line end
// and every mark also falls across two reads. Then output mode on such
// listings, run as a user runs it, every file it leaves compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rooms.h"
#include "platform.h"

using namespace morvane;
#include "support.h"

namespace {

// The three UTF-8 bytes of U+FEFF. The cases below also use the first one or two of them alone,
// which make no mark and must stay in the line.
const std::string bom = "\xEF\xBB\xBF";
// Built from a count and a character, since a string made from the literal "\0" would stop at the
// zero byte and come out empty.
const std::string nul(1, '\0');
const std::string spade = "\xE2\x99\xA0";  // U+2660, three bytes

// Sizes the long lines exactly: 1100 spades of three bytes are 3300 bytes. A count of zero or less
// gives an empty string.
std::string repeated(const std::string& text, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
}

// A reader of a string that gives at most block bytes a read.
struct chunked {
    // Borrowed, not owned: the string must stay alive and unchanged for as long as anything reads
    // through this struct.
    const std::string* text;
    // Must be above zero. With zero, readchunk would give 0 bytes in the middle of the text, the
    // same answer it gives at the end.
    std::size_t block;
};
// Keeps no position of its own: the caller names the offset, so the same bytes can be asked for
// again and come out the same. A result shorter than count does not mean the end; only 0 does.
long readchunk(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    auto* from = static_cast<chunked*>(context);
    // Has to come before the subtraction below, which is unsigned: an offset beyond the size would
    // wrap round to a huge remainder and the copy would run past the string. It also keeps the
    // narrowing cast of the offset harmless, as the offset is then known to be below size().
    if (offset >= from->text->size()) return 0;
    // The smallest of what is asked for, what a read may give and what is left. With count 4096,
    // block 3 and ten bytes of text, offset 0 gives 3 bytes and offset 9 gives 1.
    std::size_t part = std::min({count, from->block, from->text->size() - static_cast<std::size_t>(offset)});
    std::copy_n(from->text->data() + offset, part, bytes);
    return static_cast<long>(part);
}

// All that the reader finds, one entry a section ("name@line", with
// "#set" where a Unicode listing names its character set) and one a line
// ("line:text", the text with its zero bytes; "+" in front of a line read
// in pieces, at its first piece).
std::vector<std::string> readall(const std::string& listing, const notation& how, std::size_t block)
{
    // The stream reaches the listing through the address of this local, so both must outlive the
    // reading. They do, as nothing is read after the return.
    chunked from = {&listing, block};
    // One object shared by all calls, like section and line below, so readall must not be nested
    // or run in two threads. Each call opens the stream afresh before it reads.
    static bytestream stream;
    openstream(stream, {readchunk, &from}, 0, false);
    // The name given here is what a section without a header is called after: the petcat cases
    // with no header expect "listing.prg@1".
    listingreader reader = readerof(stream, how, "listing.prg");
    static sectionstart section;
    static sectionline line;
    std::vector<std::string> found;
    // For each section found, its lines are read until readsectionline gives false, and only then
    // is the next section looked for. Both calls work on the same reader, so the search goes on
    // from where the lines stopped.
    while (findsection(reader, c64basic, false, &section, nomessages)) {
        std::string start = section.name;
        start += '@';
        start += std::to_string(section.line);
        if (section.charset >= 0) {
            start += '#';
            start += charsetnames[section.charset];
        }
        found.push_back(start);
        // Part of the calling sequence: cleared after every findsection and before the first
        // readsectionline of that section.
        reader.midline = false;
        while (readsectionline(reader, &line)) {
            // Both pieces of a cut line carry the same number, but only the first has the plus:
            // 1200 spades behind "10 REM" give "+2:" with 1100 of them, then "2:" with the other
            // 100.
            std::string entry = line.split ? "+" : "";
            entry += std::to_string(line.line);
            entry += ':';
            // Appended by size, not as a C string, which would end at the first zero byte and hide
            // whether the reader had kept the rest of the line.
            entry.append(line.text, line.size);
            found.push_back(entry);
        }
    }
    return found;
}

struct readcase {
    const char* what;
    // Index into notations, so one of tok64notation, petcatnotation and unicodenotation.
    int kind;
    std::string listing;
    // In the form readall builds. Numbers count lines of the listing, not of the BASIC program,
    // and the header is counted too. A line joined from two has the number of its first, so after
    // "2:10 PRINT A;B" the next entry is "4:20 END".
    std::vector<std::string> found;
};

// The order of the entries has to follow the values of the notation constants, because
// readcase::kind picks its entry by position.
const notation notations[notationcount] = {
    tok64, {petcatnotation, graphicsset, false, madein(testspace())},
    {unicodenotation, graphicsset, false, madein(testspace())}};

// Built once, at the first call. The long lines are measured to land on or next to a limit. For
// 3308 bytes, "10 REMx" and 1650 two-byte characters make 7 + 3300 = 3307, so one more does not
// fit, while "10 REMxy" and 1100 three-byte ones make 8 + 3300 and fill the piece exactly. For
// tok64 the first piece is 511 bytes: 6 for "10 REM", 504 for 168 spades and one byte of the next
// spade, which leaves 95 of the 606 for the second piece. Changing the text in front of the
// characters moves the cut.
const std::vector<readcase>& readcases()
{
    static const std::vector<readcase> cases = {
        {"LF", tok64notation, "start tok64 x.prg\n10 A\n20 B\nstop tok64\n", {"x.prg@1", "2:10 A", "3:20 B"}},
        {"CR LF",
         tok64notation,
         "start tok64 x.prg\r\n10 A\r\n20 B\r\nstop tok64\r\n",
         {"x.prg@1", "2:10 A", "3:20 B"}},
        {"CR alone", tok64notation, "start tok64 x.prg\r10 A\r20 B\rstop tok64\r", {"x.prg@1", "2:10 A", "3:20 B"}},
        // LF CR is two line ends, CR CR two, CR LF one.
        {"the three mixed, and empty lines between them",
         tok64notation,
         "start tok64 x.prg\r\n10 A\r20 B\n\r30 C\r\rstop tok64",
         {"x.prg@1", "2:10 A", "3:20 B", "4:", "5:30 C", "6:"}},
        {"the last line without its end", tok64notation, "start tok64 x.prg\r10 A", {"x.prg@1", "2:10 A"}},
        {"a continuation line, CR ended",
         tok64notation,
         "start tok64 x.prg\r10 PRINT A;\\\r    B\r20 END\r",
         {"x.prg@1", "2:10 PRINT A;B", "4:20 END"}},
        {"a continuation line, CR LF ended",
         tok64notation,
         "start tok64 x.prg\r\n10 PRINT A;\\\r\n    B\r\n20 END\r\n",
         {"x.prg@1", "2:10 PRINT A;B", "4:20 END"}},
        {"byte order marks at the start of lines, a later section's too",
         tok64notation,
         bom + "start tok64 x.prg\n10 A\nstop tok64\n" + bom + "start tok64 y.prg\r\n" + bom + "10 B\r\n" + bom
             + "stop tok64\r\n",
         {"x.prg@1", "2:10 A", "y.prg@4", "5:10 B"}},
        {"a mark behind a CR, and one in front of a continuation line",
         tok64notation,
         "start tok64 x.prg\r" + bom + "10 A;\\\r" + bom + "  B\r",
         {"x.prg@1", "2:10 A;B"}},
        {"a mark inside a line is part of it",
         tok64notation,
         "start tok64 x.prg\n10 A" + bom + "\n",
         {"x.prg@1", "2:10 A" + bom}},
        {"a mark begun at the start of a line and not finished is the line's",
         tok64notation,
         "start tok64 x.prg\n\xEF\xBB"
         "10 A\n\xEF"
         "20 B\n",
         {"x.prg@1",
          "2:\xEF\xBB"
          "10 A",
          "3:\xEF"
          "20 B"}},
        {"one mark a line: a second is the line's",
         tok64notation,
         "start tok64 x.prg\n" + bom + bom + "10 A\n",
         {"x.prg@1", "2:" + bom + "10 A"}},
        {"a mark alone is an empty line; at the end, none",
         tok64notation,
         "start tok64 x.prg\n" + bom + "\n10 A\n" + bom,
         {"x.prg@1", "2:", "3:10 A"}},
        {"zero bytes are kept, a joined line's too",
         tok64notation,
         "start tok64 x.prg\n10 PRINT\"A" + nul + "B\"\n20 A" + nul + "\\\n  " + nul + "B\n",
         {"x.prg@1", "2:10 PRINT\"A" + nul + "B\"", "3:20 A" + nul + nul + "B"}},
        {"petcat: CR alone",
         petcatnotation,
         ";x.prg ==0801==\r10 print\r\r20 end\r;y.prg ==1c01==\r10 do",
         {"x.prg@1", "2:10 print", "4:20 end", "y.prg@5", "6:10 do"}},
        {"petcat: CR alone, no header",
         petcatnotation,
         "10 print\r; a comment\r20 end\r",
         {"listing.prg@1", "1:10 print", "3:20 end"}},
        {"petcat: a mark in front of a later header",
         petcatnotation,
         ";x.prg ==0801==\n10 a\n" + bom + ";y.prg ==0801==\r\n" + bom + "10 b\r\n",
         {"x.prg@1", "2:10 a", "y.prg@3", "4:10 b"}},
        {"petcat: a zero byte is no blank, and a kept line keeps it",
         petcatnotation,
         ";x.prg ==0801==\n" + nul + "\n;y.prg ==0801==\n",
         {"x.prg@1", "2:" + nul, "y.prg@3"}},
        {"petcat: a line kept from the search keeps its zero bytes",
         petcatnotation,
         "10 a" + nul + "b\r",
         {"listing.prg@1", "1:10 a" + nul + "b"}},
        {"unicode: CR alone, the set named",
         unicodenotation,
         "start charset text\rstart tok64 x.prg\r10 A\r",
         {"x.prg@2#text", "3:10 A"}},
        {"unicode: a mark in front of a later section's set",
         unicodenotation,
         "start tok64 x.prg\n10 A\nstop tok64\n" + bom + "start charset text\r\n" + bom
             + "start tok64 y.prg\r\n10 B\r\n",
         {"x.prg@1", "2:10 A", "y.prg@5#text", "6:10 B"}},
        // 3,308 bytes a piece: "10 REM" and 1100 characters take 3,306,
        // the next one would not fit whole.
        {"unicode: a long line is cut between characters",
         unicodenotation,
         "start tok64 x.prg\n10 REM" + repeated(spade, 1200) + "\n20 END\n",
         {"x.prg@1", "+2:10 REM" + repeated(spade, 1100), "2:" + repeated(spade, 100), "3:20 END"}},
        {"unicode: a piece that fills its buffer with whole characters",
         unicodenotation,
         "start tok64 x.prg\n10 REMxy" + repeated(spade, 1101) + "\n",
         {"x.prg@1", "+2:10 REMxy" + repeated(spade, 1100), "2:" + spade}},
        {"unicode: cut inside a two-byte character",
         unicodenotation,
         "start tok64 x.prg\n10 REMx" + repeated("\xC2\xA3", 1700) + "\n",
         {"x.prg@1", "+2:10 REMx" + repeated("\xC2\xA3", 1650), "2:" + repeated("\xC2\xA3", 50)}},
        {"unicode: cut inside a four-byte character",
         unicodenotation,
         "start tok64 x.prg\n10 REMxy" + repeated("\xF0\x9F\xAE\x95", 900) + "\n",
         {"x.prg@1", "+2:10 REMxy" + repeated("\xF0\x9F\xAE\x95", 825), "2:" + repeated("\xF0\x9F\xAE\x95", 75)}},
        // tok64 is ASCII: its pieces are cut where the bytes give out.
        {"tok64: the same line cut where its buffer ends",
         tok64notation,
         "start tok64 x.prg\n10 REM" + repeated(spade, 200) + "\n",
         {"x.prg@1", "+2:" + ("10 REM" + repeated(spade, 200)).substr(0, 511),
          "2:" + ("10 REM" + repeated(spade, 200)).substr(511)}},
    };
    return cases;
}

// What is expected does not depend on the block size: each listing must give the very same entries
// at all of them, so a difference at one size alone points to state lost between two reads.
TEST(ListingLines, EndAtLfCrLfAndCrAloneWhereverTheReadsBreak)
{
    // One byte a read parts every CR from its LF, and two bytes a read cannot hold a whole mark.
    // The odd sizes shift the breaks to other places in the text. Every listing above is shorter
    // than 4096 bytes, so from there on a single read can give it whole.
    constexpr std::size_t blocks[] = {1, 2, 3, 5, 7, 4096, streamblock};
    for (const readcase& c : readcases()) {
        for (std::size_t block : blocks) {
            // A failed comparison shows only the entries, so the trace adds which case and which
            // block size they came from.
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(block) + " bytes a read");
            EXPECT_EQ(c.found, readall(c.listing, notations[c.kind], block));
        }
    }
}

// A CR LF split between two blocks of the reader's own buffer: the LF is
// the first byte of the second.
TEST(ListingLines, ACrLfAcrossTheBufferIsOneLineEnd)
{
    std::string listing = "start tok64 x.prg\r\n";
    std::vector<std::string> found = {"x.prg@1"};
    int number = 2;
    // Extends the listing and the expected entries together, so that the two cannot drift apart,
    // and leaves number at the line after the one just added.
    auto add = [&](const std::string& line) {
        listing += line + "\r\n";
        found.push_back(std::to_string(number++) + ":" + line);
    };
    while (listing.size() < streamblock - 100) add("1 REM" + std::string(40, 'A'));
    // Fills up so that the CR is the last byte of the first block: 5 bytes of "2 REM" and the Bs
    // bring the listing to streamblock - 1 bytes before the line end is added. The loop adds 47
    // bytes at a time and stops between 100 and 54 bytes short of the block, so the count is
    // between 48 and 94 and the unsigned subtraction cannot wrap.
    add("2 REM" + std::string(streamblock - 1 - listing.size() - 5, 'B'));
    // Without the CR in this place the test would pass without trying the split at all, so it
    // stops here if the arithmetic above no longer holds.
    ASSERT_EQ('\r', listing[streamblock - 1]);
    add("3 END");
    EXPECT_EQ(found, readall(listing, tok64, streamblock));
    // And a CR alone there.
    listing[streamblock] = '4';
    // The digit has taken the place of the LF, so the CR ends its line by itself and the digit
    // joins the next one: "3 END" becomes "43 END". Its line number is unchanged, and number
    // already stands one past it.
    found.back() = std::to_string(number - 1) + ":43 END";
    EXPECT_EQ(found, readall(listing, tok64, streamblock));
}

// Output mode on each: the programs written, byte for byte, and nothing else.
const std::vector<runcase>& writecases()
{
    const std::string processing = "Processing: list.txt\n";
    static const std::vector<runcase> cases = {
        {"tok64, CR alone: the program and its continuation line",
         {{"list.txt", "start tok64 cr.prg\r10 PRINT A;\\\r    B\r20 GOTO10\rstop tok64\r"}},
         {"-o", "-2", "list.txt"},
         0,
         "",
         processing + "Tokenizing: cr.prg\n",
         {{"list.txt", "start tok64 cr.prg\r10 PRINT A;\\\r    B\r20 GOTO10\rstop tok64\r"},
          {"cr.prg",
           chars(basicprogram(0x0801, {{10, {0x99, 0x20, 0x41, 0x3B, 0x42}}, {20, {0x89, 0x31, 0x30}}}))}}},
        {"tok64: a later section saved on Windows, its mark and CR LF",
         {{"list.txt",
           "start tok64 a.prg\n10 END\nstop tok64\n" + bom + "start tok64 b.prg\r\n10 PRINT\r\nstop tok64\r\n"}},
         {"-o", "-2", "list.txt"},
         0,
         "",
         processing + "Tokenizing: a.prg\nTokenizing: b.prg\n",
         {{"list.txt",
           "start tok64 a.prg\n10 END\nstop tok64\n" + bom + "start tok64 b.prg\r\n10 PRINT\r\nstop tok64\r\n"},
          {"a.prg", chars(basicprogram(0x0801, {{10, {0x80}}}))},
          {"b.prg", chars(basicprogram(0x0801, {{10, {0x99}}}))}}},
        {"tok64: a zero byte is reported at its line, the rest of the line kept",
         {{"list.txt", "start tok64 z.prg\n10 PRINT\"A" + nul + "B\":GOTO10\nstop tok64\n"}},
         {"-o", "-2", "list.txt"},
         1,
         "",
         processing + "Tokenizing: z.prg\n* Illegal character in input (quoted): {000} (0) at line 10\n",
         {{"list.txt", "start tok64 z.prg\n10 PRINT\"A" + nul + "B\":GOTO10\nstop tok64\n"},
          {"z.prg", chars(basicprogram(
                        0x0801, {{10, {0x99, 0x22, 0xC1, 0xC2, 0x22, 0x3A, 0x89, 0x31, 0x30}},
                                 {63999, {0x8F, 0x22, '1', ' ', 'E', 'R', 'R', 'O', 'R', 'S', ' ', 'I', 'N', ' ',
                                          'T',  'O',  'K', 'E', 'N', 'I', 'Z', 'A', 'T', 'I', 'O', 'N'}}}))}}},
    };
    return cases;
}

// The same in the other notations, which the OS/2 flavour does not read.
const std::vector<runcase>& notationcases()
{
    const std::string processing = "Processing: list.bas\n";
    const std::string errors = "\x8F\"1 ERRORS IN TOKENIZATION";
    static const std::vector<runcase> cases = {
        {"petcat, CR alone",
         {{"list.bas", ";cr.prg ==0801==\r   10 print\"hi\"\r   20 goto10\r"}},
         {"-o", "--notation=petcat", "list.bas"},
         0,
         "",
         processing + "Tokenizing: cr.prg\n",
         {{"list.bas", ";cr.prg ==0801==\r   10 print\"hi\"\r   20 goto10\r"},
          {"cr.prg",
           chars(basicprogram(0x0801, {{10, {0x99, 0x22, 0x48, 0x49, 0x22}}, {20, {0x89, 0x31, 0x30}}}))}}},
        {"petcat, CR alone, no header: one program named after the listing",
         {{"list.bas", "10 print\r20 end\r"}},
         {"-o", "--notation=petcat", "list.bas"},
         0,
         "",
         processing + "Tokenizing: list.prg\n",
         {{"list.bas", "10 print\r20 end\r"},
          {"list.prg", chars(basicprogram(0x0801, {{10, {0x99}}, {20, {0x80}}}))}}},
        {"petcat: a later program saved on Windows, its mark in front of its header",
         {{"list.bas", ";a.prg ==0801==\n   10 end\n" + bom + ";b.prg ==0801==\r\n   10 print\r\n"}},
         {"-o", "--notation=petcat", "list.bas"},
         0,
         "",
         processing + "Tokenizing: a.prg\nTokenizing: b.prg\n",
         {{"list.bas", ";a.prg ==0801==\n   10 end\n" + bom + ";b.prg ==0801==\r\n   10 print\r\n"},
          {"a.prg", chars(basicprogram(0x0801, {{10, {0x80}}}))},
          {"b.prg", chars(basicprogram(0x0801, {{10, {0x99}}}))}}},
        {"petcat: a zero byte, inside and outside quotes",
         {{"list.bas", ";z.prg ==0801==\n10 print\"a" + nul + "b\"" + nul + "\n"}},
         {"-o", "--notation=petcat", "list.bas"},
         1,
         "",
         processing
             + "Tokenizing: z.prg\n* Illegal character in input (quoted): {000} (0) at line 10\n"
               "* Illegal character in input (nonquoted): {000} (0) at line 10\n",
         {{"list.bas", ";z.prg ==0801==\n10 print\"a" + nul + "b\"" + nul + "\n"},
          {"z.prg", chars(basicprogram(0x0801, {{10, {0x99, 0x22, 0x41, 0x42, 0x22}},
                                                {63999, bytes(errors.begin(), errors.end())}}))}}},
        {"unicode, CR alone, the text set named",
         {{"list.bas", "start charset text\rstart tok64 u.prg\r10 PRINT\"Aa\"\rstop tok64\r"}},
         {"-o", "-2", "--notation=unicode", "list.bas"},
         0,
         "",
         processing + "Tokenizing: u.prg\n",
         {{"list.bas", "start charset text\rstart tok64 u.prg\r10 PRINT\"Aa\"\rstop tok64\r"},
          {"u.prg", chars(basicprogram(0x0801, {{10, {0x99, 0x22, 0xC1, 0x41, 0x22}}}))}}},
        // Read in the graphics set, the same line is 0x99 0x22 0x41 0x41 0x22.
        {"unicode: a mark in front of a later section's set line reads it in that set",
         {{"list.bas", "start tok64 a.prg\n10 END\nstop tok64\n" + bom
                           + "start charset text\r\nstart tok64 b.prg\r\n"
                             "10 PRINT\"Aa\"\r\nstop tok64\r\n"}},
         {"-o", "-2", "--notation=unicode", "--charset=graphics", "list.bas"},
         0,
         "",
         processing + "Tokenizing: a.prg\nTokenizing: b.prg\n",
         {{"list.bas", "start tok64 a.prg\n10 END\nstop tok64\n" + bom
                           + "start charset text\r\nstart tok64 b.prg\r\n"
                             "10 PRINT\"Aa\"\r\nstop tok64\r\n"},
          {"a.prg", chars(basicprogram(0x0801, {{10, {0x80}}}))},
          {"b.prg", chars(basicprogram(0x0801, {{10, {0x99, 0x22, 0xC1, 0x41, 0x22}}}))}}},
        {"unicode: a zero byte",
         {{"list.bas", "start tok64 u.prg\n10 PRINT\"A" + nul + spade + "\"\nstop tok64\n"}},
         {"-o", "-2", "--notation=unicode", "list.bas"},
         1,
         "",
         processing + "Tokenizing: u.prg\n* Illegal character in input (quoted): {000} (0) at line 10\n",
         {{"list.bas", "start tok64 u.prg\n10 PRINT\"A" + nul + spade + "\"\nstop tok64\n"},
          {"u.prg", chars(basicprogram(0x0801, {{10, {0x99, 0x22, 0x41, 0xC1, 0x22}},
                                                {63999, bytes(errors.begin(), errors.end())}}))}}},
        // The line is too long for any program, but no piece of it holds
        // a character cut in two: no message about one.
        {"unicode: a long line is split between characters",
         {{"list.bas", "start tok64 l.prg\n10 REM" + repeated(spade, 1200) + "\n20 END\nstop tok64\n"}},
         {"-o", "-2", "--notation=unicode", "list.bas"},
         1,
         "",
         processing
             + "Tokenizing: l.prg\n* Tokenized line too long at line 10\n"
               "* Line longer than 3308 characters, split at line 10\n",
         {{"list.bas", "start tok64 l.prg\n10 REM" + repeated(spade, 1200) + "\n20 END\nstop tok64\n"},
          {"l.prg", chars(basicprogram(0x0801, {{10, joined({0x8F}, bytes(252, 0xC1))},
                                                {0, bytes(100, 0xC1)},
                                                {20, {0x80}},
                                                {63999, bytes(errors.begin(), errors.end())}}))}}},
    };
    return cases;
}

// These cases use only single-letter options and the tok64 notation, so they need no long options
// and run in both flavours.
TEST(ListingLines, OutputModeWritesWhatTheLinesSay)
{
    for (const runcase& c : writecases()) expectrun(c);
}

TEST(ListingLines, OutputModeWritesWhatTheLinesSayInEachNotation)
{
    // Each of these cases passes --notation=. The skip returns from the test, so the loop below is
    // not reached.
    if (!longoptions) GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const runcase& c : notationcases()) expectrun(c);
}

// Every program of the corpus, listed in each notation, reads back the same
// from its listing with CR line ends, and with CR LF and a byte order mark
// in front of every line, as from the listing as written.
TEST(ListingCorpus, EveryLineEndAndMarkReadsAsTheListingAsWritten)
{
    if (!longoptions) GTEST_SKIP() << "the OS/2 flavour has no long options";
    std::vector<std::string> programs = corpusfiles("prg");
    if (programs.empty()) GTEST_SKIP() << "no corpus";
    for (const char* notation : {"--notation=tok64", "--notation=petcat", "--notation=unicode"}) {
        SCOPED_TRACE(notation);
        scratchdir dir;
        // Collects the whole corpus in one listing. With -a, programs at other than the recognized
        // start addresses are listed too. The program names have to come last, behind the options.
        std::vector<std::string> args = {"-i", "-a", "--exact", notation, "-d", dir.file("all.txt")};
        args.insert(args.end(), programs.begin(), programs.end());
        // Ends the test here, because without a complete listing the variants below would be
        // compared on partial or missing text.
        ASSERT_EQ(0, runmorvane(dir.path, args).status);
        std::string listing = readtext(dir.file("all.txt"));
        std::string cr = listing;
        // One byte for one byte, so every line keeps its number and the messages can be compared
        // as they are.
        std::replace(cr.begin(), cr.end(), '\n', '\r');
        // The mark for the first line; the loop below puts one behind each line end, for the line
        // that follows.
        std::string marked = bom;
        // "10 A" and its LF become "10 A", CR, LF and a mark. A listing that ends in LF therefore
        // ends in a mark alone, which must not count as another line.
        for (char c : listing) marked += c == '\n' ? "\r\n" + bom : std::string(1, c);
        // What the listing as written gives, kept outside the loop for the two variants after it
        // to be compared with.
        std::map<std::string, std::string> asread;
        runresult first;
        // The listing as written has to come first, since the others are measured against its
        // result. Pointers are used so that the loop can tell it by its address.
        for (const std::string* variant : {&listing, &cr, &marked}) {
            // A new directory for each variant, so that a program left by the run before cannot
            // stand in for one that this run failed to write.
            scratchdir made;
            writetext(made.file("all.txt"), *variant);
            // The listing has the same name in each directory and --quiet leaves out the progress
            // lines, so the messages of the variants can be compared word for word.
            runresult back = runmorvane(made.path, {"-o", "--quiet", notation, "all.txt"});
            // Keyed by file name, because a directory is read in no particular order.
            std::map<std::string, std::string> files;
            for (const auto& entry : std::filesystem::directory_iterator(made.path))
                if (entry.path().filename() != "all.txt")
                    files[entry.path().filename().string()] = readtext(entry.path().string());
            if (variant == &listing) {
                // Keeps the comparison from passing on nothing: if no run wrote a program, the
                // maps would all be empty and equal. The exit status of this first run is not
                // required to be 0, only to be the same for the others.
                EXPECT_GT(files.size(), 250u);
                asread = files;
                first = back;
                continue;
            }
            // The same messages too: the lines too long for the reader
            // among them, at the same lines.
            EXPECT_EQ(first.status, back.status);
            EXPECT_EQ(first.err, back.err);
            // Compared as a truth value, so that a failure does not print the binary contents of
            // hundreds of programs.
            EXPECT_TRUE(files == asread);
        }
    }
}

}  // namespace
