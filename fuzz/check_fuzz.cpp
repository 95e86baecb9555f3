// Any text behind the first bytes as a listing, read from memory by check
// mode in a forced dialect or none, with --auto or without, in a notation,
// with other tools' names or without and with --number or --renumber as
// those bytes choose: a listing that can be read twice is checked whole,
// and it is found faulty exactly when a message says why.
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
    const choices picks = choose(data, size, checkways);
    const int dialect = static_cast<int>(picks.picked[0]);
    const bool autodialect = picks.picked[1] != 0;
    const notation how = notationof(&picks.picked[2]);
    memoryspan span = {picks.data, picks.size};
    openstream(listing, memoryreader(&span));
    int said = 0;
    outcome found = checklisting(fuzzspace(), listing, dialect, autodialect, {countmessage, &said}, nullptr,
                                 numberingof(&picks.picked[5]), how, "fuzz.prg");
    require(found == outcome::done || found == outcome::found, "a listing in memory is checked whole");
    require((found == outcome::found) == (said > 0), "a listing is found faulty exactly when a message says why");
    return 0;
}
