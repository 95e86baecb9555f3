// Any bytes as one tokenized line, in every dialect, plain, strict and
// exact: detokenize reads nothing past the line's terminator, writes nothing
// past its text area, and writes one line of printable text. An exact text
// that claims to be exact tokenizes back to the very bytes of the line.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzsupport.h"

using namespace morvane;

namespace {

void checktext(const std::vector<char>& text)
{
    std::size_t length = strnlen(text.data(), text.size());
    require(length < text.size(), "the text is terminated within its area");
    for (std::size_t i = 0; i < length; ++i)
        require(text[i] >= 0x20 && text[i] < 0x7F, "the text is printable and has no line end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The line as the lister holds it: number and body in the 256-byte area,
    // ended by the first zero of the body. Allocated exactly that long, so
    // that every read beyond the terminator is caught.
    std::size_t count = std::min(size, static_cast<std::size_t>(tokenizedmax - 1));
    std::vector<unsigned char> area(tokenizedmax, 0);
    std::copy(data, data + count, area.begin());
    std::size_t end = 2;
    while (area[end] != 0) ++end;
    std::vector<unsigned char> line(area.begin(), area.begin() + static_cast<long>(end) + 1);

    std::vector<char> text(linetextmax);
    std::vector<unsigned char> back(tokenizedmax);
    for (int dialect = c64basic; dialect <= dialectlast; ++dialect) {
        for (int strict = 0; strict <= 1; ++strict) {
            detokenize(line.data(), text.data(), dialect, strict);
            checktext(text);
            int lossy = detokenizeexact(line.data(), text.data(), dialect, strict);
            checktext(text);
            if (lossy) continue;
            int length = 0;
            int errors = tokenize(text.data(), back.data(), &length, dialect, anymessages);
            require(errors == 0, "an exact text tokenizes without a message");
            require(length == static_cast<int>(line.size())
                        && std::equal(line.begin(), line.end(), back.begin()),
                    "an exact text tokenizes back to the line");
        }
    }
    return 0;
}
