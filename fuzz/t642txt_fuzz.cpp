// Any bytes behind the first as a T64 archive, read from memory as input
// mode reads one and listed with every load address accepted, in a dialect
// and plain or exact as the first byte chooses. A header that passes its
// test has room for what it says it holds.
#include <cstdint>

#include "fuzzsupport.h"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bytestream stream;
    const choices picks = choose(data, size, t642txtways);
    const int dialect = listdialectof(picks.picked[0]);
    const bool exact = picks.picked[1] != 0;
    if (picks.size >= static_cast<std::size_t>(t64headersize)) {
        unsigned maximum = 0;
        unsigned used = 0;
        if (checkvalidheader(picks.data, &maximum, &used, "archive.t64", anymessages) == 0)
            require(maximum != 0 && used <= maximum, "a header that passes has room for what it holds");
    }
    memoryspan span = {picks.data, picks.size};
    openstream(stream, memoryreader(&span));
    t64reader archive;
    if (!opent64(&archive, &stream, "archive.t64", anymessages)) return 0;
    listprograms(fuzzspace(), t64source(&archive), {true, false, exact, false, dialect}, notext, anymessages);
    return 0;
}
