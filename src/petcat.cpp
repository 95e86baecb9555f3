// petcat's notation: its keywords, its brace names, its header line, and a
// line as its lister writes it.
#include <atomic>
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
constexpr int dialectmax = dialectlast + 1;


// The text a keyword search looks at where it may not read on to the end
// of the line: a keyword has at most this many characters, and the zeros
// behind them end every comparison.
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
constexpr int partsmax = 4;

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
    } else if (dialect == basic35) {
        parts[n++] = {&basic35search, basic35tokens, 0, static_cast<int>(std::size(basic35tokens)), 0xCC, 0};
    } else if (dialect == basic4) {
        parts[n++] = {&basic4search, basic4tokens, 0, static_cast<int>(std::size(basic4tokens)), 0xCC, 0};
    }
    return n;
}

unsigned char codeof(const tablepart& part, int i) { return static_cast<unsigned char>(part.prefix ? i : part.base + i); }

// petcat's spelling of a token, its keyword where it spells it as the
// dialect does; null where petcat has none.
const char* spelled(int dialect, unsigned char prefix, unsigned char code, const char* keyword)
{
    for (const petcatspelling& s : petcatspellings)
        if (s.dialect == dialect && s.prefix == prefix && s.code == code) return s.keyword;
    return keyword;
}


// Whether keyword, in capitals, begins the text, which ends with a zero.
bool begins(const unsigned char* text, const char* keyword)
{
    for (int i = 0; keyword[i]; ++i)
        if (upper(text[i]) != static_cast<unsigned char>(keyword[i])) return false;
    return true;
}


}  // namespace

// What the keyword search knows of a dialect beforehand: the entries that
// petcat spells otherwise or lacks, which the table search passes over, and
// the entries that a longer keyword searched after them begins with, where
// the first match is not the longest one.
struct petcatkeywords {
    int dialect;
    tablepart parts[partsmax];
    int count;
    std::uint64_t skipped[partsmax][2];
    std::uint64_t shorter[partsmax][2];
    const char* own[3];  // petcat's own spellings
    unsigned char ownprefix[3];
    unsigned char owncode[3];
    int owncount;
};

