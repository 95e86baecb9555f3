// Any text as one listing line, in every dialect and with an unknown code,
// in every notation and with other tools' names: tokenize reads nothing
// past the text and writes nothing past the tokenized-line area, what it
// produces is a complete line, and it reports a fault exactly when it says why.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzsupport.h"

using namespace morvane;

namespace {

// Every message of the tokenizer is one "* " line.
void countmessage(void* context, const message& said)
{
    std::size_t length = std::strlen(said.text);
    require(said.kind == messagekind::notice, "the tokenizer's messages are notices");
    require(length > 3 && said.text[0] == '*' && said.text[1] == ' ' && said.text[length - 1] == '\n',
            "a message of the tokenizer is one \"* \" line");
    ++*static_cast<int*>(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The text up to its first zero, allocated exactly that long.
    const std::uint8_t* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    std::size_t length = zero ? static_cast<std::size_t>(zero - data) : size;
    std::vector<char> text(data, data + length);
    text.push_back('\0');

    std::vector<unsigned char> out(tokenizedmax);
    const notation notations[] = {tok64, {petcatnotation, graphicsset, false}, {unicodenotation, graphicsset, false},
                                  {unicodenotation, textset, true}, {tok64notation, graphicsset, true},
                                  {petcatnotation, graphicsset, true}};
    for (const notation& how : notations) {
        for (int dialect = 0; dialect <= dialectlast; ++dialect) {
            int produced = -1;
            int said = 0;
            int result = tokenize(text.data(), out.data(), &produced, dialect, {countmessage, &said}, nullptr, how);
            require(result == 0 || result == 1, "the result is 0 or 1");
            require((result == 1) == (said > 0), "a fault is reported exactly when a message says why");
            require(produced >= 3 && produced <= tokenizedmax, "the produced length fits the area");
            require(out[produced - 1] == 0, "the line ends with its terminator");
            require(std::find(out.begin() + 2, out.begin() + produced - 1, 0) == out.begin() + produced - 1,
                    "no zero byte inside the body");
        }
    }
    return 0;
}
