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

#endif
