// Any bytes as a disk image: the first byte picks one of the eight sizes,
// whether the listing is exact and its dialect, the rest lie over the image
// from its header sector on (the directory track, where every walk begins),
// round to the image's start past its end, over a blank formatted disk. Every PRG
// file is listed from memory, and the checks that writing makes run on the
// image too; none of it writes into the image.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzzsupport.h"
#include "diskcheck.h"
#include "diskgeometry.h"
#include "diskread.h"

using namespace morvane;

namespace {

// Blank disks made by the core itself, once: the 35-track D64 stands under
// both D64 sizes of 40 tracks, error bytes all "no error".
memoryfile blanks[disklayoutcount];

void makeblank(memoryfile* blank, const disklayout& kind)
{
    blank->data = formatteddisk(imagename(kind));
    std::size_t sectors = static_cast<std::size_t>(kind.errorbytes ? kind.size / (sectorsize + 1) : kind.size / sectorsize);
    blank->data.resize(static_cast<std::size_t>(kind.size), 0);
    for (std::size_t i = sectors * sectorsize; i < blank->data.size(); ++i) blank->data[i] = 1;
    bindmemory(blank, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static diskreader reader;
    const choices picks = choose(data, size, disk2txtways);
    const disklayout& kind = disklayouts[picks.picked[0]];
    const bool exact = picks.picked[1] != 0;
    const int dialect = listdialectof(picks.picked[2]);
    memoryfile& blank = blanks[picks.picked[0]];
    if (blank.data.empty()) makeblank(&blank, kind);
    std::vector<unsigned char>& image = blank.data;
    // The input lies over the blank only for this run, in two pieces at
    // most: from the header sector to the image's end, and on from its start.
    const auto header = static_cast<std::size_t>(headersector(kind));
    const std::size_t count = std::min(picks.size, image.size());
    const std::size_t first = std::min(count, image.size() - header);
    static std::vector<unsigned char> saved;
    saved.assign(image.begin() + static_cast<long>(header), image.begin() + static_cast<long>(header + first));
    saved.insert(saved.end(), image.begin(), image.begin() + static_cast<long>(count - first));
    std::copy_n(picks.data, first, image.data() + header);
    std::copy_n(picks.data + first, count - first, image.data());

    diskimage disk;
    require(identifydisk(&disk, &blank.file, imagename(kind), anymessages) == 0, "an image of a known size is known");
    require(disk.drive == kind.drive && disk.tracks == kind.tracks && (disk.errorbytes != 0) == kind.errorbytes,
            "the kind follows from the size");
    opendiskreader(&reader, &disk);
    listprograms(fuzzspace(), disksource(&reader), {true, false, exact, false, dialect}, notext, anymessages);
    char reason[160];
    reason[0] = '\0';
    if (checkdisk(&disk, reason, sizeof reason)) require(reason[0] != '\0', "a refusal gives its reason");

    std::copy_n(saved.data(), first, image.data() + header);
    std::copy_n(saved.data() + first, count - first, image.data());
    return 0;
}
