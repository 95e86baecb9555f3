// Any bytes as one tokenized line, in every dialect, plain and strict:
// detokenize reads nothing past the line's terminator, writes nothing past
// its text area, and writes one line of printable text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzsupport.h"
#include "morvane.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The line as inconvert holds it: number and body in the 256-byte area,
    // ended by the first zero of the body. Allocated exactly that long, so
    // that every read beyond the terminator is caught.
    std::size_t count = std::min(size, static_cast<std::size_t>(tokenizedmax - 1));
    std::vector<unsigned char> area(tokenizedmax, 0);
    std::copy(data, data + count, area.begin());
    std::size_t end = 2;
    while (area[end] != 0) ++end;
    std::vector<unsigned char> line(area.begin(), area.begin() + static_cast<long>(end) + 1);

    std::vector<char> text(linetextmax);
    for (int dialect = c64basic; dialect <= c128basic71; ++dialect) {
        for (int strict = 0; strict <= 1; ++strict) {
            detokenize(line.data(), text.data(), dialect, strict);
            const char* t = text.data();
            std::size_t length = strnlen(t, text.size());
            require(length < text.size(), "the text is terminated within its area");
            for (std::size_t i = 0; i < length; ++i)
                require(t[i] >= 0x20 && t[i] < 0x7F, "the text is printable and has no line end");
        }
    }
    return 0;
}
