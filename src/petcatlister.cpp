// petcat's notation as its lister writes it: a line, and a code's brace
// form inside quotes.
#include "petcatlister.h"

#include <cstring>
#include <initializer_list>

#include "notation.h"
#include "petcatreader.h"
#include "tables.h"

namespace morvane {

const char* petcatname(unsigned char code) { return petcatquoted[code]; }

namespace {

using namespace petcatlisting;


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
    petcatword all[petcatwordsmax];
    int n = petcatwordsof(dialect, all);
    if (isc128(dialect))
        for (const char* keyword : petcatc128keywords) all[n++] = {keyword, none, 0};
    for (int i = 0; i < n; ++i) {
        addpair(f.textpair, all[i].keyword);
        if (all[i].prefix == none) continue;
        std::size_t length = std::strlen(all[i].keyword);
        for (int j = 0; j < n; ++j) {
            if (!beginslonger(all[i].keyword, all[j].keyword)) continue;
            unsigned char next = lower(static_cast<unsigned char>(all[j].keyword[length]));
            if (all[i].prefix == feprefix) f.longerfe[all[i].code & 63].add(next);
            else if (all[i].prefix == ceprefix) f.longerce[all[i].code & 15].add(next);
            else f.longer[all[i].code].add(next);
        }
    }
}


char* put(char* p, const piece& part)
{
    std::memcpy(p, part.text, copysize);
    if (part.length > copysize) std::memcpy(p + part.length - copysize, part.text + part.length - copysize, copysize);
    return p + part.length;
}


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
    if (keyword) keyword = petcatspelled(dialect, *used == 2 ? b : 0, *used == 2 ? body[1] : b, keyword);
    if (!keyword || !keyword[0]) {
        *used = 1;
        return nullptr;
    }
    return keyword;
}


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

// Made once, and found, apart from the lines that use it: the compiler
// would otherwise build both into the line's loop, which then has fewer
// registers left (a tenth more instructions a byte).
[[gnu::noinline]] void makelister(petcatlistertables& tables, int dialect)
{
    listerof(dialect, tables.listers[dialect]);
    tables.made[dialect] = true;
}

[[gnu::noinline]] const dialectlister& listerfor(petcatlistertables& tables, int dialect)
{
    if (!tables.made[dialect]) makelister(tables, dialect);
    return tables.listers[dialect];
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

constexpr int nomode = 0;
constexpr int remmode = 1;
constexpr int datamode = 2;

// Escapes the spots that the text behind them would take into a longer
// keyword, deciding from the right: each escape ends the text that the
// spots before it can take into a keyword, since no keyword holds a brace.
void secondlook(const unsigned char* body, char* start, char* end, spot* spots, int count,
                const petcatkeywords& keywords)
{
    const char* limit = end;
    bool any = false;
    for (int s = count - 1; s >= 0; --s) {
        spot& at = spots[s];
        int length = petcatkeywordlength(start + at.at, limit, keywords);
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

void petcatline(const unsigned char* line, char* text, int dialect, const madetables& made)
{
    const dialectlister& lister = listerfor(*made.lister, dialect);
    const petcatkeywords& keywords = petcatkeywordsof(*made.search, dialect);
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
    if (spotcount) secondlook(line + 2, start, p, spots, spotcount, keywords);
}

}  // namespace morvane
