// The names a program has in an archive's or an image's directory, and back.
#include "container.h"

#include <cstring>

#include "notation.h"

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

int namecharacter(const char* text, bool* control)
{
    auto* p = reinterpret_cast<const unsigned char*>(text);
    *control = false;
    if (!p[0]) return 0;
    if (p[0] < 0x80) {
        *control = p[0] < 0x20 || p[0] == 0x7F;
        return 1;
    }
    // utf8decode reads no further than its end, and a sequence ends at the
    // zero at the latest.
    int left = 1;
    while (left < 4 && p[left]) ++left;
    std::uint32_t character;
    int length = utf8decode(p, p + left, &character);
    if (length == 0) {
        *control = p[0] <= 0x9F;
        return 1;
    }
    *control = character <= 0x9F;
    return length;
}

}  // namespace morvane
