// Any bytes behind the first as one tokenized line, in a dialect and a
// notation as the first byte chooses (tok64's with the usual names or the
// strict ones, petcat's where it lists the dialect, Unicode in either set),
// plain and exact: the lister reads nothing past the line's terminator,
// writes nothing past its text area, and writes one line of printable text
// (in a Unicode listing, UTF-8). An exact text that claims
// to be exact tokenizes back to the very bytes of the line, and so does
// every text in petcat's notation (in the dialects it writes).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzsupport.h"
#include "petcatreader.h"

using namespace morvane;

namespace {

void checktext(const std::vector<char>& text, bool utf8 = false)
{
    std::size_t length = strnlen(text.data(), text.size());
    require(length < text.size(), "the text is terminated within its area");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < length;) {
        std::uint32_t character = p[i];
        int size = utf8 ? utf8decode(p + i, p + length, &character) : 1;
        require(size > 0, "the text is UTF-8");
        require(character >= 0x20 && character != 0x7F && (utf8 || character < 0x7F), "the text is printable and has no line end");
        i += static_cast<std::size_t>(size);
    }
}

// The line's text in the notation reads back as the line.
void readsback(const std::vector<char>& text, const std::vector<unsigned char>& line, int dialect, const notation& how,
               std::vector<unsigned char>& back)
{
    int length = 0;
    int errors = tokenize(text.data(), back.data(), &length, dialect, anymessages, nullptr, how);
    require(errors == 0, "an exact text tokenizes without a message");
    require(length == static_cast<int>(line.size()) && std::equal(line.begin(), line.end(), back.begin()),
            "an exact text tokenizes back to the line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const choices picks = choose(data, size, detokenizeways);
    const int dialect = c64basic + static_cast<int>(picks.picked[0]);
    const unsigned listing = picks.picked[1];
    // The line as the lister holds it: number and body in the 256-byte area,
    // ended by the first zero of the body. Allocated exactly that long, so
    // that every read beyond the terminator is caught.
    std::size_t count = std::min(picks.size, static_cast<std::size_t>(tokenizedmax - 1));
    std::vector<unsigned char> area(tokenizedmax, 0);
    std::copy(picks.data, picks.data + count, area.begin());
    std::size_t end = 2;
    while (area[end] != 0) ++end;
    std::vector<unsigned char> line(area.begin(), area.begin() + static_cast<long>(end) + 1);

    std::vector<char> text(linetextmax);
    std::vector<unsigned char> back(tokenizedmax);
    // petcat's notation is for the dialects it writes only: the others list
    // in tok64's then.
    if (listing == 2 && petcatlists(dialect)) {
        const notation petcat = {petcatnotation, graphicsset, false, madein(fuzzspace())};
        for (int exact = 0; exact <= 1; ++exact) {
            require(listline(line.data(), text.data(), dialect, 0, exact, petcat) == 0, "petcat's text is never lossy");
            checktext(text);
            readsback(text, line, dialect, petcat, back);
        }
    } else if (listing <= 2) {
        const int strict = listing == 1;
        detokenize(line.data(), text.data(), dialect, strict);
        checktext(text);
        int lossy = detokenizeexact(line.data(), text.data(), dialect, strict);
        checktext(text);
        if (!lossy) readsback(text, line, dialect, tok64, back);
    } else {
        const notation unicode = {unicodenotation, static_cast<int>(listing - 3), false, madein(fuzzspace())};
        listline(line.data(), text.data(), dialect, 0, false, unicode);
        checktext(text, true);
        if (listline(line.data(), text.data(), dialect, 0, true, unicode) == 0) {
            checktext(text, true);
            readsback(text, line, dialect, unicode, back);
        }
    }
    return 0;
}
