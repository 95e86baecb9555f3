// The rooms' functions that once trusted their arguments: a span that is
// empty, a buffer of no size, a code out of range gives nothing and reads
// and writes nothing beyond what it was given (the sanitizer build holds
// them to it).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "convert.h"
#include "lister.h"
#include "notation.h"
#include "petcatreader.h"
#include "programfile.h"
#include "stream.h"
#include "tables.h"

using namespace morvane;
#include "support.h"

namespace {

// The context is the std::string that gathers the listing, so a refused listing leaves it empty.
bool collect(void* context, const char* text, std::size_t size)
{
    static_cast<std::string*>(context)->append(text, size);
    return true;
}

}  // namespace

TEST(Guards, Utf8DecodeOfNothingIsNothing)
{
    const unsigned char byte = 'A';
    std::uint32_t character = 0;
    EXPECT_EQ(0, utf8decode(&byte, &byte, &character));
    // The end lies one byte before the start here, so a length taken as end minus start would be
    // -1, not 0.
    EXPECT_EQ(0, utf8decode(&byte + 1, &byte, &character));
    EXPECT_EQ(0, utf8decode(nullptr, nullptr, &character));
    EXPECT_EQ(1, utf8decode(&byte, &byte + 1, &character));
    EXPECT_EQ(static_cast<std::uint32_t>('A'), character);
}

TEST(Guards, PetcatHeaderWithoutRoomTakesNoName)
{
    char name[4] = {'x', 'x', 'x', 'x'};
    int address = -1;
    EXPECT_FALSE(petcatheader(";hello.prg ==0801==", name, 0, &address));
    EXPECT_FALSE(petcatheader(";hello.prg ==0801==", name, -5, &address));
    EXPECT_FALSE(petcatheader(nullptr, name, sizeof name, &address));
    // The four x's have no terminator, hence memcmp; they and the -1 show that the refused calls
    // wrote neither result.
    EXPECT_EQ(0, std::memcmp(name, "xxxx", 4));
    EXPECT_EQ(-1, address);
    // Four bytes hold three letters and the terminator, so the name is cut to "hel", yet the
    // address behind the full name is still read.
    EXPECT_TRUE(petcatheader(";hello.prg ==0801==", name, sizeof name, &address));
    EXPECT_STREQ("hel", name);
    EXPECT_EQ(0x0801, address);
}

TEST(Guards, PetcatKeywordOfNothingIsNone)
{
    const unsigned char text[] = "print";
    unsigned char token[2];
    int tokensize = 0;
    EXPECT_EQ(0, petcatkeyword(text, text + 5, nullptr, token, &tokensize));
    EXPECT_EQ(0, petcatkeyword(text, text, nullptr, token, &tokensize));
    EXPECT_EQ(0, tokensize);
}

TEST(Guards, ListProgramRefusesOptionsOutOfRange)
{
    const unsigned char bytes[] = {0x01, 0x08, 0x07, 0x08, 0x0a, 0x00, 0x99, 0x00, 0x00, 0x00};
    struct badoptions {
        const char* what;
        listoptions options;
    };
    // Each row puts a single field out of range, so no other field can be the cause of the
    // refusal.
    const badoptions cases[] = {
        {"character set", {false, false, false, true, 0, 0, {unicodenotation, 9, false}}},
        {"negative character set", {false, false, false, true, 0, 0, {unicodenotation, -1, false}}},
        {"notation", {false, false, false, true, 0, 0, {7, graphicsset, false}}},
        {"dialect", {false, false, false, true, dialectlast + 1, 0, tok64}},
        {"labels", {false, false, false, true, 0, 3, tok64}},
    };
    auto stream = std::make_unique<bytestream>();
    auto file = std::make_unique<programfile>();
    for (const badoptions& c : cases) {
        SCOPED_TRACE(c.what);
        memoryspan span = {bytes, sizeof bytes};
        openstream(*stream, memoryreader(&span));
        std::string listing;
        EXPECT_EQ(0u, listprograms(testspace(), programfilesource(file.get(), stream.get(), "x.prg"), c.options,
                                   {collect, &listing}, nomessages));
        EXPECT_EQ("", listing);
    }
}

TEST(Guards, DetokenizeOfALineWithoutItsEndStopsAtItsSize)
{
    // Allocated at exactly tokenizedmax bytes, so that the sanitizer build catches a read one byte
    // past the line.
    auto line = std::make_unique<unsigned char[]>(tokenizedmax);
    std::memset(line.get(), 0x41, tokenizedmax);
    line[0] = 0x01;
    line[1] = 0x00;
    char text[linetextmax];
    detokenize(line.get(), text, c64basic, 0);
    EXPECT_LT(std::strlen(text), static_cast<std::size_t>(linetextmax));
    // Two number bytes and the last byte, taken as the terminator, leave tokenizedmax - 3 letters.
    // Only the tail is compared, whatever the line number's text before it.
    EXPECT_EQ(std::string(tokenizedmax - 3, 'a'), std::string(text).substr(std::strlen(text) - (tokenizedmax - 3)));
}

TEST(Guards, StreamsTakeEmptyAndMissingReaders)
{
    auto stream = std::make_unique<bytestream>();
    openstream(*stream, {nullptr, nullptr});
    EXPECT_EQ(-1, getbyte(*stream));
    EXPECT_TRUE(stream->failed);
    openstream(*stream, memoryreader(nullptr));
    EXPECT_EQ(-1, getbyte(*stream));
    memoryspan empty = {nullptr, 0};
    // An empty span is a plain end of input: -1 as with the missing reader above, but without the
    // failed mark.
    openstream(*stream, memoryreader(&empty));
    EXPECT_EQ(-1, getbyte(*stream));
    EXPECT_FALSE(stream->failed);
    EXPECT_EQ(0u, getblock(*stream, nullptr, 0));
    skipbytes(*stream, 0);
    // The seek may refuse, or succeed and leave nothing to read; only a byte delivered from beyond
    // the empty span fails the test.
    EXPECT_FALSE(seekstream(*stream, 1 << 20) && getbyte(*stream) != -1);
}
