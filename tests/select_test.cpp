/*
 * Runs selectbasic on known and unknown load addresses and checks both the dialect it returns and
 * the exact text it puts on stderr.
 */
#include <gtest/gtest.h>

#include "rooms.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;
#include "support.h"

namespace {

struct selection {
    int address;
    int dialect;
    const char* message;
};
// An address is not cut to 16 bits: 0x10801 is reported, not taken for 0x0801.
const selection selections[] = {
    {0x0401, graphics52, ""},
    {0x0801, tfc3, ""},
    {0x132D, c128basic71, ""},
    {0x1C01, c128basic71, ""},
    {0x4001, c128basic70, ""},
    {0x0800, c128basic71, "* Unrecognized start address of BASIC: 0800\n"},
    {0x10000 + 0x0801, c128basic71, "* Unrecognized start address of BASIC: 10801\n"},
    {-1, c128basic71, "* Unrecognized start address of BASIC: ffffffff\n"},
};

TEST(Selectbasic, ChoosesTheDialectByLoadAddress)
{
    for (const selection& s : selections) {
        // The trace shows the address in decimal, 2049 for 0x0801.
        SCOPED_TRACE(s.address);
        int dialect = 0;
        std::string err = capturestderr([&] { dialect = selectbasic(s.address, printedmessages()); });
        EXPECT_EQ(s.dialect, dialect);
        EXPECT_EQ(s.message, err);
    }
}

}  // namespace
