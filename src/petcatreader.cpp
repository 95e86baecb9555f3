// petcat's notation as its tokenizer reads it: its keywords, its brace
// names, its header line.
#include "petcatreader.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "notation.h"
#include "tables.h"

namespace morvane {

namespace {

// The highest code a decimal brace name may give: "{255}" is read, "{256}" gives none.
constexpr int codelast = 255;
constexpr int countlast = 255;


// The text a keyword search looks at where it may not read on to the end
// of the line: a keyword has at most this many characters, and the zeros
// behind them end every comparison.
constexpr int windowsize = 16;
// The array is longer than any keyword window, so a word loaded from its start, or a comparison
// that runs past the last character taken, still reads zeros inside it.
struct window {
    unsigned char text[windowsize + searchwordsize];
    int length;
};

// The text from p up to end, at most windowsize characters; petcat reads
// keywords in lower case only, so a capital ends it too.
window windowof(const unsigned char* p, const unsigned char* end)
{
    // Everything starts as zero, so whatever the loop doesn't fill already ends the text.
    window w = {};
    while (w.length < windowsize && p + w.length < end) {
        unsigned char c = p[w.length];
        if (c >= 'A' && c <= 'Z') break;
        w.text[w.length++] = c;
    }
    return w;
}


// Fills parts in search order and returns their number. The order decides between keywords:
// petcatkeyword takes the first match that needs no closer look, and longest keeps the earlier of
// two equally long ones. The C128 dialects use all four places of partsmax, so a fifth table would
// need a larger one.
int partsof(int dialect, tablepart* parts)
{
    int n = 0;
    parts[n++] = {&c64search, c64tokens, 0, static_cast<int>(std::size(c64tokens)), 0x80, 0};
    if (isc128(dialect)) {
        // The end of a part is exclusive, hence last + 1 below. BASIC 7.0 and 7.1 share the FE
        // table and differ in how far it is searched.
        int last = dialect == c128basic70 ? c128FElast70 : c128FElast71;
        // The search of a pair table starts at entry 2. The index is itself the second token byte,
        // so the entries can't be moved down to close the gap.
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

// For a pair table this gives the second byte, the index itself; for a single-byte table the
// token, as 0x80 + 5 = 0x85 for entry 5 of the C64 table.
unsigned char codeof(const tablepart& part, int i) { return static_cast<unsigned char>(part.prefix ? i : part.base + i); }


// Whether keyword, in capitals, begins the text, which ends with a zero.
bool begins(const unsigned char* text, const char* keyword)
{
    // A text shorter than the keyword fails at its zero, which equals no character of a keyword,
    // so nothing behind the zero is read.
    for (int i = 0; keyword[i]; ++i)
        if (upper(text[i]) != static_cast<unsigned char>(keyword[i])) return false;
    return true;
}


}  // namespace

const char* petcatspelled(int dialect, unsigned char prefix, unsigned char code, const char* keyword)
{
    // Without an entry of its own a token gets back the very pointer passed in. keywordsof depends
    // on that: it compares pointers, not characters, to learn whether petcat differs.
    for (const petcatspelling& s : petcatspellings)
        if (s.dialect == dialect && s.prefix == prefix && s.code == code) return s.keyword;
    return keyword;
}

bool beginslonger(const char* keyword, const char* other)
{
    // keyword must not be empty, because the comparison goes on at index 1; keywordsof passes over
    // empty entries before it calls. An empty other fails here.
    if (keyword[0] != other[0]) return false;
    int i = 1;
    while (keyword[i] && keyword[i] == other[i]) ++i;
    // True where keyword has ended and other has not: GO against GOTO stops at index 2 with 'T'
    // left over. Equal keywords give false.
    return !keyword[i] && other[i];
}

// words needs room for every keyword of the dialect; nothing is checked against a size here, so
// callers provide petcatwordsmax entries.
int petcatwordsof(int dialect, petcatword* words)
{
    int n = 0;
    tablepart parts[partsmax];
    int count = partsof(dialect, parts);
    for (int t = 0; t < count; ++t) {
        for (int i = parts[t].first; i < parts[t].end; ++i) {
            const char* keyword =
                petcatspelled(dialect, parts[t].prefix, codeof(parts[t], i), parts[t].keywords[i]);
            // Null stands for a token that petcat lacks, an empty string for an entry without a
            // keyword; neither gets a word, so the count can be below the number of table entries.
            if (!keyword || !keyword[0]) continue;
            words[n++] = {keyword, parts[t].prefix, codeof(parts[t], i)};
        }
    }
    return n;
}


namespace {


// Each part has two words of flags, so an entry's index must stay below 128.
bool flagged(const std::uint64_t* bits, int i) { return bits[i / 64] >> (i % 64) & 1; }

void flag(std::uint64_t* bits, int i) { bits[i / 64] |= 1ull << (i % 64); }

// Works in two passes. The first collects the entries petcat spells otherwise or lacks; the second
// marks the shorter keywords and needs both the skipped flags and the own spellings of all parts
// complete.
void keywordsof(int dialect, petcatkeywords& f)
{
    f = {};
    f.dialect = dialect;
    f.count = partsof(dialect, f.parts);
    for (int t = 0; t < f.count; ++t) {
        const tablepart& part = f.parts[t];
        for (int i = part.first; i < part.end; ++i) {
            const char* keyword = part.keywords[i];
            const char* own = petcatspelled(dialect, part.prefix, codeof(part, i), keyword);
            if (own == keyword) continue;
            // The entry is skipped even where own is null: a keyword petcat lacks then matches
            // nowhere, while one with another spelling is found through f.own.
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
            // Later entries are enough, since a longer keyword that stands earlier is met first
            // anyway. A skipped later entry may set the flag too; that costs a call of longest,
            // which passes over it, and changes no result.
            for (int u = t; u < f.count; ++u)
                for (int j = u == t ? i + 1 : f.parts[u].first; j < f.parts[u].end; ++j)
                    if (beginslonger(keyword, f.parts[u].keywords[j])) flag(f.shorter[t], i);
            // The own spellings stand in no table, so they are compared whatever their place in
            // the search order.
            for (int k = 0; k < f.owncount; ++k)
                if (beginslonger(keyword, f.own[k])) flag(f.shorter[t], i);
        }
    }
}

[[gnu::noinline]] void makekeywords(petcatsearchtables& tables, int dialect)
{
    // The tables are filled before the flag is set, as petcatkeywordsof hands them out on the flag
    // alone.
    keywordsof(dialect, tables.keywords[dialect]);
    tables.made[dialect] = true;
}

// token needs room for two bytes. i is an index into the table, not a token, so a caller that
// holds a single-byte token must take the base off first.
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
int longest(const window& w, const petcatkeywords& f, unsigned char* token, int* tokensize)
{
    // The window is empty at the end of the text and where the text begins with a capital.
    if (!w.length) return 0;
    unsigned char head = upper(w.text[0]);
    std::uint64_t word;
    std::memcpy(&word, w.text, sizeof word);
    int best = 0;
    for (int t = 0; t < f.count; ++t) {
        const tablepart& part = f.parts[t];
        // headhits gives one bit for each entry, so a table is searched 64 entries at a time; a
        // table of 76 would take one round of 64 and one of 12.
        for (int chunk = 0; chunk < part.end; chunk += 64) {
            std::uint64_t hits = headhits(part.search->heads + chunk, part.end - chunk < 64 ? part.end - chunk : 64, head);
            // Clears the bits of the entries before first: with first 2, the shift drops entries 0
            // and 1 of the first chunk.
            if (part.first > chunk) hits &= ~0ull << (part.first - chunk);
            hits &= ~f.skipped[t][chunk / 64];
            // hits &= hits - 1 removes the lowest bit, so the entries are tried in ascending
            // order.
            for (; hits; hits &= hits - 1) {
                int i = chunk + std::countr_zero(hits);
                const searchword& sw = part.search->words[i];
                int length = part.search->lengths[i];
                // The mask leaves out the bits that may differ, such as the case bit of a letter,
                // and whatever lies behind a short keyword.
                if ((word ^ sw.text) & sw.mask) continue;
                if (length > searchwordsize && !restmatches(w.text + searchwordsize, part.keywords[i] + searchwordsize))
                    continue;
                // An equally long match is passed over, which keeps the first one in search order.
                if (length <= best) continue;
                best = length;
                settoken(part, i, token, tokensize);
            }
        }
        for (int k = 0; k < f.owncount; ++k) {
            int code = f.owncode[k];
            // An own spelling is tried with the part its token belongs to, so that it keeps that
            // part's place in the search order and settoken can use the part's prefix or base.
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

int petcatkeywordlength(const char* text, const char* limit, const petcatkeywords& keywords)
{
    // The window stops at limit, so a keyword that runs across it is not found. The token bytes
    // that longest gives are dropped here.
    window w = windowof(reinterpret_cast<const unsigned char*>(text), reinterpret_cast<const unsigned char*>(limit));
    unsigned char token[2];
    int size;
    int dialect = keywords.dialect;
    int length = longest(w, keywords, token, &size);
    // petcatc128keywords holds words beyond the tables; one of them counts where it is longer than
    // what the tables gave.
    if (isc128(dialect))
        for (const char* keyword : petcatc128keywords)
            if (begins(w.text, keyword) && static_cast<int>(std::strlen(keyword)) > length) length = static_cast<int>(std::strlen(keyword));
    return length;
}

const petcatkeywords& petcatkeywordsof(petcatsearchtables& tables, int dialect)
{
    // The reference returned points into tables, which must outlive it. dialect is used as an
    // index unchecked and must be below petcatdialects.
    if (!tables.made[dialect]) makekeywords(tables, dialect);
    return tables.keywords[dialect];
}

int petcatkeyword(const unsigned char* text, const unsigned char* end, const petcatkeywords* keywords, unsigned char* token,
                  int* tokensize)
{
    // token and tokensize are written when a keyword is found; on a return of 0 they keep what
    // they held.
    if (!keywords || text >= end) return 0;
    unsigned char c = text[0];
    if (c >= 'A' && c <= 'Z') return 0;  // a capital is a shifted letter
    const petcatkeywords& f = *keywords;
    unsigned char head = upper(c);
    // The table search passes over these entries, so a text that begins with an own spelling goes
    // to longest, which weighs it against the table keywords.
    for (int k = 0; k < f.owncount; ++k)
        if (static_cast<unsigned char>(f.own[k][0]) == head && begins(text, f.own[k]))
            return longest(windowof(text, end), f, token, tokensize);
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
                // Bit 6 set and bit 5 clear in the mask marks a letter: 0xDF gives 0x20 in
                // letters, while 0xFF and 0 give nothing. The text's 'p' (0x70) has that bit and
                // 'P' (0x50) lacks it, so one missing bit shows a capital among the first
                // characters.
                constexpr std::uint64_t bit6 = 0x4040404040404040ull;
                std::uint64_t letters = ((sw.mask & bit6) >> 1) & ~sw.mask & bit5;
                bool capital = (word & letters) != letters;
                for (int k = searchwordsize; k < length; ++k) capital |= text[k] >= 'A' && text[k] <= 'Z';
                // longest cuts its window at the capital, so "priNt" is searched again as "pri"
                // and can't come out as PRINT.
                if (capital || flagged(f.shorter[t], i)) return longest(windowof(text, end), f, token, tokensize);
                settoken(part, i, token, tokensize);
                return length;
            }
        }
    }
    return 0;
}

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
    // 0 means no code throughout, so "$00" and "0" read the same as an unknown name.
    if (length == 0) return 0;
    if (length == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        // The letters change sides: "a" (0x61) becomes 0x41, "A" (0x41) becomes 0xC1. A single
        // character that is neither letter nor operator goes on to the tests below, as "5" does.
        if (c >= 'a' && c <= 'z') return c - 0x20;
        if (c >= 'A' && c <= 'Z') return c | 0x80;
        if (std::strchr("+-*/<=>^", c)) return c;
    }
    if (name[0] == '$' && length == 3 && hexdigit(static_cast<unsigned char>(name[1])) >= 0
        && hexdigit(static_cast<unsigned char>(name[2])) >= 0)
        return hexdigit(static_cast<unsigned char>(name[1])) * 16 + hexdigit(static_cast<unsigned char>(name[2]));
    // A name that begins with a digit is a decimal number throughout or nothing. "3down" gives 0
    // here, which lets petcatcode try it as a counted form.
    if (isdecimal(static_cast<unsigned char>(name[0]))) {
        int code = 0;
        for (const char* p = name; *p; ++p) {
            if (!isdecimal(static_cast<unsigned char>(*p))) return 0;
            code = code * 10 + (*p - '0');
            // Tested after every digit, so a long row of digits stops before code can overflow.
            if (code > codelast) return 0;
        }
        return code;
    }
    // This must come before the copy, which has room for petcatnamemax characters and a zero. The
    // zeros behind a short name take part in the comparison of the two words.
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
    // Three digits at most keep the sum below 1000. A count that can't be read, or one above 255
    // such as "300", gives 0.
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
    // Also the bound of part: a star within 31 characters leaves at most 30 before it, and the
    // zero fits.
    constexpr std::size_t namemax = 31;
    std::size_t length = std::strlen(name);
    if (length > namemax) return 0;
    // The whole name comes first, so "13" is code 13 and not a count, and "*" is the operator.
    int code = petcatsingle(name);
    if (code) return code;
    char part[namemax + 1];
    // "down*3"
    const char* star = std::strrchr(name, '*');
    // The last star divides the name, so "**3" is the operator "*" three times. A star at the
    // start or the end makes no counted form.
    if (star && star > name && star[1]) {
        std::memcpy(part, name, static_cast<std::size_t>(star - name));
        part[star - name] = '\0';
        // The code is returned even if the count is unreadable: "down*300" gives the code of
        // "down" with a count of 0, which the caller has to expect.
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
    // One blank at most is passed over between count and name.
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
    // Every return of false comes before the first write to address or name, so both keep their
    // values when the line is no header.
    if (!line || !name || size <= 0 || line[0] != ';') return false;
    std::size_t length = std::strlen(line);
    while (length > 1 && (line[length - 1] == ' ' || line[length - 1] == '\t')) --length;
    // ";" NAME " ==" four hex digits "=="
    constexpr std::size_t tail = 9;
    // Ten characters are the least: ";" and a tail of nine. "; ==0801==" just passes and gives an
    // empty name.
    if (length < 1 + tail) return false;
    const char* end = line + length - tail;
    if (std::strncmp(end, " ==", 3) != 0 || end[7] != '=' || end[8] != '=') return false;
    int value = 0;
    // The digits stand at end[3] to end[6]: "0801" runs through 0, 8, 128 and 2049, which is
    // 0x0801.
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
    // A long name is cut to leave room for the zero; with size 1 the name is empty and the header
    // still counts.
    if (n > static_cast<std::size_t>(size - 1)) n = static_cast<std::size_t>(size - 1);
    std::memcpy(name, from, n);
    name[n] = '\0';
    return true;
}

bool petcatmistyped(const char* line)
{
    if (line[0] != ';') return false;
    // The search moves on by one character, so overlapping pairs are seen: in ";===a" the first
    // pair has no letter beside it, the second has the "a". p[2] is at worst the line's closing
    // zero, which is no word character.
    auto word = [](char c) {
        return isletter(static_cast<unsigned char>(c)) || isdecimal(static_cast<unsigned char>(c));
    };
    // The line begins with ";", so there is a character before every "==".
    for (const char* p = std::strstr(line, "=="); p; p = std::strstr(p + 1, "=="))
        if (word(p[-1]) || word(p[2])) return true;
    return false;
}

}  // namespace morvane
