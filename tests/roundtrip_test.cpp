// Programs through a listing and back: program -> listing (input mode) ->
// program (output mode). Each way a plain listing loses bytes is a row of
// bytes, text and bytes back. Any other program, real or random, is held to
// what the two listings promise: the exact one reads back byte for byte but
// for the losses it reports, and the plain one reads back as the exact one
// does exactly where their lines are the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rooms.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;
#include "support.h"

namespace {

namespace fs = std::filesystem;

// A 0x132D program's file holds the area up to 0x1C01 in front of its first line.
constexpr std::size_t filler132d = 0x1C01 - 0x132D;

bytes times(const bytes& b, int count)
{
    bytes all;
    for (int i = 0; i < count; ++i) all.insert(all.end(), b.begin(), b.end());
    return all;
}

std::string times(const std::string& s, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i) all += s;
    return all;
}

// Text as the bytes of its characters: capitals are the codes of letters
// outside quotes, and of unshifted ones inside.
bytes letters(const std::string& text) { return bytes(text.begin(), text.end()); }

// ---- One line there and back.

struct linecase {
    const char* loss;  // what the plain text loses; "" for nothing
    int lister;        // the dialect the line is listed in
    int reader;        // the dialect its plain text is read back in
    bytes line;
    std::string plain;
    bytes back;  // what the plain text reads back as
    const char* messages;
    std::string exact;  // reads back as the line in the lister's dialect
};

const linecase linecases[] = {
    {"", tfc3, tfc3, lineof(10, {0x99, 0x22, 0xC1, 0x12, 0x12, 0x22, 0x3A, 0x99, 0xFF}),
     "10 PRINT\"A{reverse on*2}\":PRINT{pi}", lineof(10, {0x99, 0x22, 0xC1, 0x12, 0x12, 0x22, 0x3A, 0x99, 0xFF}), "",
     "10 PRINT\"A{reverse on*2}\":PRINT{pi}"},
    // A keyword behind DATA and a colon is one; of the two codes that the
    // name "cm d" has, the one it reads back as keeps it.
    {"", tfc3, tfc3, lineof(10, {0x83, 0x31, 0x3A, 0x99}), "10 DATA1:PRINT", lineof(10, {0x83, 0x31, 0x3A, 0x99}), "",
     "10 DATA1:PRINT"},
    {"", tfc3, tfc3, lineof(10, {0x99, 0x22, 0xB9, 0xAC, 0x22}), "10 PRINT\"{185}{cm d}\"",
     lineof(10, {0x99, 0x22, 0xB9, 0xAC, 0x22}), "", "10 PRINT\"{185}{cm d}\""},
    {"blanks at the start of the body", tfc3, tfc3, lineof(10, {0x20, 0x20, 0x99}), "10   PRINT", lineof(10, {0x99}),
     "", "10 {032} PRINT"},
    {"a token after REM", tfc3, tfc3, lineof(10, {0x8F, 0x20, 0xC1, 0xC2}), "10 REM ATNPEEK",
     lineof(10, joined({0x8F, 0x20}, letters("ATNPEEK"))), "", "10 REM {193}{194}"},
    {"a token with a circumflex after REM", tfc3, tfc3, lineof(10, {0x8F, 0xAE}), "10 REM^", lineof(10, {0x8F}),
     "* Illegal character in input (nonquoted): ^ (94) at line 10\n", "10 REM{174}"},
    {"letters that spell a keyword behind DATA and a colon", tfc3, tfc3,
     lineof(10, joined({0x83, 0x31, 0x3A}, letters("END"))), "10 DATA1:end", lineof(10, {0x83, 0x31, 0x3A, 0x80}), "",
     "10 DATA1:{069}nd"},
    {"tokens that spell a longer keyword", tfc3, tfc3, lineof(10, {0xCB, 0xA4, 0x31, 0x30}), "10 GOTO10",
     lineof(10, {0x89, 0x31, 0x30}), "", "10 {203}TO10"},
    {"tokens that spell a longer keyword", tfc3, tfc3, lineof(10, {0x85, 0x23, 0x31}), "10 INPUT#1",
     lineof(10, {0x84, 0x31}), "", "10 {133}#1"},
    {"letters and a token that spell a keyword", tfc3, tfc3, lineof(10, {0x53, 0xA4, 0x50}), "10 sTOp",
     lineof(10, {0x90}), "", "10 {083}TOp"},
    {"letters that spell a keyword", tfc3, tfc3, lineof(10, letters("PRINT")), "10 print", lineof(10, {0x99}), "",
     "10 {080}r{073}nt"},
    {"letters that spell a keyword", c128basic70, c128basic70, lineof(10, {0x44, 0x4F}), "10 do", lineof(10, {0xEB}),
     "", "10 {068}o"},
    {"a sign that is a keyword", tfc3, tfc3, lineof(10, {0x41, 0x2B, 0x42}), "10 a+b", lineof(10, {0x41, 0xAA, 0x42}),
     "", "10 a{043}b"},
    {"a keyword that begins with an earlier one", graphics52, graphics52, lineof(10, {0xD1}), "10 TOGL",
     lineof(10, {0xA4, 0x47, 0x4C}), "", "10 {209}"},
    {"a keyword that begins with an earlier one", tfc3, tfc3, lineof(10, {0xE4}), "10 ORDER",
     lineof(10, {0xB0, 0x44, 0x45, 0x52}), "", "10 {228}"},
    {"a keyword that is another token in the reader's dialect", tfc3, c128basic70, lineof(10, {0xCD}), "10 AUTO",
     lineof(10, {0xDC}), "", "10 AUTO"},
    {"a keyword that the reader's dialect does not know", tfc3, c64basic, lineof(10, {0xCC}), "10 OFF",
     lineof(10, letters("OFF")), "", "10 OFF"},
    {"letters that spell a keyword of the reader's dialect only", tfc3, c128basic70,
     lineof(10, {0x44, 0x4F, 0xB2, 0x31}), "10 do=1", lineof(10, {0xEB, 0xB2, 0x31}), "", "10 do=1"},
    // A prefix byte without its keyword, or with an empty entry behind it,
    // is its number, never nothing.
    {"", c128basic70, c128basic70, lineof(10, {0xCE, 0x41}), "10 {206}a", lineof(10, {0xCE, 0x41}), "", "10 {206}a"},
    {"", c128basic71, c128basic71, lineof(10, {0xCE, 0x0A}), "10 {206}{ct j}", lineof(10, {0xCE, 0x0A}), "",
     "10 {206}{ct j}"},
    {"", c128basic71, c128basic71, lineof(10, {0xFE, 0x22, 0x41}), "10 {254}\"a", lineof(10, {0xFE, 0x22, 0x41}), "",
     "10 {254}\"a"},
    {"a line number above 63999", tfc3, tfc3, lineof(64000, {0x99}), "64000 PRINT", lineof(64000, {0x99}),
     "* Illegal line number: 64000\n", "64000 PRINT"},
    {"a body grown past the line area", tfc3, tfc3, lineof(10, joined({0x8F}, bytes(83, 0xC2))),
     "10 REM" + times("PEEK", 83), lineof(10, joined({0x8F}, times(letters("PEEK"), 63))),
     "* Tokenized line too long at line 10\n", "10 REM" + times("{194}", 83)},
};

