// Any text behind the first bytes as a listing, tokenized from memory into
// a blank disk image in memory, twice (the second time every name is on the
// disk already); the image's kind, the dialect, the notation and the
// numbering as those bytes choose. Afterwards the image must pass every
// check that writing makes: the BAM and the directory agree, every file's
// chain is whole; and the tests' own reader of images must find no fault in
// it either: no block of a file free, none in two files. A disk that fills
// up refuses the rest of the listing and must pass them just the same.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "diskaudit.h"
#include "fuzzsupport.h"
#include "diskcheck.h"
#include "diskgeometry.h"
#include "diskread.h"
#include "diskwrite.h"

using namespace morvane;

namespace {

constexpr const char* images[diskwritekinds] = {"w.d64", "w.d71", "w.d81"};

std::vector<unsigned char> blanks[diskwritekinds];

// An image of each kind, blank between runs: what a run writes is put back
// from the blank afterwards, which costs far less than a fresh copy of the
// whole image each time.
memoryfile disks[diskwritekinds];
struct span {
    std::uint64_t offset;
    std::size_t count;
};
std::vector<span> written;

bool writetracked(void* context, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    written.push_back({offset, count});
    return writememoryfile(context, offset, bytes, count);
}

void putback(memoryfile& disk, const std::vector<unsigned char>& blank)
{
    disk.data.resize(blank.size());
    for (const span& part : written)
        if (part.offset < blank.size())
            std::copy_n(blank.begin() + static_cast<long>(part.offset),
                        std::min(part.count, blank.size() - static_cast<std::size_t>(part.offset)),
                        disk.data.begin() + static_cast<long>(part.offset));
    written.clear();
}

void requiresound(diskimage* image, const char* what)
{
    char reason[160];
    if (checkdisk(image, reason, sizeof reason)) {
        std::fprintf(stderr, "==fuzz== %s\n", reason);
        require(false, what);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static diskwriter writer;
    static diskreader reader;
    static bytestream listing;
    const choices picks = choose(data, size, diskwriteways);
    const unsigned which = picks.picked[0];
    std::vector<unsigned char>& blank = blanks[which];
    memoryfile& disk = disks[which];
    if (blank.empty()) {
        blank = formatteddisk(images[which]);
        disk.data = blank;
    }
    bindmemory(&disk, false);
    disk.file.write = writetracked;

    diskimage image;
    require(identifydisk(&image, &disk.file, images[which], anymessages) == 0, "a blank image is known");
    // The writer takes an image that has passed its checks, as output mode
    // checks it when it opens it.
    requiresound(&image, "a blank image passes its checks");
    const programsink sink = disksink(&writer, &image);
    const tokenizeoptions options = {static_cast<int>(picks.picked[1]), picks.picked[2] != 0, true,
                                     numberingof(&picks.picked[6]), notationof(&picks.picked[3])};
    for (int pass = 0; pass < 2; ++pass) {
        memoryspan span = {picks.data, picks.size};
        openstream(listing, memoryreader(&span));
        require(tokenizelisting(fuzzspace(), listing, options, sink, anymessages) != outcome::unreadable,
                "a listing in memory is read");
    }
    require(disk.data.size() == blank.size(), "the image keeps its size");
    std::string fault = auditdisk(disk.data);
    if (!fault.empty()) std::fprintf(stderr, "==fuzz== %s\n", fault.c_str());
    require(fault.empty(), "the tests' reader finds the image sound");

    diskimage written;
    bindmemory(&disk, true);
    require(identifydisk(&written, &disk.file, images[which], anymessages) == 0, "the image is still known");
    requiresound(&written, "an image written to passes its checks");
    opendiskreader(&reader, &written);
    listprograms(fuzzspace(), disksource(&reader), {true, false, true, false, 0}, notext, anymessages);
    putback(disk, blank);
    return 0;
}
