// The names a program has in an archive's or an image's directory, and back.
#include "morvane/container.h"

#include <cstring>

namespace morvane {

void cbmnametext(const char* text, int length, unsigned char* name, unsigned char pad)
{
    for (int i = 0; i < cbmnamesize; ++i) {
        unsigned char c = i < length ? static_cast<unsigned char>(text[i]) : pad;
        if (i < length && c == '_') c = 0x20;
        else if (i < length && (c & 0x60) == 0x60) c &= ~0x20;
        name[i] = c;
    }
}

void cbmname(const char* section, unsigned char* name, unsigned char pad)
{
    const char* cut = std::strstr(section, ".prg");
    int length = 0;
    while (length < cbmnamesize && section[length] && section + length != cut) ++length;
    cbmnametext(section, length, name, pad);
}

void entry2program(const unsigned char* name, char* program)
{
    int length = 0;
    while (length < cbmnamesize && name[length]) ++length;
    while (length > 0 && (name[length - 1] == 0x20 || name[length - 1] == 0xA0)) --length;
    for (int i = 0; i < length; ++i) {
        unsigned char c = name[i] & 0x7F;
        if ((c & 0x60) == 0x60) c &= ~0x20;
        // A control code would cut the name (0x80 gives NUL) or break the
        // start line of the listing (0x8A gives a newline): it shows as a blank does.
        else if (c <= 0x20) c = '_';
        program[i] = static_cast<char>(c);
    }
    std::strcpy(program + length, ".prg");
}

}  // namespace morvane