TEST(RoundTripLines, EachLossIsTheRowOfItsBytes)
{
    for (const linecase& c : linecases) {
        SCOPED_TRACE(std::string(c.loss) + ": " + c.plain.substr(0, 40));
        EXPECT_EQ(c.plain, plaintext(c.line, c.lister));
        tokenizedline back = tokenizeline(c.plain, c.reader);
        EXPECT_EQ(c.back, back.line);
        EXPECT_EQ(c.messages, back.messages);
        EXPECT_EQ(*c.loss == '\0', back.line == c.line && back.messages.empty());

        EXPECT_EQ(c.exact, exacttext(c.line, c.lister));
        tokenizedline exact = tokenizeline(c.exact, c.lister);
        EXPECT_EQ(c.line, exact.line);
        unsigned number = c.line[0] | c.line[1] << 8;
        EXPECT_EQ(number > linenumberlast ? c.messages : "", exact.messages);
        // In its own dialect a line is written as plainly as it reads back.
        if (c.reader == c.lister) {
            EXPECT_EQ(c.plain == c.exact, back.line == c.line);
        }
    }
}

// A piece of a line that no listing loses, with the blank behind it that
// keeps it from spelling a keyword with the next. Left out is what the rows
// above lose: signs that are keywords, blanks in front, tokens behind REM or
// DATA, 0xB9 in quotes, C128 prefix bytes without their keyword, and the
// keywords that begin with an earlier one.
bytes carriedpiece(generator& random, int dialect)
{
    for (;;) {
        switch (random.below(3)) {
        case 0: {
            unsigned char b = random.byte();
            bool sign = b == '*' || b == '+' || b == '-' || b == '/' || b == '<' || b == '=' || b == '>';
            bool prefix = isc128(dialect) && (b == 0xCE || b == 0xFE);
            bool shadowed = (dialect == graphics52 && b == 0xD1) || (dialect == tfc3 && b == 0xE4);
            if (sign || prefix || shadowed || b == ' ' || b == '"' || b == 0x8F || b == 0x83) continue;
            return {b, ' '};
        }
        case 1: {
            if (!isc128(dialect)) continue;
            if (random.below(2)) return {0xCE, static_cast<unsigned char>(2 + random.below(8)), ' '};
            int last = dialect == c128basic70 ? c128FElast70 : c128FElast71;
            unsigned char n = static_cast<unsigned char>(2 + random.below(last - 1));
            if (n == 0x20 || n == 0x22) continue;  // the empty entries
            return {0xFE, n, ' '};
        }
        default: {
            bytes quoted = {'"'};
            for (int n = random.below(24); n > 0; --n) {
                unsigned char b = random.below(3) ? random.byte() : quoted.back();  // runs too
                if (b != '"') quoted.push_back(b);
            }
            return joined(quoted, {'"', ' '});
        }
        }
    }
}

