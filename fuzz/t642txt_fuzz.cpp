// Any bytes as a T64 archive, listed through t642txt with every load
// address accepted, plain and exact. An archive whose header fails its test
// ends the process by design, so only those that pass reach t642txt; the
// rest are still fed to the header test.
#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "morvane.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = scratch() + "/archive.t64";
    static std::FILE* listing = std::fopen("/dev/null", "w");
    if (size < 64) return 0;
    unsigned maximum = 0;
    unsigned used = 0;
    if (checkvalidheader(data, &maximum, &used, path.c_str()) != 0) return 0;
    require(maximum != 0 && used <= maximum, "a header that passes has room for what it holds");

    writefile(path, data, size);
    t642txt(path.c_str(), listing, 1, 0, 0);
    t642txt(path.c_str(), listing, 1, 0, 1);
    return 0;
}
