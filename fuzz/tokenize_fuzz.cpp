// Any text as one listing line, in every dialect and with an unknown code:
// tokenize reads nothing past the text and writes nothing past the
// tokenized-line area, and what it produces is a complete line.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzsupport.h"
#include "morvane.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The text up to its first zero, allocated exactly that long.
    const std::uint8_t* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    std::size_t length = zero ? static_cast<std::size_t>(zero - data) : size;
    std::vector<char> text(data, data + length);
    text.push_back('\0');

    std::vector<unsigned char> out(tokenizedmax);
    for (int dialect = 0; dialect <= c128basic71; ++dialect) {
        int produced = -1;
        int result = tokenize(text.data(), out.data(), &produced, dialect);
        require(result == 0 || result == 1, "the result is 0 or 1");
        require(produced >= 3 && produced <= tokenizedmax, "the produced length fits the area");
        require(out[produced - 1] == 0, "the line ends with its terminator");
        require(std::find(out.begin() + 2, out.begin() + produced - 1, 0) == out.begin() + produced - 1,
                "no zero byte inside the body");
    }
    return 0;
}
