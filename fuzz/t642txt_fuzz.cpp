// Any bytes as a T64 archive, read from memory as input mode reads one and
// listed with every load address accepted, plain and exact. A header that
// passes its test has room for what it says it holds.
#include <cstdint>

#include "fuzzsupport.h"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bytestream stream;
    if (size >= static_cast<std::size_t>(t64headersize)) {
        unsigned maximum = 0;
        unsigned used = 0;
        if (checkvalidheader(data, &maximum, &used, "archive.t64", anymessages) == 0)
            require(maximum != 0 && used <= maximum, "a header that passes has room for what it holds");
    }
    for (int exact = 0; exact <= 1; ++exact) {
        memoryspan span = {data, size};
        openstream(stream, memoryreader(&span));
        t64reader archive;
        if (!opent64(&archive, &stream, "archive.t64", anymessages)) return 0;
        // By the load address, auto, or any dialect by name.
        int dialect = static_cast<int>(size % (dialectlast + 2)) - 1;
        listprograms(t64source(&archive), {true, false, exact != 0, false, dialect}, notext, anymessages);
    }
    return 0;
}