// A line of such pieces, which may end in REM or DATA and the characters
// behind it that are written as they stand or as escapes.
bytes carriedline(generator& random, int dialect)
{
    std::size_t size = static_cast<std::size_t>(random.below(251));
    bytes body;
    for (bytes piece = carriedpiece(random, dialect); body.size() + piece.size() <= size;
         piece = carriedpiece(random, dialect))
        body.insert(body.end(), piece.begin(), piece.end());
    if (random.below(3) == 0 && body.size() < size) {
        bool data = random.below(2);
        body.push_back(data ? 0x83 : 0x8F);
        // A colon ends DATA's text, and keywords are read behind it.
        while (body.size() < size) {
            unsigned char c = static_cast<unsigned char>(1 + random.below(0x7F));
            if (c != '"' && !(data && c == ':')) body.push_back(c);
        }
    }
    return lineof(static_cast<unsigned>(random.below(64000)), body);
}

TEST(RoundTripLines, LinesWithoutALossyPieceComeBackWhole)
{
    for (int dialect = c64basic; dialect <= c128basic71; ++dialect) {
        SCOPED_TRACE("dialect " + std::to_string(dialect));
        generator random(20261224 + static_cast<unsigned>(dialect));
        for (int round = 0; round < 1000; ++round) {
            bytes line = carriedline(random, dialect);
            int strict = !isc128(dialect) && random.below(4) == 0;
            std::string plain = plaintext(line, dialect, strict);
            SCOPED_TRACE(hex(line) + "\n" + plain);
            tokenizedline back = tokenizeline(plain, dialect);
            ASSERT_EQ(line, back.line);
            EXPECT_EQ("", back.messages);
            EXPECT_EQ(exacttext(line, dialect, strict), plain);
        }
    }
}

// ---- Whole programs there and back.

// 63999 REM "Invalid BASIC input x.prg, as read back: letters in quotes are
// unshifted, capitals shifted.
const bytes errorline = lineof(63999, joined(joined({0x8F, 0x20, 0x22, 0xC9}, letters("NVALID ")),
                                             joined({0xC2, 0xC1, 0xD3, 0xC9, 0xC3}, letters(" INPUT X.PRG"))));
const std::string errortext = "63999 REM \"Invalid BASIC input x.prg";
// 63999 REM"1 errors in tokenization: the line that closes a program of faulty lines.
bytes summaryline(unsigned long errors)
{
    return lineof(63999, joined({0x8F, 0x22}, letters(std::to_string(errors) + " ERRORS IN TOKENIZATION")));
}

bytes at132d(const bytes& program)
{
    return joined(joined({0x2D, 0x13}, bytes(filler132d, 0xAA)), bytes(program.begin() + 2, program.end()));
}

struct programcase {
    const char* loss;  // what the plain listing loses; "" for nothing
    bytes file;
    int reader;  // the dialect the plain listing is read back in; 0: as it says
    std::vector<std::string> lines;
    bytes back;  // the program the plain listing writes
    // What the exact listing reports; with a report it writes what the plain
    // one does, without one the very program. Null: it reports nothing, and
    // does not hold the program either.
    const char* report;
};