namespace {


bool flagged(const std::uint64_t* bits, int i) { return bits[i / 64] >> (i % 64) & 1; }

// Whether other is a longer keyword that keyword begins.
bool beginslonger(const char* keyword, const char* other)
{
    if (keyword[0] != other[0]) return false;
    int i = 1;
    while (keyword[i] && keyword[i] == other[i]) ++i;
    return !keyword[i] && other[i];
}
void flag(std::uint64_t* bits, int i) { bits[i / 64] |= 1ull << (i % 64); }

void keywordsof(int dialect, petcatkeywords& f)
{
    f = {};
    f.dialect = dialect;
    f.count = partsof(dialect, f.parts);
    for (int t = 0; t < f.count; ++t) {
        const tablepart& part = f.parts[t];
        for (int i = part.first; i < part.end; ++i) {
            const char* keyword = part.keywords[i];
            const char* own = spelled(dialect, part.prefix, codeof(part, i), keyword);
            if (own == keyword) continue;
            flag(f.skipped[t], i);
            if (own && f.owncount < 3) {
                f.own[f.owncount] = own;
                f.ownprefix[f.owncount] = part.prefix;
                f.owncode[f.owncount++] = codeof(part, i);
            }
        }
    }
    for (int t = 0; t < f.count; ++t) {
        for (int i = f.parts[t].first; i < f.parts[t].end; ++i) {
            const char* keyword = f.parts[t].keywords[i];
            if (!keyword[0] || flagged(f.skipped[t], i)) continue;
            for (int u = t; u < f.count; ++u)
                for (int j = u == t ? i + 1 : f.parts[u].first; j < f.parts[u].end; ++j)
                    if (beginslonger(keyword, f.parts[u].keywords[j])) flag(f.shorter[t], i);
            for (int k = 0; k < f.owncount; ++k)
                if (beginslonger(keyword, f.own[k])) flag(f.shorter[t], i);
        }
    }
}

petcatkeywords keywordsmade[dialectmax];
std::atomic<int> keywordsstate[dialectmax];

[[gnu::noinline]] void makekeywords(int dialect)
{
    keywordsof(dialect, keywordsmade[dialect]);
    madenow(keywordsstate[dialect]);
}

const petcatkeywords& keywordsfor(int dialect)
{
    if (tomake(keywordsstate[dialect])) makekeywords(dialect);
    return keywordsmade[dialect];
}

void settoken(const tablepart& part, int i, unsigned char* token, int* tokensize)
{
    if (part.prefix) {
        token[0] = part.prefix;
        token[1] = static_cast<unsigned char>(i);
        *tokensize = 2;
    } else {
        token[0] = static_cast<unsigned char>(part.base + i);
        *tokensize = 1;
    }
}

// The longest keyword of the dialect at the window's start, in petcat's
// spelling: its length, 0 for none; the first of the longest in search order.
int longest(const window& w, int dialect, unsigned char* token, int* tokensize)
{
    if (!w.length) return 0;
    const petcatkeywords& f = keywordsfor(dialect);
    unsigned char head = upper(w.text[0]);
    std::uint64_t word;
    std::memcpy(&word, w.text, sizeof word);
    int best = 0;
    for (int t = 0; t < f.count; ++t) {
        const tablepart& part = f.parts[t];
        for (int chunk = 0; chunk < part.end; chunk += 64) {
            std::uint64_t hits = headhits(part.search->heads + chunk, part.end - chunk < 64 ? part.end - chunk : 64, head);
            if (part.first > chunk) hits &= ~0ull << (part.first - chunk);
            hits &= ~f.skipped[t][chunk / 64];
            for (; hits; hits &= hits - 1) {
                int i = chunk + std::countr_zero(hits);
                const searchword& sw = part.search->words[i];
                int length = part.search->lengths[i];
                if ((word ^ sw.text) & sw.mask) continue;
                if (length > searchwordsize && !restmatches(w.text + searchwordsize, part.keywords[i] + searchwordsize))
                    continue;
                if (length <= best) continue;
                best = length;
                settoken(part, i, token, tokensize);
            }
        }
        for (int k = 0; k < f.owncount; ++k) {
            int code = f.owncode[k];
            bool inpart = part.prefix ? f.ownprefix[k] == part.prefix : code >= part.base + part.first && code < part.base + part.end;
            if (!inpart || !begins(w.text, f.own[k])) continue;
            int length = static_cast<int>(std::strlen(f.own[k]));
            if (length <= best) continue;
            best = length;
            settoken(part, part.prefix ? code : code - part.base, token, tokensize);
        }
    }
    return best;
}

}  // namespace

const petcatkeywords* petcatkeywordsof(int dialect)
{
    return dialect >= 0 && dialect < dialectmax ? &keywordsfor(dialect) : nullptr;
}

