// What the fuzz targets share: a scratch directory of their own, removed at
// the end of the run, and a check that stops the run at once.
#ifndef MORVANE_FUZZSUPPORT_H
#define MORVANE_FUZZSUPPORT_H

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

// Empties dir of the files a run left in it; subdirectories stay.
inline void emptydirectory(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") unlink((dir + "/" + name).c_str());
    }
    closedir(d);
}

inline std::string& scratchroot()
{
    static std::string root;
    return root;
}

inline void removescratch()
{
    std::string root = scratchroot();
    if (root.empty()) return;
    std::string command = "rm -rf '" + root + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", root.c_str());
}

// A fresh directory under $TMPDIR (or /tmp) for this process. Most of a
// run's time goes into its files, so a memory file system suits it best.
inline const std::string& scratch()
{
    std::string& root = scratchroot();
    if (root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/morvane-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        root = pattern;
        std::atexit(removescratch);
    }
    return root;
}

// How many times "start" stands in the input, in any case: at most that many
// sections, so a target can pass over inputs with more than its output holds.
inline std::size_t startlines(const std::uint8_t* data, std::size_t size)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i + 5 <= size; ++i)
        if (std::tolower(data[i]) == 's' && std::tolower(data[i + 1]) == 't' && std::tolower(data[i + 2]) == 'a'
            && std::tolower(data[i + 3]) == 'r' && std::tolower(data[i + 4]) == 't')
            ++count;
    return count;
}

// A broken promise of the code under test: reported like a crash.
inline void require(bool holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "==fuzz== requirement failed: %s\n", what);
    std::abort();
}

// The input as a file for the converter to read: written over what the file
// holds, which costs less than a new file each time.
inline void writefile(const std::string& path, const unsigned char* data, std::size_t size,
                      const char* mode = "wb")
{
    std::FILE* file = std::fopen(path.c_str(), mode);
    require(file && std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0, "the input is written");
}

// The eight sizes of disk image and where each one's header sector lies,
// for the disk2txt target and its seeds: an input's first byte picks one of
// them, the rest of it lies over the image from the header sector on.
struct disklayout {
    const char* name;
    long size;
    long header;
};
constexpr long d64header = 357 * 256L;   // track 18: 17 tracks of 21 sectors before it
constexpr long d81header = 1560 * 256L;  // track 40: 39 tracks of 40 sectors before it
constexpr disklayout disklayouts[] = {
    {"a.d64", 174848, d64header}, {"a.d64", 175531, d64header}, {"a.d64", 196608, d64header},
    {"a.d64", 197376, d64header}, {"a.d71", 349696, d64header}, {"a.d71", 351062, d64header},
    {"a.d81", 819200, d81header}, {"a.d81", 822400, d81header},
};
constexpr int disklayoutcount = sizeof disklayouts / sizeof disklayouts[0];

#endif