const programcase programcases[] = {
    {"", linkedlines(0x0801, {lineof(10, {0x99, 0x22, 0xC1, 0x22})}), tfc3, {"10 PRINT\"A\""},
     linkedlines(0x0801, {lineof(10, {0x99, 0x22, 0xC1, 0x22})}), ""},
    {"bytes after the end marker", joined(linkedlines(0x0801, {lineof(10, {0x80})}), {0xEA, 0xEA}), tfc3,
     {"10 END"}, linkedlines(0x0801, {lineof(10, {0x80})}), "2 bytes after the end marker"},
    {"a broken chain: the file ends where a link should stand", {0x01, 0x08, 0x07, 0x08, 0x0A, 0x00, 0x80, 0x00},
     tfc3, {"10 END", errortext}, linkedlines(0x0801, {lineof(10, {0x80}), errorline}), "no end marker"},
    {"a broken chain: a link behind its line", {0x01, 0x08, 0x07, 0x08, 0x0A, 0x00, 0x80, 0x00, 0x01, 0x08}, tfc3,
     {"10 END", errortext}, linkedlines(0x0801, {lineof(10, {0x80}), errorline}), "no end marker"},
    {"a broken chain: a link more than 255 bytes ahead", {0x01, 0x08, 0x01, 0x09, 0x0A, 0x00, 0x00}, tfc3,
     {errortext}, linkedlines(0x0801, {errorline}), "no end marker"},
    {"the area in front of a 0x132D program", at132d(linkedlines(0x1C01, {lineof(10, {0x99})})), 0, {"10 PRINT"},
     linkedlines(0x1C01, {lineof(10, {0x99})}), "the 2260 bytes in front of the first line"},
    {"an error-summary line for a line read back with a message", linkedlines(0x0801, {lineof(10, {0x8F, 0xAE})}),
     tfc3, {"10 REM^"}, linkedlines(0x0801, {lineof(10, {0x8F}), summaryline(1)}), ""},
    {"an error-summary line for a line number above 63999", linkedlines(0x0801, {lineof(64000, {0x99})}), tfc3,
     {"64000 PRINT"}, linkedlines(0x0801, {lineof(64000, {0x99}), summaryline(1)}), "1 line numbers above 63999"},
    // 511 characters are the number, its blank and 101 escapes; the rest
    // is a line of its own, without a number.
    {"a listing line longer than 511 characters", linkedlines(0x0801, {lineof(10000, bytes(203, 0x1C))}), tfc3,
     {"10000 " + times("{red}", 203)},
     linkedlines(0x0801, {lineof(10000, bytes(101, 0x1C)), lineof(0, bytes(102, 0x1C))}),
     "1 lines longer than 511 characters"},
    // Its body comes back 252 bytes long: the link that is written points
    // 257 bytes ahead, beyond what a lister follows.
    {"a line read back longer than a link reaches", linkedlines(0x0801, {lineof(10, joined({0x8F, 0x20}, bytes(50, 0x99)))}),
     tfc3, {"10 REM " + times("PRINT", 50)},
     linkedlines(0x0801, {lineof(10, joined({0x8F, 0x20}, times(letters("PRINT"), 50)))}), ""},
    {"a zero inside a line", {0x01, 0x08, 0x09, 0x08, 0x0A, 0x00, 0x99, 0x00, 0x41, 0x00, 0x00, 0x00}, tfc3,
     {"10 PRINT"}, linkedlines(0x0801, {lineof(10, {0x99})}), nullptr},
    {"a line without its terminator", {0x01, 0x08, 0x07, 0x08, 0x0A, 0x00, 0x99, 0x41, 0x00, 0x00}, tfc3,
     {"10 PRINTa"}, linkedlines(0x0801, {lineof(10, {0x99, 0x41})}), nullptr},
    // A link 3 ahead leaves one byte: the low byte of the line number.
    {"a link less than 5 bytes ahead",
     {0x01, 0x08, 0x04, 0x08, 0x1E, 0x0A, 0x08, 0x14, 0x00, 0x99, 0x00, 0x00, 0x00}, tfc3, {"30 ", "20 PRINT"},
     linkedlines(0x0801, {lineof(30, {}), lineof(20, {0x99})}), nullptr},
};

// A listing read back in a directory of its own: the program it writes
// under the given name, and what it printed.
bytes writtenback(const std::string& listing, int forced, const std::string& name, std::string* messages = nullptr)
{
    scratchdir dir;
    writetext(dir.file("listing.txt"), listing);
    std::string printed = readlisting(dir.file("listing.txt"), forced, 0, dir.path);
    if (messages) *messages = printed;
    return readbytes(dir.file(name));
}

// The losses an exact listing reports, or "" when it claims to be exact.
std::string lossof(const std::string& messages)
{
    std::size_t at = messages.find(" is not exact: ");
    if (at == std::string::npos) return "";
    at += 15;
    return messages.substr(at, messages.find('\n', at) - at);
}

std::vector<std::string> sectionlines(const std::string& listing)
{
    std::vector<sectionfound> found = sections(listing);
    if (found.size() == 1) return found[0].lines;
    std::string count = std::to_string(found.size());
    count += " sections";
    return {count};
}

TEST(RoundTripPrograms, EachLossIsTheRowOfItsProgram)
{
    for (const programcase& c : programcases) {
        SCOPED_TRACE(c.loss);
        scratchdir dir;
        writebytes(dir.file("x.prg"), c.file);
        listed plain = listfile(dir.file("x.prg"), false, 0);
        EXPECT_EQ(c.lines, sectionlines(plain.listing));
        bytes back = writtenback(plain.listing, c.reader, "x.prg");
        EXPECT_EQ(c.back, back);
        EXPECT_EQ(*c.loss == '\0', back == c.file);
        if (!c.report) continue;
        listed exact = listfile(dir.file("x.prg"), false, 1);
        EXPECT_EQ(c.report, lossof(exact.messages));
        EXPECT_EQ(*c.report ? c.back : c.file, writtenback(exact.listing, 0, "x.prg"));
    }
}