int petcatkeyword(const unsigned char* text, const unsigned char* end, const petcatkeywords* keywords, unsigned char* token,
                  int* tokensize)
{
    if (!keywords || text >= end) return 0;
    unsigned char c = text[0];
    if (c >= 'A' && c <= 'Z') return 0;  // a capital is a shifted letter
    const petcatkeywords& f = *keywords;
    int dialect = f.dialect;
    unsigned char head = upper(c);
    for (int k = 0; k < f.owncount; ++k)
        if (static_cast<unsigned char>(f.own[k][0]) == head && begins(text, f.own[k]))
            return longest(windowof(text, end), dialect, token, tokensize);
    std::uint64_t word = wordat(text, end);
    // The first match in search order, as this program's own tokenizer
    // takes it, is the longest one but where petcat spells a keyword its
    // own way, a later keyword begins with it, or a capital lies inside it.
    for (int t = 0; t < f.count; ++t) {
        const tablepart& part = f.parts[t];
        for (int chunk = 0; chunk < part.end; chunk += 64) {
            std::uint64_t hits = headhits(part.search->heads + chunk, part.end - chunk < 64 ? part.end - chunk : 64, head);
            if (part.first > chunk) hits &= ~0ull << (part.first - chunk);
            hits &= ~f.skipped[t][chunk / 64];
            for (; hits; hits &= hits - 1) {
                int i = chunk + std::countr_zero(hits);
                const searchword& sw = part.search->words[i];
                if ((word ^ sw.text) & sw.mask) continue;
                int length = part.search->lengths[i];
                if (length > searchwordsize && !restmatches(text + searchwordsize, part.keywords[i] + searchwordsize))
                    continue;
                // A letter of the text that matched a letter of the keyword
                // is a capital where its bit 5 is clear: the mask is 0xDF there.
                constexpr std::uint64_t bit5 = 0x2020202020202020ull;
                constexpr std::uint64_t bit6 = 0x4040404040404040ull;
                std::uint64_t letters = ((sw.mask & bit6) >> 1) & ~sw.mask & bit5;
                bool capital = (word & letters) != letters;
                for (int k = searchwordsize; k < length; ++k) capital |= text[k] >= 'A' && text[k] <= 'Z';
                if (capital || flagged(f.shorter[t], i)) return longest(windowof(text, end), dialect, token, tokensize);
                settoken(part, i, token, tokensize);
                return length;
            }
        }
    }
    return 0;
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
    char padded[petcatnamemax + 1] = {};
    std::memcpy(padded, name, length);
    std::uint64_t first;
    std::uint64_t second;
    std::memcpy(&first, padded, sizeof first);
    std::memcpy(&second, padded + searchwordsize, sizeof second);
    unsigned char head = upper(static_cast<unsigned char>(name[0]));
    for (int chunk = 0; chunk < petcatnamesearch.count; chunk += 64) {
        int count = petcatnamesearch.count - chunk < 64 ? petcatnamesearch.count - chunk : 64;
        for (std::uint64_t hits = headhits(petcatnamesearch.heads + chunk, count, head); hits; hits &= hits - 1) {
            int i = chunk + std::countr_zero(hits);
            const searchword* words = petcatnamesearch.words[i];
            if (!((first ^ words[0].text) & words[0].mask) && !((second ^ words[1].text) & words[1].mask))
                return petcatnamesearch.codes[i];
        }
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

// The dialects beyond the five whose keywords are single bytes from 0xCC
// on, as the lister's tables take them; the prefixed ones (Simons' BASIC,
// BASIC 10 and 65) and BASIC 1.0 (no GO) are not written in this notation.
bool petcatlists(int dialect) { return (dialect >= c64basic && dialect <= c128basic71) || dialect == basic35 || dialect == basic4; }

int petcatdialect(int address) { return address == 0x0801 ? c64basic : knownbasic(address); }

bool petcatheader(const char* line, char* name, int size, int* address)
{
    if (!line || !name || size <= 0 || line[0] != ';') return false;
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

bool petcatmistyped(const char* line)
{
    if (line[0] != ';') return false;
    auto word = [](char c) {
        return isletter(static_cast<unsigned char>(c)) || isdecimal(static_cast<unsigned char>(c));
    };
    // The line begins with ";", so there is a character before every "==".
    for (const char* p = std::strstr(line, "=="); p; p = std::strstr(p + 1, "=="))
        if (word(p[-1]) || word(p[2])) return true;
    return false;
}

namespace {

// What the lister knows of a dialect beforehand. petcat's lister writes a
// letter as "{x}" where its bytes would begin a keyword of petcat's main
// table (the single-byte tokens; TFC3's and the C128 pairs are not among
// them, "rlum" is), even where a byte from 0x61 to 0x7A behind the letters
// would only make an abbreviation of one ("pR"). Beyond that a letter or a
// token is looked at again where the text behind it could make a longer
// keyword: a letter and the letter behind it that begin a keyword, a token
// and the character behind it that a longer keyword goes on with.
struct letterset {
    std::uint64_t bits[2];
    bool has(unsigned char c) const { return c < 128 && (bits[c / 64] >> (c % 64) & 1); }
    void add(unsigned char c) { bits[c / 64] |= 1ull << (c % 64); }
};
constexpr int guardsmax = 8;
struct dialectfacts {
    const char* guards[26][26][guardsmax];  // petcat's main table, by first two letters, in capitals
    unsigned char guardcount[26][26];
    bool textpair[26][26];   // of any keyword of the dialect
    letterset longer[256];   // behind a single-byte token: what a longer keyword goes on with
    letterset longerfe[64];
    letterset longerce[16];
};

int letterindex(char c) { return lower(static_cast<unsigned char>(c)) - 'a'; }

void addpair(bool pairs[26][26], const char* keyword)
{
    if (isletter(static_cast<unsigned char>(keyword[0])) && isletter(static_cast<unsigned char>(keyword[1])))
        pairs[letterindex(keyword[0])][letterindex(keyword[1])] = true;
}

void addguard(dialectfacts& f, const char* keyword)
{
    if (!isletter(static_cast<unsigned char>(keyword[0])) || !isletter(static_cast<unsigned char>(keyword[1]))) return;
    int first = letterindex(keyword[0]);
    int second = letterindex(keyword[1]);
    if (f.guardcount[first][second] < guardsmax) f.guards[first][second][f.guardcount[first][second]++] = keyword;
}

void factsof(int dialect, dialectfacts& f)
{
    f = {};
    for (const char* keyword : c64tokens) addguard(f, keyword);
    if (isc128(dialect)) {
        for (const char* keyword : c128tokens) addguard(f, keyword);
        for (const char* keyword : petcatc128guards) addguard(f, keyword);
    }
    // Every keyword of the dialect in petcat's spelling, and the one petcat
    // reads that the dialect has not.
    constexpr unsigned char none = 0xFF;
    const char* all[256];
    unsigned char prefixes[256];
    unsigned char codes[256];
    int n = 0;
    tablepart parts[partsmax];
    int count = partsof(dialect, parts);
    for (int t = 0; t < count; ++t) {
        for (int i = parts[t].first; i < parts[t].end; ++i) {
            const char* keyword = spelled(dialect, parts[t].prefix, codeof(parts[t], i), parts[t].keywords[i]);
            if (!keyword || !keyword[0]) continue;
            all[n] = keyword;
            prefixes[n] = parts[t].prefix;
            codes[n++] = codeof(parts[t], i);
        }
    }
    if (isc128(dialect))
        for (const char* keyword : petcatc128keywords) all[n] = keyword, prefixes[n] = none, codes[n++] = 0;
    for (int i = 0; i < n; ++i) {
        addpair(f.textpair, all[i]);
        if (prefixes[i] == none) continue;
        std::size_t length = std::strlen(all[i]);
        for (int j = 0; j < n; ++j) {
            if (!beginslonger(all[i], all[j])) continue;
            unsigned char next = lower(static_cast<unsigned char>(all[j][length]));
            if (prefixes[i] == feprefix) f.longerfe[codes[i] & 63].add(next);
            else if (prefixes[i] == ceprefix) f.longerce[codes[i] & 15].add(next);
            else f.longer[codes[i]].add(next);
        }
    }
}

// One code's text as the lister writes it, copied eight characters at a
// time: a copy may write beyond the text, but never beyond the thirteen
// characters that each body byte may take of the area.
constexpr int copysize = 8;
struct piece {
    char text[15];
    unsigned char length;
};
static_assert(sizeof(piece) == 16);

char* put(char* p, const piece& part)
{
    std::memcpy(p, part.text, copysize);
    if (part.length > copysize) std::memcpy(p + part.length - copysize, part.text + part.length - copysize, copysize);
    return p + part.length;
}

// What a code is to the loop: copied as it is, or looked at.
enum codekind : unsigned char {
    copied,   // its text, of eight characters at most, taken by one copy
    twice,    // its text, of more, taken by two
    ends,     // the terminator
    quotes,   // the quote character
    letter,   // outside quotes: a letter, which may begin a keyword
    token,    // outside quotes: a token that ends a mode, begins one or may read as a longer keyword
    colon,    // behind DATA, a colon may end it
};
// The codes on one side of the quotes: outside them, inside them, and
// behind REM and DATA whatever the quotes.
struct pieceset {
    piece pieces[256];
    codekind kinds[256];
};
constexpr int outsideset = 0;
constexpr int insideset = 1;
constexpr int verbatimset = 2;

piece pieceof(const char* text)
{
    piece made = {};
    std::size_t length = std::strlen(text);
    std::memcpy(made.text, text, length);
    made.length = static_cast<unsigned char>(length);
    return made;
}

piece lowered(const char* keyword)
{
    piece made = pieceof(keyword);
    for (int i = 0; i < made.length; ++i) made.text[i] = static_cast<char>(lower(static_cast<unsigned char>(made.text[i])));
    return made;
}

piece hexpiece(unsigned char b)
{
    constexpr char digits[] = "0123456789abcdef";
    const char text[] = {'{', '$', digits[b >> 4], digits[b & 15], '}', '\0'};
    return pieceof(text);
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

// Outside quotes a token's text: a keyword in lower case, or nothing for
// one that petcat writes as {$hh}; the C128 pairs apart.
struct byteset {
    std::uint64_t bits[4];
    bool has(unsigned char b) const { return bits[b / 64] >> (b % 64) & 1; }
    void add(unsigned char b) { bits[b / 64] |= 1ull << (b % 64); }
};
struct dialectlister {
    dialectfacts facts;
    pieceset sets[3];
    piece words[256];
    piece fewords[64];
    piece cewords[16];
    unsigned char firsts[128];  // the first character of a code below 0x80 outside quotes
    byteset extended[256];      // behind a single-byte token: the codes whose text a longer keyword goes on with
};

void listerof(int dialect, dialectlister& l)
{
    l = {};
    factsof(dialect, l.facts);
    bool c128 = isc128(dialect);
    for (int code = 0x80; code < 256; ++code) {
        unsigned char b = static_cast<unsigned char>(code);
        unsigned char bytes[2] = {b, 0};
        int used;
        const char* keyword = tokenword(bytes, dialect, &used);
        if (keyword && !(c128 && (b == ceprefix || b == feprefix))) l.words[b] = lowered(keyword);
    }
    for (int second = 0; c128 && second < 64; ++second) {
        for (unsigned char prefix : {feprefix, ceprefix}) {
            if (prefix == ceprefix && second >= 16) continue;
            unsigned char bytes[2] = {prefix, static_cast<unsigned char>(second)};
            int used;
            const char* keyword = tokenword(bytes, dialect, &used);
            if (!keyword || used != 2) continue;
            (prefix == feprefix ? l.fewords[second] : l.cewords[second]) = lowered(keyword);
        }
    }
    for (int code = 0; code < 128; ++code)
        l.firsts[code] = code >= 0x41 && code <= 0x5A ? static_cast<unsigned char>(code | 0x20)
                                                       : static_cast<unsigned char>(petcatunquoted[code][0]);
    // A code at or above 0x80 may be a C128 prefix, whose text depends on
    // the byte behind it: it counts whatever that is.
    for (int code = 0x80; code < 256; ++code) {
        if (!l.facts.longer[code].bits[0] && !l.facts.longer[code].bits[1]) continue;
        for (int next = 1; next < 256; ++next) {
            unsigned char b = static_cast<unsigned char>(next);
            bool prefix = c128 && (b == feprefix || b == ceprefix);
            unsigned char first = b < 0x80 ? l.firsts[b] : l.words[b].length ? static_cast<unsigned char>(l.words[b].text[0]) : '{';
            if (prefix || l.facts.longer[code].has(first)) l.extended[code].add(b);
        }
    }
    for (int code = 0; code < 256; ++code) {
        unsigned char b = static_cast<unsigned char>(code);
        for (int s = 0; s < 3; ++s) {
            piece& made = l.sets[s].pieces[b];
            codekind& kind = l.sets[s].kinds[b];
            if (b == 0) kind = ends;
            else if (b == 0x22) kind = quotes;
            else if (b == 0x20) made = pieceof(" ");
            else if (s == verbatimset && b == ':') kind = colon;
            else if (s == verbatimset && b >= 0x80) made = hexpiece(b);
            else if (s == insideset || s == verbatimset) made = pieceof(petcatquoted[b]);
            else if (b >= 0x41 && b <= 0x5A) kind = letter;
            else if (b < 0x80) made = pieceof(petcatunquoted[b]);
            else if (b <= 0xCB && b != remtoken && b != datatoken && !l.facts.longer[b].bits[0] && !l.facts.longer[b].bits[1])
                made = l.words[b];
            else if (b == 0xFF) made = l.words[b];
            else kind = token;
            if (kind == copied && made.length > copysize) kind = twice;
        }
    }
}

dialectlister listersmade[dialectmax];
std::atomic<int> listersstate[dialectmax];

// Made once, and found, apart from the lines that use it: the compiler
// would otherwise build both into the line's loop, which then has fewer
// registers left (a tenth more instructions a byte).
[[gnu::noinline]] void makelister(int dialect)
{
    listerof(dialect, listersmade[dialect]);
    madenow(listersstate[dialect]);
}

[[gnu::noinline]] const dialectlister& listerfor(int dialect)
{
    if (tomake(listersstate[dialect])) makelister(dialect);
    return listersmade[dialect];
}

// The text of the token at body[0] in the dialect, and how many bytes it
// takes: a C128 prefix takes its second byte along where the pair is a keyword.
const piece& wordof(const dialectlister& lister, const unsigned char* body, int dialect, int* used)
{
    unsigned char b = body[0];
    *used = 1;
    if (isc128(dialect) && (b == feprefix || b == ceprefix) && body[1] < (b == feprefix ? 64 : 16)) {
        const piece& pair = b == feprefix ? lister.fewords[body[1]] : lister.cewords[body[1]];
        if (pair.length) {
            *used = 2;
            return pair;
        }
    }
    return lister.words[b];
}

// The first character of what the code at body[0] lists as outside
// quotes, or one it might be: a letter may come out braced.
unsigned char firstcharacter(const dialectlister& lister, const unsigned char* body, int dialect)
{
    if (body[0] < 0x80) return lister.firsts[body[0]];
    int used;
    const piece& word = wordof(lister, body, dialect, &used);
    return word.length ? static_cast<unsigned char>(word.text[0]) : '{';
}

// petcat's own rule for a letter at body[i] (a capital's byte 0x41-0x5A):
// whether its bytes begin a main-table keyword, or an abbreviation of one.
bool petcatguards(const unsigned char* body, int i, int n, const dialectfacts& f)
{
    if (i + 1 >= n) return false;
    unsigned char next = body[i + 1];
    int second = next >= 0x41 && next <= 0x5A ? next - 0x41 : next >= 0x61 && next <= 0x7A ? next - 0x61 : -1;
    int first = body[i] - 0x41;
    if (second < 0) return false;
    for (int k = 0; k < f.guardcount[first][second]; ++k) {
        const char* keyword = f.guards[first][second][k];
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

char* append(char* p, const char* s)
{
    while (*s) *p++ = *s++;
    return p;
}

char* hexescape(char* p, unsigned char b) { return put(p, hexpiece(b)); }

// The line number right-aligned in five places, and its blank: the blanks
// go down in one copy, the digits over them from the last one back.
char* number(char* p, unsigned value)
{
    std::memcpy(p, "        ", copysize);
    char* q = p + 5;
    do {
        *--q = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return p + 6;
}

// The length of the longest keyword of the dialect, as this program and
// petcat read it, that begins at text and ends before limit.
int keywordat(const char* text, const char* limit, int dialect)
{
    window w = windowof(reinterpret_cast<const unsigned char*>(text), reinterpret_cast<const unsigned char*>(limit));
    unsigned char token[2];
    int size;
    int length = longest(w, dialect, token, &size);
    if (isc128(dialect))
        for (const char* keyword : petcatc128keywords)
            if (begins(w.text, keyword) && static_cast<int>(std::strlen(keyword)) > length) length = static_cast<int>(std::strlen(keyword));
    return length;
}

constexpr int nomode = 0;
constexpr int remmode = 1;
constexpr int datamode = 2;

// Escapes the spots that the text behind them would take into a longer
// keyword, deciding from the right: each escape ends the text that the
// spots before it can take into a keyword, since no keyword holds a brace.
void secondlook(const unsigned char* body, char* start, char* end, spot* spots, int count, int dialect)
{
    const char* limit = end;
    bool any = false;
    for (int s = count - 1; s >= 0; --s) {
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
    std::size_t size = static_cast<std::size_t>(end - start);
    std::memcpy(copy, start, size);
    char* out = start;
    std::size_t from = 0;
    for (int s = 0; s < count; ++s) {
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

}  // namespace

void petcatline(const unsigned char* line, char* text, int dialect)
{
    const dialectlister& lister = listerfor(dialect);
    const dialectfacts& facts = lister.facts;
    char* p = number(text, line[0] + 256u * line[1]);
    char* start = p;
    // petcat's tokenizer drops the blanks in front of a body: a body that
    // begins with one has its blanks as {$20} up to its first character
    // that is neither blank nor quote; and behind the first of the blanks
    // that end the line. The loop takes what lies between, with a zero
    // where the blanks at the end begin.
    int n = static_cast<int>(std::strlen(reinterpret_cast<const char*>(line + 2)));
    unsigned char copy[tokenizedmax + 1];
    const unsigned char* body = line + 2;
    if (n && body[n - 1] == ' ') {
        std::memcpy(copy, body, static_cast<std::size_t>(n) + 1);
        body = copy;
    }
    int lead = 0;
    bool quote = false;
    if (n && body[0] == ' ') {
        for (; lead < n && (body[lead] == ' ' || body[lead] == '"'); ++lead) {
            if (body[lead] == ' ') {
                p = append(p, "{$20}");
            } else {
                quote = !quote;
                *p++ = '"';
            }
        }
    }
    int trail = n;
    while (trail > lead && body[trail - 1] == ' ') --trail;
    copy[trail] = 0;  // where body is the copy

    spot spots[tokenizedmax];
    int spotcount = 0;
    int mode = nomode;
    const unsigned char* at = body + lead;
    for (;;) {
        const pieceset& set = lister.sets[mode != nomode ? verbatimset : quote ? insideset : outsideset];
        unsigned char b;
        while (set.kinds[b = *at] == copied) {
            std::memcpy(p, set.pieces[b].text, copysize);
            p += set.pieces[b].length;
            ++at;
        }
        int i = static_cast<int>(at - body);
        switch (set.kinds[b]) {
        case ends: break;
        case copied:
        case twice:
            p = put(p, set.pieces[b]);
            ++at;
            continue;
        case quotes:
            quote = !quote;
            *p++ = '"';
            ++at;
            continue;
        case colon:
            if (mode == datamode && !quote) mode = nomode;
            *p++ = ':';
            ++at;
            continue;
        case letter: {
            // A letter behind which no letter follows begins no keyword.
            unsigned char after = at[1];
            if ((after >= 0x41 && after <= 0x5A) || (after >= 0x61 && after <= 0x7A) || after >= 0x80) {
                if (petcatguards(body, i, trail, facts)) {
                    *p++ = '{';
                    *p++ = static_cast<char>(b | 0x20);
                    *p++ = '}';
                    ++at;
                    continue;
                }
                unsigned char next = firstcharacter(lister, at + 1, dialect);
                if (next >= 'a' && next <= 'z' && facts.textpair[b - 0x41][next - 'a'])
                    spots[spotcount++] = {static_cast<unsigned short>(p - start), 1, static_cast<unsigned char>(i), 1, false, false};
            }
            *p++ = static_cast<char>(b | 0x20);
            ++at;
            continue;
        }
        case token: {
            int used = 1;
            const piece& word = b <= 0xCB ? lister.words[b] : wordof(lister, at, dialect, &used);
            if (!word.length) {
                p = hexescape(p, b);
            } else {
                char* from = p;
                p = put(p, word);
                bool longer = used == 2 ? (b == feprefix ? facts.longerfe[at[1] & 63] : facts.longerce[at[1] & 15])
                                              .has(firstcharacter(lister, at + 2, dialect))
                                        : lister.extended[b].has(at[1]);
                if (longer && i + used < trail)
                    spots[spotcount++] = {static_cast<unsigned short>(from - start), static_cast<unsigned short>(p - from),
                                          static_cast<unsigned char>(i), static_cast<unsigned char>(used), true, false};
                if (b == remtoken) mode = remmode;
                if (b == datatoken) mode = datamode;
            }
            at += used;
            continue;
        }
        }
        break;
    }
    for (int i = trail; i < n; ++i) p = i > trail ? append(p, "{$20}") : (*p++ = ' ', p);
    *p = '\0';
    if (spotcount) secondlook(line + 2, start, p, spots, spotcount, dialect);
}

}  // namespace morvane
