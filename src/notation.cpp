// What the notations share: their names, the lines a listing of each is
// read in, the names other tools give the codes, and UTF-8.
#include "notation.h"

#include <cstring>

#include "tables.h"

namespace morvane {

constexpr const char* notationnames[notationcount] = {"tok64", "petcat", "unicode"};
constexpr const char* charsetnames[charsetcount] = {"graphics", "text"};

int namedindex(const char* name, const char* const* names, int count)
{
    for (int i = 0; i < count; ++i)
        if (std::strcmp(name, names[i]) == 0) return i;
    return -1;
}

// A Unicode character takes up to four bytes where a tok64 name takes
// thirteen, and a petcat line has no continuation lines: both read a line
// as long as a listed line can be.
int linemaxof(const notation& how) { return how.kind == tok64notation ? listinglinemax : linetextmax - 1; }

int continuationmaxof(const notation& how) { return how.kind == tok64notation ? continuationmax : linetextmax - 1; }

namespace {

constexpr int codelast = 255;
constexpr int countlast = 255;

bool isnumbername(const char* name) { return isdecimal(name[0]) && isdecimal(name[1]) && isdecimal(name[2]) && !name[3]; }

// The code of a tok64 name, exactly as an escape reads it, numbers aside.
int tok64code(const char* name)
{
    char padded[escapenamemax + 1] = {};
    std::size_t length = std::strlen(name);
    if (length > static_cast<std::size_t>(escapenamemax) || isnumbername(name)) return 0;
    std::memcpy(padded, name, length);
    return escapecode(padded);
}

// A row of othernames; null for none.
const othername* otherrow(const char* name)
{
    for (const othername& row : othernames)
        if (samename(name, row.name)) return &row;
    return nullptr;
}

// What other tools write, and how tok64 writes it.
struct spelling {
    const char* name;
    const char* here;
};
// A key held down, written before the key.
constexpr spelling keyprefixes[] = {
    {"cbm-", "cm "}, {"cbm ", "cm "}, {"c=", "cm "}, {"commodore-", "cm "},
    {"shift-", "sh "}, {"shift ", "sh "}, {"shft-", "sh "},
    {"ctrl-", "ct "}, {"ctrl ", "ct "}, {"control-", "ct "},
};
// The name of a key behind cm and sh.
constexpr spelling keynames[] = {{"*", "asterisk"}, {"asterisk", "asterisk"}, {"pound", "pound"},
                                {"space", "space"}, {"spc", "space"}};

// A key held down with Commodore, Shift or Control, as other tools write
// it: the code, ambiguousname (with its row), or 0.
int keycode(const char* name, const othername** row)
{
    for (const spelling& k : keyprefixes) {
        if (!startswith(name, k.name)) continue;
        const char* key = name + std::strlen(k.name);
        unsigned char c = static_cast<unsigned char>(key[0]);
        // A letter with Shift is the capital, with Control a code of its own,
        // some of which are named for what they do ({white} for Control E).
        if (isletter(c) && !key[1] && std::strcmp(k.here, "sh ") == 0) return lower(c) - 'a' + 0xC1;
        if (isletter(c) && !key[1] && std::strcmp(k.here, "ct ") == 0) return lower(c) - 'a' + 1;
        const char* keyhere = key;
        for (const spelling& n : keynames)
            if (samename(key, n.name)) keyhere = n.here;
        char here[escapenamemax + 1];
        if (std::strlen(keyhere) + 4 > sizeof here) return 0;
        std::strcpy(here, k.here);
        std::strcat(here, keyhere);
        if ((*row = otherrow(here))) return (*row)->code;
        return tok64code(here);
    }
    return 0;
}

// Whether text is decimal digits, one at least.
bool digitsonly(const char* text)
{
    if (!*text) return false;
    for (; *text; ++text)
        if (!isdecimal(static_cast<unsigned char>(*text))) return false;
    return true;
}

// The count that decimal digits give, 0 for one out of 1 to 255.
int countof(const char* digits)
{
    int count = 0;
    for (; *digits && count <= countlast; ++digits) count = count * 10 + (*digits - '0');
    return count <= countlast ? count : 0;
}

// One name, no count: by number, a row, a key, or a tok64 name.
int singlecode(const char* name, const othername** row)
{
    *row = nullptr;
    int code = numbercode(name);
    if (code) return code;
    if ((*row = otherrow(name))) return (*row)->code;
    if ((code = keycode(name, row))) return code;
    if (samename(name, "spaces")) return 0x20;  // "{5 SPACES}"
    return tok64code(name);
}

}  // namespace

int numbercode(const char* name)
{
    int base = 10;
    if (name[0] == '$') {
        base = 16;
        ++name;
    } else if (name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        base = 16;
        name += 2;
    }
    if (!*name) return 0;
    int code = 0;
    for (; *name; ++name) {
        unsigned char c = lower(static_cast<unsigned char>(*name));
        int digit = isdecimal(c) ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return 0;
        code = code * base + digit;
        if (code > codelast) return 0;
    }
    return code;
}

int othercode(const char* name, int* count, const char** choices)
{
    *count = 1;
    *choices = nullptr;
    constexpr std::size_t namemax = 40;
    std::size_t length = std::strlen(name);
    if (length == 0 || length > namemax) return 0;
    const othername* row;
    int code = singlecode(name, &row);
    // A counted form: "name:N" (C64List), "name*N", then "N name" and "Nname".
    char part[namemax + 1];
    const char* mark = nullptr;
    for (const char* p = name; *p; ++p)
        if (*p == ':' || *p == '*') mark = p;
    if (!code && mark && mark > name && digitsonly(mark + 1)) {
        std::memcpy(part, name, static_cast<std::size_t>(mark - name));
        part[mark - name] = '\0';
        if ((code = singlecode(part, &row))) *count = countof(mark + 1);
    }
    if (!code && isdecimal(static_cast<unsigned char>(name[0]))) {
        const char* rest = name;
        while (isdecimal(static_cast<unsigned char>(*rest))) ++rest;
        std::size_t digits = static_cast<std::size_t>(rest - name);
        if (*rest == ' ') ++rest;
        if (*rest && digits <= 3) {
            std::memcpy(part, name, digits);
            part[digits] = '\0';
            if ((code = singlecode(rest, &row))) *count = countof(part);
        }
    }
    if (code == ambiguousname && row) *choices = row->choices;
    return code;
}

int utf8decode(const unsigned char* p, const unsigned char* end, std::uint32_t* character)
{
    if (!p || p >= end) return 0;
    unsigned char lead = p[0];
    int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                     : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (!length || end - p < length) return 0;
    std::uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (p[i] & 0x3F);
    }
    // Overlong forms, the surrogates and what lies past Unicode encode nothing.
    constexpr std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
    *character = value;
    return length;
}

