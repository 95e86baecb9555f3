// Any text behind the first two bytes as one listing line, in a dialect or
// with an unknown code, as ever or as a line of a section with labels (a
// given number, labels that name lines or none), in a notation, with other
// tools' names or without, as those bytes choose: tokenize reads nothing
// past the text and writes nothing past the tokenized-line area, what it produces is a complete line, it reports a
// fault exactly when it says why, and each byte it writes comes from a
// character at or behind the one before.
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

// A label of an odd number of characters names a line, the longer the
// name the longer its number; one of an even number names none.
bool resolveany(void* context, const char*, int length, unsigned long, unsigned* number)
{
    ++*static_cast<int*>(context);
    if (length % 2 == 0) return false;
    *number = static_cast<unsigned>(length) * 997u;
    return true;
}

void requireline(int result, int said, int produced, const std::vector<unsigned char>& out)
{
    require(result == 0 || result == 1, "the result is 0 or 1");
    require((result == 1) == (said > 0), "a fault is reported exactly when a message says why");
    require(produced >= 3 && produced <= tokenizedmax, "the produced length fits the area");
    require(out[produced - 1] == 0, "the line ends with its terminator");
    require(std::find(out.begin() + 2, out.begin() + produced - 1, 0) == out.begin() + produced - 1,
            "no zero byte inside the body");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const choices picks = choose(data, size, tokenizeways);
    const notation how = notationof(&picks.picked[0]);
    const int dialect = static_cast<int>(picks.picked[3]);
    const unsigned labels = picks.picked[4];
    // The text up to its first zero, allocated exactly that long.
    const std::uint8_t* zero = static_cast<const std::uint8_t*>(std::memchr(picks.data, 0, picks.size));
    std::size_t length = zero ? static_cast<std::size_t>(zero - picks.data) : picks.size;
    std::vector<char> text(picks.data, picks.data + length);
    text.push_back('\0');

    std::vector<unsigned char> out(tokenizedmax);
    int produced = -1;
    int said = 0;
    if (labels == 0) {
        int result = tokenize(text.data(), out.data(), &produced, dialect, {countmessage, &said}, nullptr, how);
        requireline(result, said, produced, out);
        return 0;
    }
    std::vector<int> positions(tokenizedmax);
    std::vector<unsigned char> marks(tokenizedmax / 8);
    int asked = 0;
    const labelreading reading = {
        labels == 2, static_cast<unsigned>(size * 31 % 70000), resolveany, &asked, marks.data(), positions.data()};
    const lineplace place = {0, nullptr, &reading};
    int result = tokenize(text.data(), out.data(), &produced, dialect, {countmessage, &said}, &place, how);
    requireline(result, said, produced, out);
    require(positions[produced - 1] == static_cast<int>(length), "the terminator stands at the text's end");
    for (int i = 1; i < produced; ++i)
        require(positions[i] >= positions[i - 1] && positions[i] <= static_cast<int>(length),
                "every byte comes from the text, in order");
    int set = 0;
    for (int i = 0; i < tokenizedmax; ++i)
        if (marks[i / 8] >> (i % 8) & 1) {
            require(i < produced, "a label is marked where the line's bytes go");
            ++set;
        }
    require(set <= asked && (set > 0) == (asked > 0),
            "a label asked for leaves a mark, and no more marks than labels asked for");
    return 0;
}
