// The dialect a program is written in follows from where it is loaded.
#include "morvane.h"

int knownbasic(int address)
{
    switch (address) {
    case 0x0401: return graphics52;
    case 0x0801: return tfc3;  // keeps every BASIC 2.0 token and adds its own
    case 0x132D: return c128basic71;
    case 0x1C01: return c128basic71;
    case 0x4001: return c128basic70;
    default: return 0;
    }
}

int selectbasic(int address)
{
    int dialect = knownbasic(address);
    if (dialect) return dialect;
    std::fprintf(stderr, "* Unrecognized start address of BASIC: %04x\n", static_cast<unsigned>(address));
    return c128basic71;
}
