// Writes a batch of generated program files for the whole-process benchmark:
// genprograms DIRECTORY COUNT [SEED [DIALECT]]. The mix of load addresses is
// that of a C64 collection with some C128 and PET programs among them; with a
// dialect's name, every program is of that dialect, at its usual address.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tables.h"
#include "builders.h"

using namespace morvane;

// Where a program of the dialect usually lies.
int usualaddress(int dialect)
{
    switch (dialect) {
    case basic35: return 0x1001;
    case basic4:
    case basic1:
    case graphics52: return 0x0401;
    case basic10:
    case basic65: return 0x2001;
    case c128basic70:
    case c128basic71: return 0x1C01;
    default: return 0x0801;
    }
}

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "Usage: %s directory count [seed]\n", argv[0]);
        return 1;
    }
    std::string directory = argv[1];
    long count = std::strtol(argv[2], nullptr, 10);
    generator r(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    int named = argc > 4 ? namedbasic(argv[4]) : 0;
    if (argc > 4 && !named) {
        std::fprintf(stderr, "Unknown dialect: %s\n", argv[4]);
        return 1;
    }
    for (long i = 0; i < count; ++i) {
        int kind = r.below(20);
        int address = 0x0801;
        int dialect = c64basic;
        if (named) {
            dialect = named;
            address = usualaddress(named);
        } else if (kind < 2) {
            address = 0x0801;  // with TFC3 keywords
            dialect = tfc3;
        } else if (kind < 5) {
            address = 0x1C01;
            dialect = c128basic71;
        } else if (kind < 6) {
            address = 0x4001;
            dialect = c128basic70;
        } else if (kind < 7) {
            address = 0x0401;
            dialect = graphics52;
        }
        // Mostly a few kilobytes, now and then a big one.
        int size = 1000 + r.below(r.chance(10) ? 40000 : 12000);
        bytes program = makeprogram(r, address, dialect, size);
        char name[32];
        std::snprintf(name, sizeof name, "/p%05ld.prg", i);
        std::string path = directory + name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out) {
            std::fprintf(stderr, "Unable to open output file: %s\n", path.c_str());
            return 1;
        }
        std::fwrite(program.data(), 1, program.size(), out);
        std::fclose(out);
    }
    return 0;
}
