// The header test of T64 tape archives, for reading and for appending.
#include <cstring>

#include "morvane.h"

int checkvalidheader(const unsigned char* header, unsigned* maximum, unsigned* used,
                     const char* name)
{
    // The signature is text up to its first NUL, within the 64 header bytes.
    char signature[65];
    std::memcpy(signature, header, 64);
    signature[64] = '\0';
    if (!std::strstr(signature, "C64") || !std::strstr(signature, "tape")) {
        std::fprintf(stderr, "File is not a T64 archive: %s\n", name);
        return 1;
    }
    *maximum = header[34] | header[35] << 8;
    *used = header[36] | header[37] << 8;
    if (*maximum != 0 && *maximum >= *used) return 0;
    std::fprintf(stderr, "Error in T64 archive header: %s\n", name);
    return 1;
}
