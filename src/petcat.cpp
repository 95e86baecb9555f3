// petcat's notation: its keywords, its brace names, its header line, and a
// line as its lister writes it.
#include <bit>
#include <cstring>
#include <iterator>

#include "morvane/lister.h"
#include "morvane/notation.h"
#include "morvane/tables.h"

namespace morvane {

namespace {

constexpr int codelast = 255;
constexpr int countlast = 255;

// The text a keyword search looks at: a keyword has at most this many
// characters, and the zeros behind them end every comparison.
constexpr int windowsize = 16;
struct window {
    unsigned char text[windowsize + searchwordsize];
    int length;
};

// The text from p up to end, at most windowsize characters; petcat reads
// keywords in lower case only, so a capital ends it too.
window windowof(const unsigned char* p, const unsigned char* end)
{
    window w = {};
    while (w.length < windowsize && p + w.length < end) {
        unsigned char c = p[w.length];
        if (c >= 'A' && c <= 'Z') break;
        w.text[w.length++] = c;
    }
    return w;
}

// One table of a dialect as its keywords are searched, in search order.
struct tablepart {
    const keywordsearch* search;
    const char* const* keywords;
    int first;
    int end;
    int base;              // the token of entry 0, for a table of single bytes
    unsigned char prefix;  // for a table of pairs: the first byte
};

int partsof(int dialect, tablepart* parts)
{
    int n = 0;
    parts[n++] = {&c64search, c64tokens, 0, static_cast<int>(std::size(c64tokens)), 0x80, 0};
    if (isc128(dialect)) {
        int last = dialect == c128basic70 ? c128FElast70 : c128FElast71;
        parts[n++] = {&c128FEsearch, c128FEtokens, 2, last + 1, 0, feprefix};
        parts[n++] = {&c128CEsearch, c128CEtokens, 2, static_cast<int>(std::size(c128CEtokens)), 0, ceprefix};
        parts[n++] = {&c128search, c128tokens, 0, static_cast<int>(std::size(c128tokens)), 0xCC, 0};
    } else if (dialect == tfc3) {
        parts[n++] = {&tfc3search, tfc3tokens, 0, static_cast<int>(std::size(tfc3tokens)), 0xCC, 0};
    } else if (dialect == graphics52) {
        parts[n++] = {&graphics52search, graphics52tokens, 0, static_cast<int>(std::size(graphics52tokens)), 0xCC, 0};
    }
    return n;
}
constexpr int partsmax = 4;

// petcat's spelling of a token, its keyword where it spells it as the
// dialect does; null where petcat has none.
const char* spelled(int dialect, unsigned char prefix, unsigned char code, const char* keyword)
{
    for (const petcatspelling& s : petcatspellings)
        if (s.dialect == dialect && s.prefix == prefix && s.code == code) return s.keyword;
    return keyword;
}

bool restmatches(const unsigned char* text, const char* keyword)
{
    for (int i = 0; keyword[i]; ++i)
        if (upper(text[i]) != static_cast<unsigned char>(keyword[i])) return false;
    return true;
}

// Whether keyword, in capitals, begins the window's text.
bool begins(const window& w, const char* keyword)
{
    for (int i = 0; keyword[i]; ++i)
        if (i >= w.length || upper(w.text[i]) != static_cast<unsigned char>(keyword[i])) return false;
    return true;
}

// The longest keyword of the dialect at the window's start, in petcat's
// spelling: its length, 0 for none; the first of the longest in search order.
int longest(const window& w, int dialect, unsigned char* token, int* tokensize)
{
    if (!w.length) return 0;
    unsigned char head = upper(w.text[0]);
    std::uint64_t word;
    std::memcpy(&word, w.text, sizeof word);
    tablepart parts[partsmax];
    int count = partsof(dialect, parts);
    int best = 0;
    for (int t = 0; t < count; ++t) {
        const tablepart& part = parts[t];
        for (int chunk = 0; chunk < part.end; chunk += 64) {
            std::uint64_t hits = headhits(part.search->heads + chunk, part.end - chunk < 64 ? part.end - chunk : 64, head);
            if (part.first > chunk) hits &= ~0ull << (part.first - chunk);
            for (; hits; hits &= hits - 1) {
                int i = chunk + std::countr_zero(hits);
                const char* keyword = part.keywords[i];
                int length = part.search->lengths[i];
                const char* own = spelled(dialect, part.prefix, static_cast<unsigned char>(part.prefix ? i : part.base + i), keyword);
                if (own != keyword) {
                    // A keyword that petcat spells otherwise is compared whole.
                    if (!own || !begins(w, own)) continue;
                    length = static_cast<int>(std::strlen(own));
                } else {
                    const searchword& sw = part.search->words[i];
                    if ((word ^ sw.text) & sw.mask) continue;
                    if (length > searchwordsize && !restmatches(w.text + searchwordsize, keyword + searchwordsize))
                        continue;
                }
                if (length <= best) continue;
                best = length;
                if (part.prefix) {
                    token[0] = part.prefix;
                    token[1] = static_cast<unsigned char>(i);
                    *tokensize = 2;
                } else {
                    token[0] = static_cast<unsigned char>(part.base + i);
                    *tokensize = 1;
                }
            }
        }
    }
    return best;
}

}  // namespace

int petcatkeyword(const unsigned char* text, const unsigned char* end, int dialect, unsigned char* token,
                  int* tokensize)
{
    return longest(windowof(text, end), dialect, token, tokensize);
}

const char* petcatname(unsigned char code) { return petcatquoted[code]; }

namespace {

int hexdigit(unsigned char c)
{
    c = lower(c);
    return isdecimal(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// One name, no count.
int petcatsingle(const char* name)
{
    std::size_t length = std::strlen(name);
    if (length == 0) return 0;
    if (length == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        if (c >= 'a' && c <= 'z') return c - 0x20;
        if (c >= 'A' && c <= 'Z') return c | 0x80;
        if (std::strchr("+-*/<=>^", c)) return c;
    }
    if (name[0] == '$' && length == 3 && hexdigit(static_cast<unsigned char>(name[1])) >= 0
        && hexdigit(static_cast<unsigned char>(name[2])) >= 0)
        return hexdigit(static_cast<unsigned char>(name[1])) * 16 + hexdigit(static_cast<unsigned char>(name[2]));
    if (isdecimal(static_cast<unsigned char>(name[0]))) {
        int code = 0;
        for (const char* p = name; *p; ++p) {
            if (!isdecimal(static_cast<unsigned char>(*p))) return 0;
            code = code * 10 + (*p - '0');
            if (code > codelast) return 0;
        }
        return code;
    }
    if (length > static_cast<std::size_t>(petcatnamemax)) return 0;
    char lowered[petcatnamemax + 1];
    for (std::size_t i = 0; i <= length; ++i) lowered[i] = static_cast<char>(lower(static_cast<unsigned char>(name[i])));
    int low = 0;
    int high = petcatnamesearch.count;
    while (low < high) {
        int middle = (low + high) / 2;
        int order = std::strcmp(petcatnamesearch.entries[middle].name, lowered);
        if (order == 0) return petcatnamesearch.entries[middle].code;
        if (order < 0) low = middle + 1;
        else high = middle;
    }
    return 0;
}

int countof(const char* digits, std::size_t length)
{
    if (length == 0 || length > 3) return 0;
    int count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (!isdecimal(static_cast<unsigned char>(digits[i]))) return 0;
        count = count * 10 + (digits[i] - '0');
    }
    return count <= countlast ? count : 0;
}

}  // namespace

int petcatcode(const char* name, int* count)
{
    *count = 1;
    constexpr std::size_t namemax = 31;
    std::size_t length = std::strlen(name);
    if (length > namemax) return 0;
    int code = petcatsingle(name);
    if (code) return code;
    char part[namemax + 1];
    // "down*3"
    const char* star = std::strrchr(name, '*');
    if (star && star > name && star[1]) {
        std::memcpy(part, name, static_cast<std::size_t>(star - name));
        part[star - name] = '\0';
        if ((code = petcatsingle(part))) {
            *count = countof(star + 1, std::strlen(star + 1));
            return code;
        }
    }
    // "3 down", "3down"
    const char* rest = name;
    while (isdecimal(static_cast<unsigned char>(*rest))) ++rest;
    std::size_t digits = static_cast<std::size_t>(rest - name);
    if (digits == 0) return 0;
    if (*rest == ' ') ++rest;
    if (!*rest || !(code = petcatsingle(rest))) return 0;
    *count = countof(name, digits);
    return code;
}

int petcatdialect(int address) { return address == 0x0801 ? c64basic : knownbasic(address); }

bool petcatheader(const char* line, char* name, int size, int* address)
{
    if (line[0] != ';') return false;
    std::size_t length = std::strlen(line);
    while (length > 1 && (line[length - 1] == ' ' || line[length - 1] == '\t')) --length;
    // ";" NAME " ==" four hex digits "=="
    constexpr std::size_t tail = 9;
    if (length < 1 + tail) return false;
    const char* end = line + length - tail;
    if (std::strncmp(end, " ==", 3) != 0 || end[7] != '=' || end[8] != '=') return false;
    int value = 0;
    for (int i = 3; i < 7; ++i) {
        int digit = hexdigit(static_cast<unsigned char>(end[i]));
        if (digit < 0) return false;
        value = value * 16 + digit;
    }
    *address = value;
    const char* from = line + 1;
    for (const char* p = from; p < end; ++p)
        if (*p == '/' || *p == '\\') from = p + 1;
    std::size_t n = static_cast<std::size_t>(end - from);
    if (n == 7 && std::strncmp(from, "<stdin>", 7) == 0) {
        from = "stdin.prg";
        n = 9;
    }
    if (n > static_cast<std::size_t>(size - 1)) n = static_cast<std::size_t>(size - 1);
    std::memcpy(name, from, n);
    name[n] = '\0';
    return true;
}

namespace {

// What the lister knows of a dialect beforehand. petcat's lister writes a
// letter as "{x}" where its bytes would begin a keyword of petcat's main
// table (the single-byte tokens; TFC3's and the C128 pairs are not among
// them, "rlum" is), even where a byte from 0x61 to 0x7A behind the letters
// would only make an abbreviation of one ("pR"). Beyond that a letter or a
// token is looked at again where the text behind it could make a longer
// keyword: a token that begins a longer keyword, a letter that begins two
// letters of one.
struct dialectfacts {
    const char* guards[26][24];  // petcat's main table, by first letter, in capitals
    int guardcount[26];
    bool guardpair[26][26];      // the first two letters of a main-table keyword
    bool textpair[26][26];       // of any keyword of the dialect
    bool extendable[256];        // the single-byte tokens that begin a longer keyword
    bool extendablefe[64];
    bool extendablece[16];
};
constexpr int dialectmax = c128basic71 + 1;

int letterindex(char c) { return lower(static_cast<unsigned char>(c)) - 'a'; }

bool beginslonger(const char* keyword, const char* other)
{
    std::size_t n = std::strlen(keyword);
    return std::strlen(other) > n && std::strncmp(keyword, other, n) == 0;
}

void addpair(bool pairs[26][26], const char* keyword)
{
    if (isletter(static_cast<unsigned char>(keyword[0])) && isletter(static_cast<unsigned char>(keyword[1])))
        pairs[letterindex(keyword[0])][letterindex(keyword[1])] = true;
}

void addguard(dialectfacts& f, const char* keyword)
{
    if (!isletter(static_cast<unsigned char>(keyword[0]))) return;
    int first = letterindex(keyword[0]);
    if (f.guardcount[first] < static_cast<int>(std::size(f.guards[first]))) f.guards[first][f.guardcount[first]++] = keyword;
    addpair(f.guardpair, keyword);
}

dialectfacts factsof(int dialect)
{
    dialectfacts f = {};
    for (const char* keyword : c64tokens) addguard(f, keyword);
    if (isc128(dialect)) {
        for (const char* keyword : c128tokens) addguard(f, keyword);
        for (const char* keyword : petcatc128guards) addguard(f, keyword);
    }
    // Every keyword of the dialect in petcat's spelling, and the one petcat
    // reads that the dialect has not.
    const char* all[256];
    unsigned char prefixes[256];
    unsigned char codes[256];
    int n = 0;
    tablepart parts[partsmax];
    int count = partsof(dialect, parts);
    for (int t = 0; t < count; ++t) {
        for (int i = parts[t].first; i < parts[t].end; ++i) {
            unsigned char code = static_cast<unsigned char>(parts[t].prefix ? i : parts[t].base + i);
            const char* keyword = spelled(dialect, parts[t].prefix, code, parts[t].keywords[i]);
            if (!keyword || !keyword[0]) continue;
            all[n] = keyword;
            prefixes[n] = parts[t].prefix;
            codes[n++] = code;
        }
    }
    if (isc128(dialect))
        for (const char* keyword : petcatc128keywords) all[n] = keyword, prefixes[n] = 0xFF, codes[n++] = 0;
    for (int i = 0; i < n; ++i) {
        addpair(f.textpair, all[i]);
        bool longer = false;
        for (int j = 0; j < n; ++j) longer |= beginslonger(all[i], all[j]);
        if (!longer || prefixes[i] == 0xFF) continue;
        if (prefixes[i] == feprefix) f.extendablefe[codes[i] & 63] = true;
        else if (prefixes[i] == ceprefix) f.extendablece[codes[i] & 15] = true;
        else f.extendable[codes[i]] = true;
    }
    return f;
}

struct allfacts {
    dialectfacts of[dialectmax];
};
allfacts makefacts()
{
    allfacts a;
    for (int d = 1; d < dialectmax; ++d) a.of[d] = factsof(d);
    return a;
}
const dialectfacts& factsfor(int dialect)
{
    static const allfacts facts = makefacts();
    return facts.of[dialect];
}

// petcat's own rule for a letter at body[i] (a capital's byte 0x41-0x5A):
// whether its bytes begin a main-table keyword, or an abbreviation of one.
bool petcatguards(const unsigned char* body, int i, int n, const dialectfacts& f)
{
    if (i + 1 >= n) return false;
    unsigned char next = body[i + 1];
    int second = next >= 0x41 && next <= 0x5A ? next - 0x41 : next >= 0x61 && next <= 0x7A ? next - 0x61 : -1;
    int first = body[i] - 0x41;
    if (second < 0 || !f.guardpair[first][second]) return false;
    for (int k = 0; k < f.guardcount[first]; ++k) {
        const char* keyword = f.guards[first][k];
        for (int j = 0;; ++j) {
            if (!keyword[j]) return true;
            if (i + j >= n) break;
            unsigned char b = body[i + j];
            unsigned char c = static_cast<unsigned char>(keyword[j]);
            if (c >= 'A' && c <= 'Z') {
                if (b == c) continue;
                if (j > 0 && b == (c | 0x20)) return true;  // an abbreviation, to petcat
                break;
            }
            if (b != c) break;
        }
    }
    return false;
}

// A spot of the text that the second look may escape: where its text
// begins, how long it is, and the body bytes it stands for.
struct spot {
    unsigned short at;
    unsigned short length;
    unsigned char first;  // index of its first body byte
    unsigned char count;  // 1, or 2 for a C128 pair
    bool token;
    bool escaped;
};

char* appendlower(char* p, const char* s)
{
    while (*s) *p++ = static_cast<char>(lower(static_cast<unsigned char>(*s++)));
    return p;
}

char* append(char* p, const char* s)
{
    while (*s) *p++ = *s++;
    return p;
}

char* hexescape(char* p, unsigned char b)
{
    constexpr char digits[] = "0123456789abcdef";
    *p++ = '{';
    *p++ = '$';
    *p++ = digits[b >> 4];
    *p++ = digits[b & 15];
    *p++ = '}';
    return p;
}

char* number(char* p, unsigned value)
{
    char digits[5];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = n; i < 5; ++i) *p++ = ' ';
    while (n) *p++ = digits[--n];
    *p++ = ' ';
    return p;
}

// The keyword that a token starting at body[0] lists as, in petcat's
// spelling, and how many bytes it takes; null to write the byte as {$hh}.
// Graphics52 is listed as petcat lists BASIC 2.0, which it lacks.
const char* tokenword(const unsigned char* body, int dialect, int* used)
{
    *used = 1;
    unsigned char b = body[0];
    if (b <= 0xCB) return c64tokens[b - 0x80];
    if (b == 0xFF) return "~";
    if (dialect == graphics52 || dialect == c64basic) return nullptr;
    const char* keyword = highkeyword(b, body[1], dialect, used);
    if (keyword) keyword = spelled(dialect, *used == 2 ? b : 0, *used == 2 ? body[1] : b, keyword);
    if (!keyword || !keyword[0]) {
        *used = 1;
        return nullptr;
    }
    return keyword;
}

// Whether a keyword of the dialect, as this program and petcat read it,
// begins at text and ends before limit: the longest one's length.
int keywordat(const char* text, const char* limit, int dialect)
{
    window w = windowof(reinterpret_cast<const unsigned char*>(text), reinterpret_cast<const unsigned char*>(limit));
    unsigned char token[2];
    int size;
    int length = longest(w, dialect, token, &size);
    if (isc128(dialect))
        for (const char* keyword : petcatc128keywords)
            if (begins(w, keyword) && static_cast<int>(std::strlen(keyword)) > length) length = static_cast<int>(std::strlen(keyword));
    return length;
}

constexpr int nomode = 0;
constexpr int remmode = 1;
constexpr int datamode = 2;

}  // namespace

void petcatline(const unsigned char* line, char* text, int dialect)
{
    const dialectfacts& facts = factsfor(dialect);
    char* p = number(text, line[0] + 256u * line[1]);
    char* start = p;
    const unsigned char* body = line + 2;
    int n = 0;
    while (body[n]) ++n;
    // petcat's tokenizer drops the blanks in front of a body: a body that
    // begins with one has its blanks as {$20} up to its first character
    // that is neither blank nor quote; and behind the first of the blanks
    // that end the line.
    int lead = 0;
    if (n && body[0] == ' ')
        while (lead < n && (body[lead] == ' ' || body[lead] == '"')) ++lead;
    int trail = n;
    while (trail > 0 && body[trail - 1] == ' ') --trail;

    spot spots[tokenizedmax];
    int spotcount = 0;
    bool quote = false;
    int mode = nomode;
    for (int i = 0; i < n;) {
        unsigned char b = body[i];
        if (b == ' ') {
            p = i < lead || i > trail ? append(p, "{$20}") : (*p++ = ' ', p);
            ++i;
            continue;
        }
        if (b == '"') {
            quote = !quote;
            *p++ = '"';
            ++i;
            continue;
        }
        if (mode != nomode) {
            if (mode == datamode && !quote && b == ':') mode = nomode;
            p = b >= 0x80 ? hexescape(p, b) : append(p, petcatquoted[b]);
            ++i;
            continue;
        }
        if (quote) {
            p = append(p, petcatquoted[b]);
            ++i;
            continue;
        }
        if (b < 0x80) {
            if (b >= 0x41 && b <= 0x5A) {
                if (petcatguards(body, i, n, facts)) {
                    *p++ = '{';
                    *p++ = static_cast<char>(b | 0x20);
                    *p++ = '}';
                } else {
                    unsigned char next = i + 1 < n ? body[i + 1] : 0;
                    if ((next >= 0x41 && next <= 0x5A && facts.textpair[b - 0x41][next - 0x41]) || (next >= 0x80 && next != 0xFF))
                        spots[spotcount++] = {static_cast<unsigned short>(p - start), 1, static_cast<unsigned char>(i), 1, false, false};
                    *p++ = static_cast<char>(b | 0x20);
                }
            } else {
                p = append(p, petcatunquoted[b]);
            }
            ++i;
            continue;
        }
        int used;
        const char* keyword = tokenword(body + i, dialect, &used);
        if (!keyword) {
            p = hexescape(p, b);
        } else {
            char* from = p;
            p = appendlower(p, keyword);
            bool longer = used == 2 ? (b == feprefix ? facts.extendablefe[body[i + 1] & 63] : facts.extendablece[body[i + 1] & 15])
                                    : facts.extendable[b];
            if (longer && i + used < n)
                spots[spotcount++] = {static_cast<unsigned short>(from - start), static_cast<unsigned short>(p - from),
                                      static_cast<unsigned char>(i), static_cast<unsigned char>(used), true, false};
            if (b == remtoken) mode = remmode;
            if (b == datatoken) mode = datamode;
        }
        i += used;
    }
    *p = '\0';
    if (!spotcount) return;

    // The second look, from the right: each escape ends the text that the
    // spots before it can take into a keyword, since no keyword holds a brace.
    const char* limit = p;
    bool any = false;
    for (int s = spotcount - 1; s >= 0; --s) {
        spot& at = spots[s];
        int length = keywordat(start + at.at, limit, dialect);
        if (at.token ? length > at.length : length > 0) {
            at.escaped = true;
            limit = start + at.at;
            any = true;
        }
    }
    if (!any) return;
    char copy[linetextmax];
    std::size_t size = static_cast<std::size_t>(p - start);
    std::memcpy(copy, start, size);
    char* out = start;
    std::size_t from = 0;
    for (int s = 0; s < spotcount; ++s) {
        const spot& at = spots[s];
        if (!at.escaped) continue;
        std::memcpy(out, copy + from, at.at - from);
        out += at.at - from;
        for (int k = 0; k < at.count; ++k) {
            unsigned char b = body[at.first + k];
            if (at.token) {
                out = hexescape(out, b);
            } else {
                *out++ = '{';
                *out++ = static_cast<char>(b | 0x20);
                *out++ = '}';
            }
        }
        from = at.at + at.length;
    }
    std::memcpy(out, copy + from, size - from);
    out[size - from] = '\0';
}

}  // namespace morvane