int utf8encode(std::uint32_t character, char* out)
{
    auto put = [&](int i, std::uint32_t bits) { out[i] = static_cast<char>(bits); };
    if (character < 0x80) {
        put(0, character);
        return 1;
    }
    if (character < 0x800) {
        put(0, 0xC0 | character >> 6);
        put(1, 0x80 | (character & 0x3F));
        return 2;
    }
    if (character < 0x10000) {
        put(0, 0xE0 | character >> 12);
        put(1, 0x80 | (character >> 6 & 0x3F));
        put(2, 0x80 | (character & 0x3F));
        return 3;
    }
    put(0, 0xF0 | character >> 18);
    put(1, 0x80 | (character >> 12 & 0x3F));
    put(2, 0x80 | (character >> 6 & 0x3F));
    put(3, 0x80 | (character & 0x3F));
    return 4;
}

std::uint32_t unicodeof(unsigned char code, int charset)
{
    if (!unicodestandsfor(code)) return 0;
    return charset == textset ? unicodetext[code] : unicodegraphics[code];
}

int unicodecode(std::uint32_t character, int charset)
{
    const unicodeentry* entries = (charset == textset ? unicodetextsearch : unicodegraphicssearch).entries;
    int low = 0;
    int high = unicodeprintable;
    while (low < high) {
        int middle = (low + high) / 2;
        if (entries[middle].character < character) low = middle + 1;
        else high = middle;
    }
    return low < unicodeprintable && entries[low].character == character ? entries[low].code : 0;
}

}  // namespace morvane
