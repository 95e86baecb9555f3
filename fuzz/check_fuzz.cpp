// Any text as a listing, read by check mode in a dialect and with --auto as
// the input chooses. A check writes nothing: any file opened for writing
// while it runs stops the run.
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <string>

#include "fuzzsupport.h"
#include "morvane.h"

namespace {

bool checking = false;

void guard(const char* path, const char* mode)
{
    if (checking && mode && std::strpbrk(mode, "wa+")) {
        std::fprintf(stderr, "==fuzz== check mode opened a file for writing: %s (%s)\n", path ? path : "", mode);
        std::abort();
    }
}

}  // namespace

extern "C" std::FILE* fopen(const char* path, const char* mode)
{
    using openfn = std::FILE* (*)(const char*, const char*);
    static openfn real = reinterpret_cast<openfn>(dlsym(RTLD_NEXT, "fopen"));
    guard(path, mode);
    return real(path, mode);
}

extern "C" std::FILE* fopen64(const char* path, const char* mode)
{
    using openfn = std::FILE* (*)(const char*, const char*);
    static openfn real = reinterpret_cast<openfn>(dlsym(RTLD_NEXT, "fopen64"));
    guard(path, mode);
    return real(path, mode);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = scratch() + "/listing.txt";
    writefile(path, data, size);
    int dialect = static_cast<int>(size % 6);
    int autodialect = static_cast<int>(size / 6 % 2);
    checking = true;
    int found = findfaults(path.c_str(), dialect, autodialect);
    checking = false;
    require(found == 0 || found == 1, "a check gives 0 or 1");
    return 0;
}
