// Any bytes as a disk image: the first byte picks one of the eight sizes
// and whether the listing is exact, the rest lie over the image from its
// header sector on (the directory track, where every walk begins), round
// to the image's start past its end, over a blank formatted disk. Every PRG
// file is listed, and the checks that writing makes run on the image too.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "morvane.h"

namespace {

// Blank disks made by the program itself, once: the 35-track D64 stands
// under both D64 sizes of 40 tracks, error bytes all "no error".
std::vector<unsigned char> blanks[disklayoutcount];

std::vector<unsigned char> blank(const char* name, long size)
{
    std::string path = scratch() + "/blank-" + name;
    diskimage image;
    opendisk(&image, path.c_str());
    closedisk(&image);
    std::vector<unsigned char> data(static_cast<std::size_t>(size), 0);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::size_t got = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    std::remove(path.c_str());
    std::size_t sectors = static_cast<std::size_t>(size % 257 == 0 ? size / 257 : size / 256);
    for (std::size_t i = sectors * 256; i < data.size(); ++i) data[i] = 1;
    require(got > 0, "a blank image is made");
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::FILE* listing = std::fopen("/dev/null", "w");
    if (size < 1) return 0;
    int which = data[0] % disklayoutcount;
    const disklayout& kind = disklayouts[which];
    std::vector<unsigned char>& image = blanks[which];
    if (image.empty()) image = blank(kind.name, kind.size);
    // The input lies over the blank only for this run.
    auto overlay = [&](const std::uint8_t* bytes) {
        for (std::size_t i = 1; i < size; ++i)
            image[static_cast<std::size_t>((kind.header + static_cast<long>(i) - 1) % kind.size)] = bytes[i];
    };
    std::vector<unsigned char> saved(size);
    for (std::size_t i = 1; i < size; ++i)
        saved[i] = image[static_cast<std::size_t>((kind.header + static_cast<long>(i) - 1) % kind.size)];
    overlay(data);

    std::FILE* file = fmemopen(image.data(), image.size(), "rb");
    require(file != nullptr, "the image opens");
    diskimage disk;
    require(identifydisk(&disk, file, kind.name) == 0, "an image of a known size is known");
    require(disk.drive == (kind.header == d81header ? drive1581 : kind.size > 300000 ? drive1571 : drive1541),
            "the kind follows from the size");
    listdisk(&disk, listing, 1, 0, data[0] / disklayoutcount % 2);
    char reason[160];
    reason[0] = '\0';
    if (checkdisk(&disk, reason, sizeof reason)) require(reason[0] != '\0', "a refusal gives its reason");
    std::fclose(file);
    overlay(saved.data());
    return 0;
}
