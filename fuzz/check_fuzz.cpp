// Any text as a listing, read from memory by check mode in a dialect, with
// --auto, in a notation, with other tools' names and with --number or
// --renumber as the input chooses: a listing that can be read twice is
// checked whole, and it is found faulty exactly when a message says why.
// The core opens no file, so a check writes none.
#include <cstdint>

#include "fuzzsupport.h"

using namespace morvane;

namespace {

void countmessage(void* context, const message& said)
{
    takemessage(nullptr, said);
    ++*static_cast<int*>(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bytestream listing;
    memoryspan span = {data, size};
    openstream(listing, memoryreader(&span));
    constexpr std::size_t dialects = dialectlast + 1;  // none forced, and every one
    int dialect = static_cast<int>(size % dialects);
    bool autodialect = size / dialects % 2 != 0;
    const notation how = {static_cast<int>(size / (2 * dialects) % notationcount), static_cast<int>(size / (6 * dialects) % 2),
                          size / (12 * dialects) % 2 != 0};
    int said = 0;
    int found = checklisting(listing, dialect, autodialect, {countmessage, &said}, nullptr, numberingof(size), how,
                             "fuzz.prg");
    require(found == checkclean || found == checkfound, "a listing in memory is checked whole");
    require((found == checkfound) == (said > 0), "a listing is found faulty exactly when a message says why");
    return 0;
}
