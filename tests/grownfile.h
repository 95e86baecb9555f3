// An archive or image of the tests held in memory: read at offsets, grown
// as it is written, or refusing every write. It needs the library's
// interface alone, so the tests of that interface take it too.
#ifndef MORVANE_TESTS_GROWNFILE_H
#define MORVANE_TESTS_GROWNFILE_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "morvane/io.h"

struct grownfile {
    std::vector<unsigned char> bytes;
    bool refuses = false;  // every write and resize fails
};

inline long readgrown(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    const auto& file = static_cast<grownfile*>(context)->bytes;
    if (offset >= file.size()) return 0;
    std::size_t part = file.size() - offset < count ? file.size() - offset : count;
    std::memcpy(bytes, file.data() + offset, part);
    return static_cast<long>(part);
}

inline bool writegrown(void* context, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    auto* file = static_cast<grownfile*>(context);
    if (file->refuses) return false;
    if (offset + count > file->bytes.size()) file->bytes.resize(offset + count);
    std::memcpy(file->bytes.data() + offset, bytes, count);
    return true;
}

inline bool resizegrown(void* context, std::uint64_t size)
{
    auto* file = static_cast<grownfile*>(context);
    if (file->refuses) return false;
    file->bytes.resize(size);
    return true;
}

// The file as the core reads and changes it, its size as it stands now.
inline morvane::blockfile bindgrown(grownfile& file)
{
    return {{readgrown, &file}, writegrown, resizegrown, &file, file.bytes.size()};
}

#endif
