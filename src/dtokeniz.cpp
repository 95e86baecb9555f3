// One tokenized BASIC line to its listing text.
#include <cstring>

#include "morvane.h"

namespace {

char* append(char* p, const char* s)
{
    while (*s) *p++ = *s++;
    return p;
}

char* appendnumber(char* p, unsigned value)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) *p++ = digits[--n];
    return p;
}

// Strict listings write the codes that the older format has no name for as
// three digits; the rest keep their names.
const char* nameof(unsigned char b, int strict, char* digits)
{
    if (!strict || !nontok64compatible(b)) return petscii[b];
    digits[0] = static_cast<char>('0' + b / 100);
    digits[1] = static_cast<char>('0' + b / 10 % 10);
    digits[2] = static_cast<char>('0' + b % 10);
    digits[3] = '\0';
    return digits;
}

char* braced(char* p, const char* name)
{
    *p++ = '{';
    p = append(p, name);
    *p++ = '}';
    return p;
}

// Bytes from 0xCC on, whose meaning depends on the dialect. Returns the
// number of bytes used: the C128 prefix bytes take their second byte along.
int highbyte(const unsigned char* body, int dialect, char*& p)
{
    unsigned char b = body[0];
    unsigned char n = body[1];  // the terminator when b is the last byte
    bool c128 = dialect == c128basic70 || dialect == c128basic71;
    if (c128 && b == 0xCE && n >= 2 && n <= 9) {
        p = append(p, c128CEtokens[n]);
        return 2;
    }
    if (b == 0xFE && n >= 2
        && ((dialect == c128basic70 && n <= c128FElast70)
            || (dialect == c128basic71 && n <= c128FElast71))) {
        p = append(p, c128FEtokens[n]);
        return 2;
    }
    if (c128 && b <= 0xFD) p = append(p, c128tokens[b - 0xCC]);
    else if (dialect == graphics52 && b <= 0xFD) p = append(p, graphics52tokens[b - 0xCC]);
    else if (dialect == tfc3 && b <= 0xE8) p = append(p, tfc3tokens[b - 0xCC]);
    else {
        *p++ = '{';
        p = appendnumber(p, b);
        *p++ = '}';
    }
    return 1;
}

// Inside quotes a repeated character may be written once with a count.
// Returns the number of bytes used.
int quoted(const unsigned char* body, int strict, char*& p)
{
    unsigned char b = body[0];
    char digits[4];
    const char* name = nameof(b, strict, digits);
    bool longname = name[1] != '\0';
    if (b == 0x2A) {
        *p++ = '*';  // "{**3}" would not read back
        return 1;
    }
    bool run = body[1] == b && (longname || b == 0x20 || body[2] == b)
               && !(strict && b != 0x20 && !longname);
    if (run) {
        int count = 2;
        while (body[count] == b) ++count;
        *p++ = '{';
        p = append(p, b == 0x20 ? "space" : name);
        *p++ = '*';
        p = appendnumber(p, static_cast<unsigned>(count));
        *p++ = '}';
        return count;
    }
    if (longname) p = braced(p, name);
    else *p++ = name[0];
    return 1;
}

}  // namespace

void detokenize(const unsigned char* line, char* text, int dialect, int strict)
{
    char* p = appendnumber(text, line[0] + 256u * line[1]);
    *p++ = ' ';
    bool quote = false;
    const unsigned char* body = line + 2;
    while (*body) {
        unsigned char b = *body;
        if (quote) {
            if (b == 0x22) {
                *p++ = '"';
                quote = false;
                ++body;
            } else {
                body += quoted(body, strict, p);
            }
            continue;
        }
        char digits[4];
        if (b < 0x20 || b == 0x5C || (b >= 0x5E && b <= 0x7F) || b == 0xFF) {
            p = braced(p, nameof(b, strict, digits));
        } else if (b <= 0x40 || b == 0x5B || b == 0x5D) {
            *p++ = static_cast<char>(b);
            quote = b == 0x22;
        } else if (b <= 0x5A) {
            *p++ = static_cast<char>(b + 0x20);
        } else if (b <= 0xCB) {
            p = append(p, c64tokens[b - 0x80]);
        } else {
            body += highbyte(body, dialect, p);
            continue;
        }
        ++body;
    }
    *p = '\0';
}
