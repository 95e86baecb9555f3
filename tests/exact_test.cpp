// Exact listings: every byte that plain text would not bring back is escaped,
// so that output mode reads the listing back to the very program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>

#include "rooms.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;
#include "support.h"

namespace {

// Any line in every dialect, plain and strict: the exact text reads back as
// the line without a message but for a line number above 63999, and it is
// the plain text exactly where the plain text reads back too.
TEST(Detokenizeexact, ReadsBackAndIsThePlainTextWhereThatReadsBack)
{
    for (int dialect = c64basic; dialect <= c128basic71; ++dialect) {
        SCOPED_TRACE("dialect " + std::to_string(dialect));
        generator random(20261222 + static_cast<unsigned>(dialect));
        int plain = 0;
        int escaped = 0;
        for (int round = 0; round < 2000; ++round) {
            unsigned number = anynumber(random);
            bytes line = lineof(number, anybody(random));
            int strict = !isc128(dialect) && random.below(4) == 0;
            SCOPED_TRACE(hex(line));
            int result = -1;
            std::string text = exacttext(line, dialect, strict, &result);
            bool numberlost = number > linenumberlast;
            EXPECT_EQ(numberlost ? 1 : 0, result);
            tokenizedline back = tokenizeline(text, dialect);
            ASSERT_EQ(line, back.line) << text;
            EXPECT_EQ(numberlost ? "* Illegal line number: " + std::to_string(number) + "\n" : "", back.messages);
            std::string plaintext = ::plaintext(line, dialect, strict);
            EXPECT_EQ(tokenizeline(plaintext, dialect).line == line, plaintext == text) << plaintext;
            ++(plaintext == text ? plain : escaped);
        }
        // The lines met both: texts that read back and texts that do not.
        EXPECT_GT(plain, 0);
        EXPECT_GT(escaped, 0);
    }
}

// Every byte value in every place where plain text may lose it.
TEST(Detokenizeexact, EveryByteInEveryPlaceReadsBack)
{
    const bytes places[] = {{}, {0x22}, {0x8F}, {0x83, 0x31, 0x3A}, {0x20}, {0xCE}, {0xFE}, {0xCB}, {0x22, 0x41}};
    for (int dialect = c64basic; dialect <= c128basic71; ++dialect) {
        for (const bytes& place : places) {
            for (int b = 1; b < 256; ++b) {
                bytes line = {0x39, 0x30};
                line.insert(line.end(), place.begin(), place.end());
                line.push_back(static_cast<unsigned char>(b));
                line.push_back(static_cast<unsigned char>(b));
                line.resize(tokenizedmax, 0);
                char text[linetextmax];
                ASSERT_EQ(0, detokenizeexact(line.data(), text, dialect, 0));
                unsigned char back[tokenizedmax];
                int length = 0;
                ASSERT_EQ(0, tokenize(text, back, &length, dialect, nomessages)) << text;
                std::size_t size = place.size() + 5;
                ASSERT_EQ(static_cast<int>(size), length) << text;
                ASSERT_EQ(0, std::memcmp(line.data(), back, size)) << text;
            }
        }
    }
}

TEST(Detokenizeexact, ReportsLineNumbersAbove63999)
{
    unsigned char line[tokenizedmax] = {0x00, 0xFA, 0x99};
    char text[linetextmax];
    EXPECT_EQ(1, detokenizeexact(line, text, tfc3, 0));
    EXPECT_STREQ("64000 PRINT", text);
}

TEST(MainExact, ListsWithTheAddressLineAndReportsLosses)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    // 10 GO TO 10, then two bytes behind the end marker.
    bytes file = {0x01, 0x08, 0x0A, 0x08, 0x0A, 0x00, 0xCB, 0xA4, 0x31, 0x30, 0x00, 0x00, 0x00, 0xEA, 0xEA};
    writebytes(dir.file("demo.prg"), file);
    runresult plain = runmorvane(dir.path, {"-i", "demo.prg"});
    EXPECT_EQ("\nstart tok64 demo.prg\n10 GOTO10\nstop tok64\n(morvane 1.0)\n", plain.out);
    EXPECT_EQ("Processing: demo.prg\n", plain.err);

    runresult exact = runmorvane(dir.path, {"-i", "--exact", "-d", "list.txt", "demo.prg"});
    EXPECT_EQ(0, exact.status);
    EXPECT_EQ("Processing: demo.prg\n* Listing of demo.prg is not exact: 2 bytes after the end marker\n",
              exact.err);
    EXPECT_EQ("\nstart morvane 2049\nstart tok64 demo.prg\n10 {203}TO10\nstop tok64\n(morvane 1.0)\n",
              readtext(dir.file("list.txt")));

    std::remove(dir.file("demo.prg").c_str());
    runresult back = runmorvane(dir.path, {"-o", "list.txt"});
    EXPECT_EQ(0, back.status);
    EXPECT_EQ(bytes(file.begin(), file.end() - 2), readbytes(dir.file("demo.prg")));
}

// A program file of a known size is not read behind its end marker: here
// the bytes there cannot be read at all, and are counted all the same.
long readprogramonly(void* context, std::uint64_t offset, unsigned char* into, std::size_t count)
{
    const bytes& file = *static_cast<const bytes*>(context);
    if (offset >= file.size()) return -1;
    std::size_t part = std::min<std::size_t>(count, file.size() - static_cast<std::size_t>(offset));
    std::memcpy(into, file.data() + offset, part);
    return static_cast<long>(part);
}

void appendto(void* context, const message& said) { *static_cast<std::string*>(context) += said.text; }
bool droptext(void*, const char*, std::size_t) { return true; }

TEST(ListExact, CountsAKnownTailWithoutReadingIt)
{
    bytes program = basicprogram(0x0801, {{10, {0x80}}});
    static bytestream stream;
    openstream(stream, {readprogramonly, &program});
    static programfile source;
    std::string messages;
    listprograms(testspace(), programfilesource(&source, &stream, "x.prg", static_cast<std::int64_t>(program.size()) + 1000),
                 {false, false, true, false, 0}, {droptext, nullptr}, {appendto, &messages});
    EXPECT_EQ("* Listing of x.prg is not exact: 1000 bytes after the end marker\n", messages);
    EXPECT_FALSE(stream.failed);
}

// A file's tail is counted by its size, a pipe's by reading it: the 512 MB
// behind a program in a sparse file, and the same program through a pipe.
TEST(MainExact, CountsATailByTheFileSizeAndAPipeByReading)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    bytes program = basicprogram(0x0801, {{10, {0x80}}});
    constexpr off_t size = 512L * 1024 * 1024;
    writebytes(dir.file("big.prg"), program);
    ASSERT_EQ(0, truncate(dir.file("big.prg").c_str(), size));
    runresult r = runmorvane(dir.path, {"-i", "--exact", "big.prg"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Processing: big.prg\n* Listing of big.prg is not exact: "
                  + std::to_string(size - static_cast<off_t>(program.size())) + " bytes after the end marker\n",
              r.err);

    writebytes(dir.file("tail.prg"), joined(program, {0xEA, 0xEA, 0xEA}));
    runresult piped = runmorvane(dir.path, {"-i", "--exact", "-"}, dir.file("tail.prg"));
    EXPECT_EQ(0, piped.status);
    EXPECT_EQ("Processing: -\n* Listing of stdin.prg is not exact: 3 bytes after the end marker\n", piped.err);
}

}  // namespace