// What one program showed when held to the promises of its listings.
struct promises {
    bool listed = false;
    std::map<std::string, unsigned long> losses;  // the exact listing's, with their numbers
    bytes exactback;
    bool plainisexact = false;  // the plain listing's lines are the exact one's
    bytes plainback;
};

unsigned long count(const std::map<std::string, unsigned long>& losses, const std::string& what)
{
    auto at = losses.find(what);
    return at == losses.end() ? 0 : at->second;
}

// The dialect that a plain listing of the program must be read back in to be
// read as it was written: a program at 0x0801 has no address line to say it.
int listerdialect(const bytes& program)
{
    return program.size() >= 2 && program[0] == 0x01 && program[1] == 0x08 ? tfc3 : 0;
}

// Lists the program both ways and reads both listings back. The exact one
// must come back byte for byte but for the losses it names; short of a line
// read in pieces, what it writes is a whole program that lists as the
// original did, with a summary line for line numbers above 63999. The plain
// one comes back as the exact one exactly where its lines are the same.
promises checkpromises(const std::string& path, int convertall = 0)
{
    promises seen;
    std::string name = basename(path);
    bytes original = readbytes(path);
    listed exact = listfile(path, false, 1, convertall);
    listed plain = listfile(path, false, 0, convertall);
    if (exact.listing.empty()) {  // an address it does not take
        EXPECT_EQ("", plain.listing);
        return seen;
    }
    seen.listed = true;
    std::string printed;
    seen.exactback = writtenback(exact.listing, 0, name, &printed);
    const bytes& exactback = seen.exactback;
    std::string lost = lossof(exact.messages);
    std::map<std::string, unsigned long>& losses = seen.losses;
    for (std::size_t from = 0; from < lost.size();) {
        std::size_t to = std::min(lost.find(", ", from), lost.size());
        std::string part = lost.substr(from, to - from);
        std::size_t words = part.find_first_not_of("0123456789 ");
        // A loss without a number in front counts once.
        losses[part.substr(words)] = words ? std::strtoul(part.c_str(), nullptr, 10) : 1;
        from = to + 2;
    }
    const std::set<std::string> known = {"bytes after the end marker", "the 2260 bytes in front of the first line",
                                         "no end marker", "line numbers above 63999",
                                         "lines longer than 511 characters"};
    for (const auto& [what, count] : losses) EXPECT_EQ(1u, known.count(what)) << what;

    if (losses.empty()) {
        EXPECT_EQ(original, exactback);
    }
    if (losses.size() == 1 && losses.count("bytes after the end marker")) {
        std::size_t kept = original.size() - count(losses, "bytes after the end marker");
        EXPECT_EQ(bytes(original.begin(), original.begin() + static_cast<long>(kept)), exactback);
    }
    if (losses.size() == 1 && losses.count("the 2260 bytes in front of the first line")) {
        EXPECT_EQ(joined({0x01, 0x1C}, bytes(original.begin() + 2 + static_cast<long>(filler132d), original.end())),
                  exactback);
    }
    if (!losses.count("lines longer than 511 characters")) {
        std::vector<std::string> expected = sectionlines(exact.listing);
        scratchdir again;
        writebytes(again.file(name), exactback);
        listed relisted = listfile(again.file(name), false, 1, convertall);
        std::vector<std::string> lines = sectionlines(relisted.listing);
        std::string report = lossof(relisted.messages);
        EXPECT_TRUE(report.empty() || report.find(" line numbers above 63999") != std::string::npos) << report;
        if (losses.count("no end marker")) {
            // The error line names the program as it stands, which need not
            // be listing text: only the lines before it are the program's.
            expected.pop_back();
            if (lines.size() > expected.size()) lines.resize(expected.size());
        } else {
            if (unsigned long numbers = count(losses, "line numbers above 63999"))
                expected.push_back("63999 REM\"" + std::to_string(numbers) + " errors in tokenization");
            // Nothing in it is read with a message but those line numbers.
            for (std::size_t at = 0; at < printed.size(); at = printed.find('\n', at) + 1) {
                std::string line = printed.substr(at, printed.find('\n', at) - at);
                EXPECT_TRUE(line.rfind("Tokenizing: ", 0) == 0 || line.rfind("* Illegal line number: ", 0) == 0
                            || line.rfind("* Unrecognized start address of BASIC: ", 0) == 0)
                    << line;
            }
        }
        EXPECT_EQ(expected, lines);
    }

    seen.plainback = writtenback(plain.listing, listerdialect(original), name);
    seen.plainisexact = sectionlines(plain.listing) == sectionlines(exact.listing);
    EXPECT_EQ(seen.plainisexact, seen.plainback == exactback);
    return seen;
}

