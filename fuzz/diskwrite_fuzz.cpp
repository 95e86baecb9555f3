// Any text as a listing, written into a fresh scratch disk image of the
// kind the input's length picks, twice (the second time every name is on
// the disk already). Afterwards the image must pass every check that
// writing makes: the BAM and the directory agree, every file's chain is
// whole.
//
// A full disk ends the process by design. Listings of few sections cannot
// fill even a D64's directory, nor its blocks: a line of a section takes
// at most 255 bytes on the disk.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "morvane.h"

namespace {

constexpr const char* images[] = {"w.d64", "w.d71", "w.d81"};
// Fewer than a D64 directory holds, with room to spare.
constexpr std::size_t sectionsmax = 100;

std::vector<unsigned char> blanks[3];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string listingpath = scratch() + "/listing.txt";
    static std::FILE* devnull = std::fopen("/dev/null", "w");
    if (startlines(data, size) > sectionsmax) return 0;
    int which = static_cast<int>(size % 3);
    std::string path = scratch() + "/" + images[which];
    std::vector<unsigned char>& blank = blanks[which];
    if (blank.empty()) {
        diskimage image;
        opendisk(&image, path.c_str());
        closedisk(&image);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        int c;
        while ((c = std::getc(f)) != EOF) blank.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
    }
    writefile(path, blank.data(), blank.size(), "r+b");
    writefile(listingpath, data, size);

    int dialect = static_cast<int>(size / 3 % 6);
    diskimage image;
    opendisk(&image, path.c_str());
    txt2bas(listingpath.c_str(), dialect, 0, nullptr, 0, 0, 0, &image);
    txt2bas(listingpath.c_str(), dialect, 0, nullptr, 0, 0, 0, &image);
    closedisk(&image);

    std::FILE* file = std::fopen(path.c_str(), "rb");
    diskimage written;
    require(file && identifydisk(&written, file, path.c_str()) == 0, "the image keeps its size");
    char reason[160];
    if (checkdisk(&written, reason, sizeof reason)) {
        std::fprintf(stderr, "==fuzz== %s\n", reason);
        require(false, "an image written to passes its checks");
    }
    listdisk(&written, devnull, 1, 0, 1);
    std::fclose(file);
    return 0;
}
