// The readers and writers of containers as a library user calls them: the
// message sink made on the spot, gone by the time the first message of a
// broken chain or a full archive comes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "builders.h"
#include "grownfile.h"
#include "container.h"
#include "diskgeometry.h"
#include "diskread.h"
#include "stream.h"
#include "morvane/message.h"
#include "t64.h"

using namespace morvane;

namespace {

void collect(void* context, const message& said) { static_cast<std::string*>(context)->append(said.text); }

// Every byte of the source's first program, read to its end as a lister
// would: a chain that breaks is told when the reading comes to it.
bool readfirst(const programsource& source, bytes* read)
{
    program item;
    if (!source.next(source.context, &item)) return false;
    for (int c; (c = getbyte(*item.bytes)) >= 0;) read->push_back(static_cast<unsigned char>(c));
    return true;
}

// A program of two sectors' worth, as BROKEN on a blank 1541 disk whose
// first sector links on to link.
testdisk brokendisk(place link)
{
    testdisk d = blankdisk(drive1541);
    putfile(d, 0, 0x82, "BROKEN", {{17, 0}, {17, 10}}, basicprogram(0x0801, {{10, bytes(300, 0x41)}}));
    d.at(17, 0)[0] = static_cast<unsigned char>(link.track);
    d.at(17, 0)[1] = static_cast<unsigned char>(link.sector);
    return d;
}

struct keptcase {
    const char* what;
    // Opens the container with a sink made in the call, then makes it say
    // something, into said.
    std::function<void(std::string& said)> run;
    const char* said;
};

const keptcase keptcases[] = {
    {"an image whose file leaves the disk",
     [](std::string& said) {
         grownfile m = {brokendisk({41, 0}).data};
         blockfile file = bindgrown(m);
         diskimage image;
         ASSERT_EQ(0, identifydisk(&image, &file, "x.d64", messagesink{collect, &said}));
         static diskreader reader;
         opendiskreader(&reader, &image);
         bytes read;
         ASSERT_TRUE(readfirst(disksource(&reader), &read));
         // The first sector's data, less the load address in front.
         EXPECT_EQ(252u, read.size());
     },
     "* Sector chain of BROKEN.prg leaves the disk at track 41 sector 0\n"},
    {"an image whose directory runs into itself",
     [](std::string& said) {
         testdisk d = brokendisk({17, 10});
         d.at(18, 1)[0] = 18;
         d.at(18, 1)[1] = 1;
         grownfile m = {d.data};
         blockfile file = bindgrown(m);
         diskimage image;
         ASSERT_EQ(0, identifydisk(&image, &file, "x.d64", messagesink{collect, &said}));
         static diskreader reader;
         opendiskreader(&reader, &image);
     },
     "* Directory of x.d64 runs into itself at track 18 sector 1\n"},
    {"an archive to append to that is full",
     [](std::string& said) {
         bytes demo = basicprogram(0x0801, {{10, {0x99}}}, false);
         grownfile m = {tape("C64S tape file", 1, 1, {tapeslot(1, 0x0801, 0x0809, 96, "DEMO")}, demo)};
         blockfile file = bindgrown(m);
         t64writer archive;
         ASSERT_TRUE(opent64writer(&archive, &file, messagesink{collect, &said}));
         const programsink sink = t64sink(&archive);
         EXPECT_EQ(outcome::failed, sink.begin(sink.context, "MORE.prg", 0x0801));
     },
     "T64 archive full: morvane.t64\n"},
    {"an archive whose header counts no entry",
     [](std::string& said) {
         bytes demo = basicprogram(0x0801, {{10, {0x99}}}, false);
         bytes file = tape("C64S tape file", 1, 0, {tapeslot(1, 0x0801, 0x0809, 96, "DEMO")}, demo);
         memoryspan span = {file.data(), file.size()};
         static bytestream stream;
         openstream(stream, memoryreader(&span));
         t64reader archive;
         ASSERT_TRUE(opent64(&archive, &stream, "x.t64", messagesink{collect, &said}));
         bytes read;
         ASSERT_TRUE(readfirst(t64source(&archive), &read));
         EXPECT_EQ(demo, read);
     },
     "* T64 archive header counts 0 entries, its first slot holds one: x.t64\n"},
};

TEST(KeptSinks, AMessageLaterReachesTheSinkMadeInTheCall)
{
    for (const keptcase& c : keptcases) {
        SCOPED_TRACE(c.what);
        std::string said;
        c.run(said);
        EXPECT_EQ(c.said, said);
    }
}

}  // namespace