// A program no one would write, and what went into it.
struct anyprogram {
    int address;
    int first;  // the address of its first line
    std::vector<bytes> lines;
    bytes file;
    unsigned long trailing = 0;  // bytes added behind the end marker
    bool broken = false;         // the file cut short, or a link spoiled
};

// Lines of any bytes at every load address, an unknown one among them, with
// their files cut, extended or with a link spoiled; never a line that its
// own link cuts short.
anyprogram anyprogramof(generator& random)
{
    static const int addresses[] = {0x0401, 0x0801, 0x132D, 0x1C01, 0x4001, 0x1001};
    anyprogram p;
    p.address = addresses[random.below(static_cast<int>(std::size(addresses)))];
    p.first = p.address == 0x132D ? 0x1C01 : p.address;
    p.lines.resize(static_cast<std::size_t>(random.below(6)));
    for (bytes& line : p.lines) {
        line = lineof(anynumber(random), anybody(random));
    }
    p.file = linkedlines(p.first, p.lines);
    std::size_t links = 2;  // where the first link lies in the file
    if (p.address == 0x132D) {
        p.file = at132d(p.file);
        links += filler132d;
    }
    switch (random.below(8)) {
    case 0:
        p.trailing = static_cast<unsigned long>(1 + random.below(4));
        for (unsigned long n = 0; n < p.trailing; ++n) p.file.push_back(random.byte());
        break;
    case 1:
        p.file.resize(p.file.size() - 1 - static_cast<std::size_t>(random.below(std::min(6, static_cast<int>(p.file.size()) - 2))));
        p.broken = true;
        break;
    case 2: {
        // A link that does not point ahead, or one that points too far.
        std::size_t spoiled = static_cast<std::size_t>(random.below(static_cast<int>(p.lines.size()) + 1));
        std::size_t at = links;
        for (std::size_t i = 0; i < spoiled; ++i) at += 2 + p.lines[i].size();
        int own = p.first + static_cast<int>(at - links);
        int link = random.below(2) ? own - random.below(3) : own + 256 + random.below(64);
        p.file[at] = static_cast<unsigned char>(link & 0xFF);
        p.file[at + 1] = static_cast<unsigned char>(link >> 8 & 0xFF);
        p.broken = true;
        break;
    }
    default: break;
    }
    return p;
}

TEST(RoundTripPrograms, AnyProgramKeepsWhatItsListingsPromise)
{
    generator random(20261223);
    int exact = 0;
    int plainlost = 0;
    for (int round = 0; round < 400; ++round) {
        anyprogram p = anyprogramof(random);
        SCOPED_TRACE(hex(p.file));
        scratchdir dir;
        writebytes(dir.file("x.prg"), p.file);
        promises seen = checkpromises(dir.file("x.prg"), p.address == 0x1001);
        ASSERT_TRUE(seen.listed);
        exact += seen.losses.empty();
        plainlost += !seen.plainisexact;
        // The losses reported are those that went into the program.
        EXPECT_EQ(p.broken, count(seen.losses, "no end marker") == 1);
        EXPECT_EQ(p.trailing, count(seen.losses, "bytes after the end marker"));
        EXPECT_EQ(p.address == 0x132D, count(seen.losses, "the 2260 bytes in front of the first line") == 1);
        if (p.broken || count(seen.losses, "lines longer than 511 characters")) continue;
        std::vector<bytes> lines = p.lines;
        unsigned long numbers = 0;
        for (const bytes& line : lines) numbers += (line[0] | line[1] << 8) > 63999;
        EXPECT_EQ(numbers, count(seen.losses, "line numbers above 63999"));
        if (numbers) lines.push_back(summaryline(numbers));
        EXPECT_EQ(linkedlines(p.first, lines), seen.exactback);
    }
    // The programs met listings that lose nothing, and plain text that loses.
    EXPECT_GT(exact, 0);
    EXPECT_GT(plainlost, 0);
}

// ---- The fixtures, as a user runs the program on them.

struct fixture {
    const char* program;
    const char* listing;
    const char* exact;  // the exact listing where its lines are not the plain one's
    const char* option; // to read the plain listing back in the dialect it was written in
    bool lossless;      // the plain listing brings the very file back
    const char* report;
};
const fixture fixtures[] = {
    {"graphics52.prg", "graphics52.txt", nullptr, nullptr, true, ""},
    {"menu.prg", "menu.txt", "menu.exact.txt", "-3", false, ""},
    {"c128.prg", "c128.txt", nullptr, nullptr, true, ""},
    {"circles.prg", "circles.txt", nullptr, nullptr, true, ""},
    {"hires.prg", "hires.txt", nullptr, nullptr, false, "the 2260 bytes in front of the first line"},
};

