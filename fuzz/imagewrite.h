// The input of the imagewrite target, which its seeds are written in too:
//   a byte: its low three bits the image's layout (of disklayouts), bit 3
//     set for --replace;
//   the number of sectors that follow, two bytes, low first;
//   each sector: its place among the image's blocks of 256 bytes (two bytes,
//     low first, taken round the image's size, so that the error bytes are
//     blocks too), then its 256 bytes;
//   the listing, to the end.
// The image is zeros but for the sectors given: a real image comes down to
// its header, BAM, directory and the blocks of its files.
#ifndef MORVANE_FUZZ_IMAGEWRITE_H
#define MORVANE_FUZZ_IMAGEWRITE_H

#include <cstddef>
#include <cstring>
#include <vector>

#include "diskgeometry.h"

constexpr std::size_t imageheadsize = 3;
constexpr std::size_t imagerecordsize = 2 + morvane::sectorsize;
constexpr int imagelayoutmask = 7;
constexpr int imagereplace = 8;

// The image an input lays out; the listing begins at *listing.
inline std::vector<unsigned char> imageofinput(const unsigned char* data, std::size_t size, std::size_t* listing)
{
    const morvane::disklayout& layout = morvane::disklayouts[data[0] & imagelayoutmask];
    std::size_t bytes = static_cast<std::size_t>(layout.size);
    std::vector<unsigned char> image(bytes, 0);
    std::size_t count = data[1] | static_cast<std::size_t>(data[2]) << 8;
    std::size_t at = imageheadsize;
    for (std::size_t i = 0; i < count && at + imagerecordsize <= size; ++i, at += imagerecordsize) {
        std::size_t block = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
        std::size_t offset = block * morvane::sectorsize % bytes;
        std::size_t part = bytes - offset < morvane::sectorsize ? bytes - offset : morvane::sectorsize;
        std::memcpy(image.data() + offset, data + at + 2, part);
    }
    *listing = at;
    return image;
}

#endif
