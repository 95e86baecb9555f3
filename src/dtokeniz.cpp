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

// Which body bytes go out as three-digit escapes; none when there is no
// mask, so a plain line may be of any length.
bool marked(const bool* escaped, int i) { return escaped && escaped[i]; }

// Bytes from 0xCC on, whose meaning depends on the dialect. Returns the
// number of bytes used: the C128 prefix bytes take their second byte along.
int highbyte(const unsigned char* body, const bool* escaped, int dialect, char*& p)
{
    unsigned char next = marked(escaped, 1) ? 0 : body[1];  // 0: the terminator, or a byte of its own
    int used = 1;
    const char* keyword = highkeyword(body[0], next, dialect, &used);
    if (keyword) {
        p = append(p, keyword);
    } else {
        *p++ = '{';
        p = appendnumber(p, body[0]);
        *p++ = '}';
    }
    return used;
}

// Inside quotes a repeated character may be written once with a count.
// Returns the number of bytes used; a run stops before an escaped byte.
int quoted(const unsigned char* body, const bool* escaped, int strict, char*& p)
{
    unsigned char b = body[0];
    char digits[4];
    const char* name = nameof(b, strict, digits);
    bool longname = name[1] != '\0';
    if (b == 0x2A) {
        *p++ = '*';  // "{**3}" would not read back
        return 1;
    }
    auto same = [&](int i) { return body[i] == b && !marked(escaped, i); };
    bool run = same(1) && (longname || b == 0x20 || same(2)) && !(strict && b != 0x20 && !longname);
    if (run) {
        int count = 2;
        while (same(count)) ++count;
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

char* escape(char* p, unsigned char b)
{
    *p++ = '{';
    *p++ = static_cast<char>('0' + b / 100);
    *p++ = static_cast<char>('0' + b / 10 % 10);
    *p++ = static_cast<char>('0' + b % 10);
    *p++ = '}';
    return p;
}

// How a byte outside quotes is written, looked up rather than tested
// range by range, since every byte of every line passes here.
enum byteclass : unsigned char { named, itself, letter, keyword, dialectal };
struct classtable {
    byteclass of[256];
};
constexpr classtable outsideclasses()
{
    classtable t = {};
    for (int b = 0; b < 256; ++b) {
        if (b < 0x20 || b == 0x5C || (b >= 0x5E && b <= 0x7F) || b == 0xFF) t.of[b] = named;
        else if (b <= 0x40 || b == 0x5B || b == 0x5D) t.of[b] = itself;
        else if (b <= 0x5A) t.of[b] = letter;
        else if (b <= 0xCB) t.of[b] = keyword;
        else t.of[b] = dialectal;
    }
    return t;
}
constexpr classtable outside = outsideclasses();

// Writes the line as usual, except that the body bytes marked in escaped
// (when given) are written as three-digit escapes, which read back as those
// very bytes.
void render(const unsigned char* line, char* text, int dialect, int strict, const bool* escaped)
{
    char* p = appendnumber(text, line[0] + 256u * line[1]);
    *p++ = ' ';
    bool quote = false;
    const unsigned char* body = line + 2;
    for (int i = 0; body[i];) {
        unsigned char b = body[i];
        if (marked(escaped, i)) {
            p = escape(p, b);  // an escaped quote, as read back, leaves the mode as it is
            ++i;
        } else if (quote) {
            if (b == 0x22) {
                *p++ = '"';
                quote = false;
                ++i;
            } else {
                i += quoted(body + i, escaped ? escaped + i : nullptr, strict, p);
            }
        } else {
            char digits[4];
            int used = 1;
            switch (outside.of[b]) {
            case named: p = braced(p, nameof(b, strict, digits)); break;
            case itself:
                *p++ = static_cast<char>(b);
                quote = b == 0x22;
                break;
            case letter: *p++ = static_cast<char>(b + 0x20); break;
            case keyword: p = append(p, c64tokens[b - 0x80]); break;
            case dialectal: used = highbyte(body + i, escaped ? escaped + i : nullptr, dialect, p); break;
            }
            i += used;
        }
    }
    *p = '\0';
}

}  // namespace

const char* highkeyword(unsigned char b, unsigned char next, int dialect, int* used)
{
    *used = 1;
    bool c128 = isc128(dialect);
    if (c128 && b == 0xCE && next >= 2 && next <= 9) {
        *used = 2;
        return c128CEtokens[next];
    }
    if (b == 0xFE && next >= 2
        && ((dialect == c128basic70 && next <= c128FElast70)
            || (dialect == c128basic71 && next <= c128FElast71))) {
        *used = 2;
        return c128FEtokens[next];
    }
    if (c128 && b <= 0xFD) return c128tokens[b - 0xCC];
    if (dialect == graphics52 && b <= 0xFD) return graphics52tokens[b - 0xCC];
    if (dialect == tfc3 && b <= 0xE8) return tfc3tokens[b - 0xCC];
    return nullptr;
}

void detokenize(const unsigned char* line, char* text, int dialect, int strict)
{
    render(line, text, dialect, strict, nullptr);
}

int detokenizeexact(const unsigned char* line, char* text, int dialect, int strict)
{
    int size = 2;
    while (line[size]) ++size;
    ++size;  // the terminator is compared too
    if (size > tokenizedmax) {  // no program holds such a line; its text is as usual
        render(line, text, dialect, strict, nullptr);
        return 1;
    }
    // A line number above 63999 reads back with a message whatever the text.
    bool numberok = line[0] + 256u * line[1] <= linenumberlast;
    bool escaped[tokenizedmax] = {};
    unsigned char back[tokenizedmax];
    int length;
    auto readsback = [&] {
        render(line, text, dialect, strict, escaped);
        int errors = tokenize(text, back, &length, dialect, nullptr);
        return (!errors || !numberok) && length == size
               && std::memcmp(back, line, static_cast<std::size_t>(size)) == 0;
    };
    // Each round escapes the byte where reading back first goes wrong, so
    // the loop ends at the latest when every body byte is escaped.
    for (int round = 0; round < size; ++round) {
        if (readsback()) return !numberok;
        int first = 0;
        while (first < size && first < length && back[first] == line[first]) ++first;
        int i = first - 2;
        if (i < 0 || i >= size - 3 || escaped[i]) break;
        escaped[i] = true;
    }
    for (int i = 0; i < size - 3; ++i) escaped[i] = true;
    return !readsback() || !numberok;
}