TEST(Fixtures, ProgramsListAsTheirListingsAndComeBack)
{
    for (const fixture& f : fixtures) {
        SCOPED_TRACE(f.program);
        bytes original = readbytes(datafile(f.program));
        ASSERT_FALSE(original.empty());
        scratchdir dir;
        writebytes(dir.file(f.program), original);
        runresult plain = runmorvane(dir.path, {opt("-i"), f.program});
        EXPECT_EQ(0, plain.status);
        EXPECT_EQ(std::string("Processing: ") + f.program + "\n", plain.err);
        EXPECT_EQ(readtext(datafile(f.listing)), plain.out);

        writetext(dir.file(f.listing), plain.out);
        std::remove(dir.file(f.program).c_str());
        std::vector<std::string> args = {opt("-o"), f.listing};
        if (f.option) args.insert(args.begin() + 1, opt(f.option));
        runresult back = runmorvane(dir.path, args);
        EXPECT_EQ(0, back.status);
        EXPECT_EQ(std::string("Processing: ") + f.listing + "\nTokenizing: " + f.program + "\n", back.err);
        EXPECT_EQ(f.lossless, original == readbytes(dir.file(f.program)));

        listed exact = listfile(datafile(f.program), false, 1);
        if (f.exact) EXPECT_EQ(readtext(datafile(f.exact)), exact.listing);
        else EXPECT_EQ(sectionlines(plain.out), sectionlines(exact.listing));
        EXPECT_EQ(f.report, lossof(exact.messages));
        checkpromises(datafile(f.program));
    }
}


// An archive through its exact listing: each entry's program comes back but
// for its reported losses; the program files and the new archive written
// from that listing hold the same programs, which another reader takes out
// of it too; and when nothing was lost, the new archive lists as the old.
void checkarchive(const std::string& path)
{
    bytes archive = readbytes(path);
    ASSERT_GE(archive.size(), static_cast<std::size_t>(t64headersize));
    listed exact = listfile(path, true, 1);
    scratchdir files;
    scratchdir made;
    writetext(files.file("listing.txt"), exact.listing);
    readlisting(files.file("listing.txt"), 0, 0, files.path);
    readlisting(files.file("listing.txt"), 0, 1, made.path);

    std::map<std::string, int> names;
    unsigned used = getfield(archive.data() + t64used, 2);
    for (unsigned i = 0; i < used && t64slot(i + 1) <= static_cast<long>(archive.size()); ++i) {
        const unsigned char* entry = archive.data() + t64slot(i);
        char name[21];
        entry2program(entry + t64filename, name);
        if (entry[t64entrytype] == 1) ++names[name];
    }
    for (unsigned i = 0; i < used && t64slot(i + 1) <= static_cast<long>(archive.size()); ++i) {
        const unsigned char* entry = archive.data() + t64slot(i);
        char name[21];
        entry2program(entry + t64filename, name);
        if (entry[t64entrytype] != 1 || names[name] != 1 || !exists(files.file(name))) continue;
        SCOPED_TRACE(name);
        // Its messages run from its own progress line to the next one.
        std::size_t from = exact.messages.find(std::string("Converting: ") + name + "\n");
        ASSERT_NE(std::string::npos, from);
        std::string report = lossof(exact.messages.substr(from, exact.messages.find("Converting: ", from + 1) - from));
        if (!report.empty()) continue;
        bytes back = readbytes(files.file(name));
        ASSERT_GE(back.size(), 2u);
        EXPECT_EQ(getfield(entry + t64start, 2), getfield(back.data(), 2));
        // The data of an entry ends where its program's links say, which
        // the archive does not record: what comes back must begin it.
        std::size_t offset = getfield(entry + t64offset, 4);
        ASSERT_LE(offset + back.size() - 2, archive.size());
        EXPECT_EQ(bytes(back.begin() + 2, back.end()),
                  bytes(archive.begin() + static_cast<long>(offset), archive.begin() + static_cast<long>(offset + back.size() - 2)));
    }

    std::vector<sectionfound> listedsections = sections(exact.listing);
    bytes rewritten = readbytes(made.file(archivename));
    ASSERT_GE(rewritten.size(), static_cast<std::size_t>(t64headersize));
    ASSERT_EQ(listedsections.size(), getfield(rewritten.data() + t64used, 2));
    std::vector<bytes> programs;
    for (std::size_t i = 0; i < listedsections.size(); ++i) {
        const std::string& start = listedsections[i].start;
        std::string name = start.substr(start.find(' ', 6) + 1);
        SCOPED_TRACE(name);
        bytes program = readbytes(files.file(name));
        ASSERT_GE(program.size(), 2u);
        programs.push_back(program);
        const unsigned char* entry = rewritten.data() + t64slot(static_cast<unsigned>(i));
        EXPECT_EQ(getfield(program.data(), 2), getfield(entry + t64start, 2));
        std::size_t offset = getfield(entry + t64offset, 4);
        std::size_t size = (getfield(entry + t64end, 2) - getfield(entry + t64start, 2)) & 0xFFFF;
        ASSERT_LE(offset + size, rewritten.size());
        EXPECT_EQ(bytes(program.begin() + 2, program.end()),
                  bytes(rewritten.begin() + static_cast<long>(offset), rewritten.begin() + static_cast<long>(offset + size)));
    }
    if (lossof(exact.messages).empty()) {
        EXPECT_EQ(exact.listing, listfile(made.file(archivename), true, 1).listing);
    }
    if (installed("cbmconvert")) {
        EXPECT_TRUE(samefiles(programs, cbmconverted("-t", made.file(archivename))));
    }
}

