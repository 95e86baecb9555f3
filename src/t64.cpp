// T64 tape archives: the fields of their layout and the header test, for
// reading and for appending.
#include <cstring>

#include "morvane.h"

unsigned long getfield(const unsigned char* p, int size)
{
    unsigned long value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

void putfield(unsigned char* p, unsigned long value, int size)
{
    for (int i = 0; i < size; ++i) p[i] = (value >> (8 * i)) & 0xFF;
}

int checkvalidheader(const unsigned char* header, unsigned* maximum, unsigned* used,
                     const char* name)
{
    // The signature is text up to its first NUL, within the header's bytes.
    char signature[t64headersize + 1];
    std::memcpy(signature, header, t64headersize);
    signature[t64headersize] = '\0';
    if (!std::strstr(signature, "C64") || !std::strstr(signature, "tape")) {
        std::fprintf(stderr, "File is not a T64 archive: %s\n", name);
        return 1;
    }
    *maximum = getfield(header + t64maximum, 2);
    *used = getfield(header + t64used, 2);
    if (*maximum != 0 && *maximum >= *used) return 0;
    std::fprintf(stderr, "Error in T64 archive header: %s\n", name);
    return 1;
}

int readt64header(std::FILE* in, unsigned char* header, unsigned* maximum, unsigned* used,
                  const char* name)
{
    if (std::fread(header, 1, t64headersize, in) != static_cast<std::size_t>(t64headersize)) {
        std::fprintf(stderr, "File is not a T64 archive: %s\n", name);
        return 1;
    }
    return checkvalidheader(header, maximum, used, name);
}