// The archive lists as its listing, which writes the very archive again.
TEST(Fixtures, ArchiveListsAsItsListingAndComesBackByteForByte)
{
    bytes original = readbytes(datafile("games.t64"));
    ASSERT_FALSE(original.empty());
    scratchdir dir;
    writebytes(dir.file("games.t64"), original);
    runresult listing = runmorvane(dir.path, {opt("-i"), opt("-t"), "games.t64"});
    EXPECT_EQ(0, listing.status);
    EXPECT_EQ("Processing: games.t64\nConverting: LOADER.prg\nConverting: HISCORE.prg\nConverting: CLOCK.prg\n",
              listing.err);
    EXPECT_EQ(readtext(datafile("games.txt")), listing.out);

    scratchdir made;
    writetext(made.file("games.txt"), listing.out);
    runresult back = runmorvane(made.path, {opt("-o"), opt("-t"), "games.txt"});
    EXPECT_EQ(0, back.status);
    EXPECT_EQ(original, readbytes(made.file(archivename)));
    checkarchive(datafile("games.t64"));
}

// ---- The corpus of real programs.

TEST(CorpusRoundTrip, EveryProgramKeepsWhatItsListingsPromise)
{
    std::vector<std::string> programs = corpusfiles("prg");
    if (programs.empty()) GTEST_SKIP() << "no corpus";
    for (const std::string& path : programs) {
        std::string name = basename(path);
        SCOPED_TRACE(name);
        promises seen = checkpromises(path);
        if (!seen.listed) continue;
        // Once through, a program is in the form the reader writes: it comes
        // back as it is, unless a line came back longer than a link reaches,
        // where its listing breaks off.
        scratchdir dir;
        writebytes(dir.file(name), seen.plainback);
        listed again = listfile(dir.file(name), false, 0);
        bytes twice = writtenback(again.listing, listerdialect(seen.plainback), name);
        EXPECT_TRUE(twice == seen.plainback || again.listing.find("\n63999 REM \"Invalid BASIC input ") != std::string::npos);
    }
}

TEST(CorpusRoundTrip, EveryArchiveKeepsWhatItsListingPromises)
{
    std::vector<std::string> archives = corpusfiles("t64");
    if (archives.empty()) GTEST_SKIP() << "no corpus";
    for (const std::string& path : archives) {
        SCOPED_TRACE(basename(path));
        checkarchive(path);
    }
}

}  // namespace

namespace {

// Every byte value, inside quotes and outside, in every dialect: its plain
// text reads back as that byte, but for the signs and words that the
// tokenizer takes for keywords (which only an exact listing escapes). A
// character never comes back as another one.
TEST(RoundTripLines, EveryByteComesBackAsItself)
{
    auto keywordlike = [](int dialect, int b) {
        const bool sign = b == '*' || b == '+' || b == '-' || b == '/' || b == '<' || b == '=' || b == '>';
        const bool shadowed = (dialect == graphics52 && b == 0xD1) || (dialect == tfc3 && b == 0xE4);
        return sign || shadowed || b == ' ' || b == 0x8F;
    };
    for (int dialect = c64basic; dialect <= c128basic71; ++dialect) {
        for (int b = 1; b < 256; ++b) {
            SCOPED_TRACE("dialect " + std::to_string(dialect) + ", byte " + std::to_string(b));
            auto b8 = static_cast<unsigned char>(b);
            std::vector<bytes> lines;
            if (b != '"') lines.push_back(lineof(10, {0x99, 0x22, b8, b8, 0x22, 0x3A, 0x99, 0x22, b8, 0x22}));
            if (!keywordlike(dialect, b)) lines.push_back(lineof(10, {b8, 0x3A, 0x99}));
            for (const bytes& line : lines) {
                std::string plain = plaintext(line, dialect);
                tokenizedline back = tokenizeline(plain, dialect);
                EXPECT_EQ(hex(line), hex(back.line)) << plain;
                EXPECT_EQ("", back.messages) << plain;
            }
            bytes outside = lineof(10, {b8, 0x3A, 0x99});
            int lost = 0;
            std::string exact = exacttext(outside, dialect, 0, &lost);
            EXPECT_EQ(0, lost);
            EXPECT_EQ(hex(outside), hex(tokenizeline(exact, dialect).line)) << exact;
        }
    }
}

}  // namespace
