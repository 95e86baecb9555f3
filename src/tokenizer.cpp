// One listing line to one tokenized BASIC line.
#include "tokenizer.h"

#include <bit>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "jumps.h"
#include "notation.h"
#include "petcatreader.h"
#include "tables.h"

namespace morvane {

namespace {

constexpr int countmax = 255;
// The line number and the terminator share the caller's area with the body.
constexpr int bodymax = tokenizedmax - 3;

// The line as far as it is built.
struct linestate {
    unsigned char* out;
    int size;         // bytes written, the line number included
    unsigned number;  // as read, for the messages
    int error;
    bool full;  // a write did not fit: the body ends there
    const messagesink* messages;  // one without put when the caller only asks whether a text reads back
    const lineplace* place;
    const labelreading* labels;  // null but in a section with labels or numbered lines
    const unsigned char* text;   // the line's first character
    const unsigned char* at;     // the character being written, for the positions
};

// Where in the text each byte from here on, count of them, came from.
void noteposition(linestate& line, int count)
{
    if (!line.labels || !line.labels->positions) return;
    int where = static_cast<int>(line.at - line.text);
    for (int i = 0; i < count; ++i) line.labels->positions[line.size + i] = where;
}

// Every message marks the line as faulty.
void report(linestate& line, const char* format, ...)
{
    line.error = 1;
    std::va_list args;
    va_start(args, format);
    vsay(*line.messages, messagekind::notice, line.place ? line.place->line : 0, format, args);
    va_end(args);
}

// How many more body bytes the area takes. The first write that does not
// fit cuts the body for good: nothing that stood behind the cut turns up in
// the line, and the terminator still has its place.
int room(const linestate& line) { return line.full ? 0 : 2 + bodymax - line.size; }

void cut(linestate& line)
{
    if (line.full) return;
    line.full = true;
    report(line, "* Tokenized line too long at line %u\n", line.number);
}

// A counted escape writes as many of its bytes as fit.
void emit(linestate& line, int b, int count = 1)
{
    int n = count < room(line) ? count : room(line);
    noteposition(line, n);
    std::memset(line.out + line.size, b, static_cast<std::size_t>(n));
    line.size += n;
    if (n < count) cut(line);
}

void emitone(linestate& line, unsigned char b)
{
    if (room(line) < 1) {
        cut(line);
        return;
    }
    noteposition(line, 1);
    line.out[line.size++] = b;
}

// A prefix byte is never written without its second byte.
void emitpair(linestate& line, int prefix, int second)
{
    if (room(line) < 2) {
        cut(line);
        return;
    }
    noteposition(line, 2);
    line.out[line.size++] = static_cast<unsigned char>(prefix);
    line.out[line.size++] = static_cast<unsigned char>(second);
}

// What each character becomes where it stands for a byte of its own, 0 for
// the ones that need more: a brace, one to report, and the quote character,
// which changes the mode. Built from the character rules on each side of
// the quotes.
struct charmap {
    unsigned char to[256];
};
constexpr charmap insidemap()
{
    charmap m = {};
    for (int c = 0x20; c <= 0x40; ++c) m.to[c] = static_cast<unsigned char>(c);
    m.to[0x5B] = 0x5B;
    m.to[0x5D] = 0x5D;
    m.to[0x5E] = 0x5E;
    for (int c = 'A'; c <= 'Z'; ++c) m.to[c] = static_cast<unsigned char>(c | 0x80);
    for (int c = 'a'; c <= 'z'; ++c) m.to[c] = static_cast<unsigned char>(c & ~0x20);
    m.to[0x22] = 0;  // the quote
    return m;
}
constexpr charmap outsidemap()
{
    charmap m = {};
    for (int c = 0x20; c <= 0x5B; ++c) m.to[c] = static_cast<unsigned char>(c);
    m.to[0x5D] = 0x5D;
    for (int c = 0x60; c <= 0x7A; ++c) m.to[c] = static_cast<unsigned char>(c - 0x20);
    m.to[0x22] = 0;  // the quote
    return m;
}
// Outside quotes the keyword search skips blanks and digits only.
constexpr charmap unsearchedmap()
{
    charmap m = {};
    m.to[0x20] = 0x20;
    for (int c = '0'; c <= '9'; ++c) m.to[c] = static_cast<unsigned char>(c);
    return m;
}
// Behind DATA a colon outside quotes ends the statement, as on the machine:
// the keywords behind it are searched again.
constexpr charmap datamap()
{
    charmap m = outsidemap();
    m.to[static_cast<unsigned char>(':')] = 0;
    return m;
}
// In a Unicode listing of the graphics set the capitals are what the
// unshifted letters show; letters typed in lower case mean the same.
constexpr charmap graphicsinsidemap()
{
    charmap m = insidemap();
    for (int c = 'A'; c <= 'Z'; ++c) m.to[c] = static_cast<unsigned char>(c);
    return m;
}
// petcat reads a capital as the shifted letter wherever it stands, and
// spells the pound sign, the arrows and pi with characters of their own.
// data: behind DATA, where a colon ends the statement.
constexpr charmap petcatmap(bool data)
{
    charmap m = {};
    for (int c = 0x20; c <= 0x40; ++c) m.to[c] = static_cast<unsigned char>(c);
    for (int c = 'A'; c <= 'Z'; ++c) m.to[c] = static_cast<unsigned char>(c | 0x80);
    for (int c = 'a'; c <= 'z'; ++c) m.to[c] = static_cast<unsigned char>(c & ~0x20);
    m.to[static_cast<unsigned char>('[')] = 0x5B;
    m.to[static_cast<unsigned char>('\\')] = 0x5C;
    m.to[static_cast<unsigned char>(']')] = 0x5D;
    m.to[static_cast<unsigned char>('^')] = 0x5E;
    m.to[static_cast<unsigned char>('_')] = 0x5F;
    m.to[static_cast<unsigned char>('`')] = 0x40;
    m.to[static_cast<unsigned char>('|')] = 0x5C;
    m.to[static_cast<unsigned char>('~')] = 0xFF;
    m.to[static_cast<unsigned char>('"')] = 0;
    if (data) m.to[static_cast<unsigned char>(':')] = 0;
    return m;
}
constexpr charmap inside = insidemap();
constexpr charmap outside = outsidemap();
constexpr charmap data = datamap();
constexpr charmap unsearched = unsearchedmap();
constexpr charmap graphicsinside = graphicsinsidemap();
constexpr charmap petcatchars = petcatmap(false);
constexpr charmap petcatdata = petcatmap(true);

// What a notation reads differently in the loop that tok64 and Unicode
// listings share: the characters inside quotes, and a Unicode listing's set.
struct readrules {
    const charmap* inside;
    int charset;  // of a Unicode listing; -1 for tok64
    bool othernames;
};

// The characters from p on that map to bytes of their own, written in one
// go, as far as they come and the area has room; gives where they end.
const unsigned char* run(const unsigned char* p, const unsigned char* end, const charmap& map,
                         linestate& line)
{
    long n = end - p;
    if (n > room(line)) n = room(line);
    unsigned char* out = line.out + line.size;
    long i = 0;
    for (; i < n; ++i) {
        unsigned char b = map.to[p[i]];
        if (!b) break;
        out[i] = b;
    }
    if (line.labels && line.labels->positions)
        for (long k = 0; k < i; ++k) line.labels->positions[line.size + k] = static_cast<int>(p + k - line.text);
    line.size += static_cast<int>(i);
    return p + i;
}



// The entries from first up to before end whose first character is the
// text's, in table order, until one matches the text; gives its index and
// its length in *length, or -1. The heads are compared 64 at a time. Each
// search is built into its caller, where the table and its size are known:
// with the newer dialects' tables the compiler would otherwise call it, and
// the five dialects' tokenizing would take a fifth more instructions.
[[gnu::always_inline]] inline int searchtable(const keywordsearch& table, const char* const* keywords, int first,
                                              int end, const unsigned char* text, unsigned char head,
                                              std::uint64_t word, int* length)
{
    for (int chunk = 0; chunk < end; chunk += 64) {
        std::uint64_t hits = headhits(table.heads + chunk, end - chunk < 64 ? end - chunk : 64, head);
        if (first > chunk) hits &= ~0ull << (first - chunk);
        const searchword* words = table.words + chunk;
        for (; hits; hits &= hits - 1) {
            unsigned i = static_cast<unsigned>(std::countr_zero(hits));
            if ((word ^ words[i].text) & words[i].mask) continue;
            int n = table.lengths[chunk + i];
            if (n > searchwordsize && !restmatches(text + searchwordsize, keywords[chunk + i] + searchwordsize))
                continue;
            *length = n;
            return chunk + static_cast<int>(i);
        }
    }
    return -1;
}

// The token bytes of a keyword found at index of its table: one byte, base
// and the index, or the prefix byte and the index.
void settoken(int index, int base, int prefix, unsigned char* token, int* tokensize)
{
    if (prefix) {
        token[0] = static_cast<unsigned char>(prefix);
        token[1] = static_cast<unsigned char>(index);
        *tokensize = 2;
    } else {
        token[0] = static_cast<unsigned char>(base + index);
        *tokensize = 1;
    }
}

// findkeyword for the dialects beyond the five of the C64 and the C128.
// Simons' BASIC has keywords that begin with C64 ones ("END PROC", "ON KEY"),
// and so have BASIC 10 and 65 (FOREGROUND, LOG10, FREAD#, "<<"): their
// prefixed tables come first in the machines' order, so a match there wins
// over the C64 one. The one-byte tables from 0xCC on come behind the C64
// table. BASIC 1.0 has no GO, the C64 table's last entry: a match of GO is
// one of no earlier entry, so none.
int findnewer(const unsigned char* text, const unsigned char* end, int dialect, unsigned char* token,
              int* tokensize)
{
    unsigned char head = upper(text[0]);
    std::uint64_t word = wordat(text, end);
    int length = 0;
    int index = searchtable(c64search, c64tokens, 0, std::size(c64tokens), text, head, word, &length);
    int found = -1;
    int prefix = 0;
    if (dialect == simonsbasic) {
        found = searchtable(simonssearch, simonstokens, 1, std::size(simonstokens), text, head, word, &length);
        prefix = simonsprefix;
    } else if (dialect == basic10 || dialect == basic65) {
        bool c65 = dialect == basic10;
        found = c65 ? searchtable(basic10FEsearch, basic10FEtokens, 2, std::size(basic10FEtokens), text, head,
                                  word, &length)
                    : searchtable(basic65FEsearch, basic65FEtokens, 2, std::size(basic65FEtokens), text, head,
                                  word, &length);
        prefix = feprefix;
        if (found < 0) {
            found = c65 ? searchtable(basic10CEsearch, basic10CEtokens, 2, std::size(basic10CEtokens), text, head,
                                      word, &length)
                        : searchtable(basic65CEsearch, basic65CEtokens, 2, std::size(basic65CEtokens), text, head,
                                      word, &length);
            prefix = ceprefix;
        }
    }
    if (found >= 0) {
        settoken(found, 0, prefix, token, tokensize);
        return length;
    }
    if (dialect == basic1 && index == gotoken - 0x80) index = -1;
    if (index >= 0) {
        settoken(index, 0x80, 0, token, tokensize);
        return length;
    }
    switch (dialect) {
    case basic35:
        index = searchtable(basic35search, basic35tokens, 0, std::size(basic35tokens), text, head, word, &length);
        break;
    case basic4:
        index = searchtable(basic4search, basic4tokens, 0, std::size(basic4tokens), text, head, word, &length);
        break;
    case basic10:
        index = searchtable(basic10search, basic10tokens, 0, std::size(basic10tokens), text, head, word, &length);
        break;
    case basic65:
        index = searchtable(basic65search, basic65tokens, 0, std::size(basic65tokens), text, head, word, &length);
        break;
    default: break;
    }
    if (index < 0) return 0;
    settoken(index, 0xCC, 0, token, tokensize);
    return length;
}

// The keyword at the text, as its token bytes (one, or a prefix byte and its
// second byte); gives the keyword's length, 0 when none matches.
int findkeyword(const unsigned char* text, const unsigned char* end, int dialect,
                unsigned char* token, int* tokensize)
{
    // Laid out of the way of the five dialects' searches, which it would
    // otherwise slow.
    if (dialect > c128basic71) [[unlikely]]
        return findnewer(text, end, dialect, token, tokensize);
    unsigned char head = upper(text[0]);
    std::uint64_t word = wordat(text, end);
    int length = 0;
    int index = searchtable(c64search, c64tokens, 0, std::size(c64tokens), text, head, word, &length);
    int prefix = 0;
    int base = 0x80;
    if (index < 0 && isc128(dialect)) {
        int last = dialect == c128basic70 ? c128FElast70 : c128FElast71;
        base = 0xCC;
        if ((index = searchtable(c128FEsearch, c128FEtokens, 2, last + 1, text, head, word, &length)) >= 0)
            prefix = feprefix;
        else if ((index = searchtable(c128CEsearch, c128CEtokens, 2, std::size(c128CEtokens), text, head,
                                      word, &length)) >= 0)
            prefix = ceprefix;
        else
            index = searchtable(c128search, c128tokens, 0, std::size(c128tokens), text, head, word, &length);
    } else if (index < 0 && dialect == tfc3) {
        base = 0xCC;
        index = searchtable(tfc3search, tfc3tokens, 0, std::size(tfc3tokens), text, head, word, &length);
    } else if (index < 0 && dialect == graphics52) {
        base = 0xCC;
        index = searchtable(graphics52search, graphics52tokens, 0, std::size(graphics52tokens), text, head,
                            word, &length);
    }
    if (index < 0) return 0;
    settoken(index, base, prefix, token, tokensize);
    return length;
}

}  // namespace

namespace {

// A brace escape; p is past its opening brace. Gives where scanning goes on.
const unsigned char* escape(const unsigned char* p, linestate& line)
{
    char name[escapenamemax + 1] = {};
    static_assert(sizeof name >= 2 * searchwordsize);
    int n = 0;
    while (n < escapenamemax && *p && *p != '*' && *p != '}') name[n++] = static_cast<char>(*p++);
    if (*p != '*' && *p != '}') {
        report(line, "* Special character sequence incorrect: '{%s' at line %u\n", name, line.number);
        return p;
    }
    int code = escapecode(name);
    if (!code) {
        // The rest of the escape is no text of its own: one message is
        // enough, and it shows the escape as it is written, its count too
        // ({*} has an empty name, but was no empty escape).
        const unsigned char* after = p;
        if (*after == '*')
            for (++after; isdecimal(*after); ++after) {
            }
        int written = static_cast<int>(after - p) + n;
        const char* text = reinterpret_cast<const char*>(p - n);
        char hint[escapehintmax];
        if (line.messages->put && line.place && line.place->hint
            && line.place->hint(name, reinterpret_cast<const char*>(p), hint))
            report(line, "* Illegal special character: {%.*s} at line %u, did you mean %s?\n", written, text,
                   line.number, hint);
        else
            report(line, "* Illegal special character: {%.*s} at line %u\n", written, text, line.number);
        return *after == '}' ? after + 1 : after;
    }
    int count = 1;
    if (*p == '*') {
        count = 0;
        for (++p; isdecimal(*p); ++p)
            if (count <= countmax) count = count * 10 + (*p - '0');
        if (*p != '}' || count < 1 || count > countmax) {
            report(line, "* Illegal character count at line %u\n", line.number);
            return p;
        }
    }
    emit(line, code, count);
    return p + 1;
}

// The longest escape that the newer forms read between the braces.
constexpr int widenamemax = 31;

// The escapes of the other notations and of other tools are read whole,
// up to the closing brace: their names may hold an asterisk ("SHIFT-*").
// petcat: its own names first. Reading goes on behind the closing brace.
const unsigned char* wideescape(const unsigned char* p, linestate& line, bool petcat, bool othernames)
{
    char name[widenamemax + 1] = {};
    int n = 0;
    while (n < widenamemax && *p && *p != '}') name[n++] = static_cast<char>(*p++);
    if (*p != '}') {
        report(line, "* Special character sequence incorrect: '{%s' at line %u\n", name, line.number);
        return p;
    }
    ++p;
    int code = 0;
    int count = 1;
    if (petcat) {
        code = petcatcode(name, &count);
    } else {
        // tok64's own forms come first: a name or a number, and its count.
        char* star = std::strchr(name, '*');
        int namelength = star ? static_cast<int>(star - name) : n;
        if (namelength <= escapenamemax) {
            char own[escapenamemax + 1] = {};
            std::memcpy(own, name, static_cast<std::size_t>(namelength));
            if ((code = escapecode(own)) && star) {
                count = 0;
                for (const char* d = star + 1; *d && count >= 0; ++d)
                    count = isdecimal(static_cast<unsigned char>(*d)) && count <= countmax ? count * 10 + (*d - '0') : -1;
                if (count < 1 || count > countmax) code = 0;
            }
        }
    }
    const char* choices = nullptr;
    if (!code && othernames) code = othercode(name, &count, &choices);
    if (code == ambiguousname) {
        report(line, "* Ambiguous special character: {%s} (%s) at line %u\n", name, choices, line.number);
        return p;
    }
    if (!code) {
        char hint[escapehintmax];
        if (line.messages->put && line.place && line.place->hint
            && line.place->hint(name, reinterpret_cast<const char*>(p - 1), hint))
            report(line, "* Illegal special character: {%s} at line %u, did you mean %s?\n", name, line.number, hint);
        else
            report(line, "* Illegal special character: {%s} at line %u\n", name, line.number);
        return p;
    }
    if (count < 1) {
        report(line, "* Illegal character count at line %u\n", line.number);
        return p;
    }
    emit(line, code, count);
    return p;
}

const unsigned char* anyescape(const unsigned char* p, linestate& line, const readrules& rules)
{
    return rules.othernames ? wideescape(p, line, false, true) : escape(p, line);
}

// A zero byte printed as it is would end the message there: it is shown
// as the escape that would stand for it.
void illegal(linestate& line, unsigned char c, bool quoted)
{
    char shown[] = {static_cast<char>(c), '\0', '\0', '\0', '\0', '\0'};
    if (!c) std::memcpy(shown, "{000}", sizeof shown);
    if (quoted)
        report(line, "* Illegal character in input (quoted): %s (%hu) at line %u\n", shown,
               static_cast<unsigned short>(c), line.number);
    else
        report(line, "* Illegal character in input (nonquoted): %s (%hu) at line %u\n", shown,
               static_cast<unsigned short>(c), line.number);
}

// A character of a Unicode listing beyond ASCII: the code it stands for.
// Outside quotes and behind REM and DATA alike that is the code, but for
// the up arrow, which outside quotes is the keyword of powers as it is on
// the keyboard. Gives where reading goes on.
const unsigned char* unicodechar(const unsigned char* p, const unsigned char* end, linestate& line, bool quoted,
                                 bool keywords, const readrules& rules)
{
    constexpr std::uint32_t uparrow = 0x2191;
    constexpr unsigned char powertoken = 0xAE;
    std::uint32_t character;
    int length = utf8decode(p, end, &character);
    if (!length) {
        illegal(line, *p, quoted);
        return p + 1;
    }
    int code = unicodecode(character, rules.charset);
    if (!code) {
        char text[5] = {};
        std::memcpy(text, p, static_cast<std::size_t>(length));
        if (quoted)
            report(line, "* Illegal character in input (quoted): %s (U+%04X) at line %u\n", text,
                   static_cast<unsigned>(character), line.number);
        else
            report(line, "* Illegal character in input (nonquoted): %s (U+%04X) at line %u\n", text,
                   static_cast<unsigned>(character), line.number);
    } else {
        emitone(line, !quoted && keywords && character == uparrow ? powertoken : static_cast<unsigned char>(code));
    }
    return p + length;
}

// One character that the maps leave to be looked at: a quote, which changes
// the mode, a Unicode character, or one to report.
const unsigned char* outsidequotes(const unsigned char* p, const unsigned char* end, linestate& line, bool& quote,
                                   const readrules& rules, bool keywords)
{
    unsigned char c = *p;
    if (c == '"') {
        emitone(line, c);
        quote = true;
    } else if (outside.to[c]) {
        emitone(line, outside.to[c]);
    } else if (c >= 0x80 && rules.charset >= 0) {
        return unicodechar(p, end, line, false, keywords, rules);
    } else {
        illegal(line, c, false);
    }
    return p + 1;
}

// Inside quotes the case of a letter is its shift state.
const unsigned char* insidequotes(const unsigned char* p, const unsigned char* end, linestate& line, bool& quote,
                                  const readrules& rules)
{
    unsigned char c = *p;
    if (c == '"') {
        emitone(line, c);
        quote = false;
    } else if (rules.inside->to[c]) {
        emitone(line, rules.inside->to[c]);
    } else if (c >= 0x80 && rules.charset >= 0) {
        return unicodechar(p, end, line, true, false, rules);
    } else {
        illegal(line, c, true);
    }
    return p + 1;
}

// Whether a line number would begin behind the bytes written so far, as
// check mode reads the places where the dialect takes one.
struct placequery {
    int at;
    bool found;
};

void placeat(void* context, const jumpplace& place)
{
    auto* query = static_cast<placequery*>(context);
    if (place.at == query->at) query->found = true;
}

bool atjumpplace(linestate& line, int dialect)
{
    line.out[line.size] = 0;  // the area always has room for the terminator
    placequery query = {line.size, false};
    visitjumps(line.out, dialect, placeat, &query);
    return query.found;
}

// A label where a line number goes: its name, then the digits of the line
// it names. Gives where the name ends.
const unsigned char* labelreference(const unsigned char* p, const unsigned char* end, linestate& line)
{
    const unsigned char* name = p + 1;
    const unsigned char* after = name;
    while (after < end && islabelchar(*after)) ++after;
    const labelreading& labels = *line.labels;
    if (labels.marks) labels.marks[line.size / 8] |= static_cast<unsigned char>(1u << (line.size % 8));
    unsigned number;
    if (labels.resolve(labels.context, reinterpret_cast<const char*>(name), static_cast<int>(after - name),
                       line.place ? line.place->line : 0, &number)) {
        char digits[16];
        int count = std::snprintf(digits, sizeof digits, "%u", number);
        for (int i = 0; i < count; ++i) emitone(line, static_cast<unsigned char>(digits[i]));
    }
    return after;
}

// The body as tok64 and Unicode listings spell it.
void tok64body(const unsigned char* p, const unsigned char* end, linestate& line, int dialect, const readrules& rules)
{
    bool quote = false;
    // Behind REM the rest of the line is taken as it stands, behind DATA
    // the rest of its statement.
    const charmap* verbatim = nullptr;
    const labelreading* labels = line.labels;
    while (p < end) {
        line.at = p;
        if (*p == '{') {
            p = anyescape(p + 1, line, rules);
        } else if (quote) {
            p = run(p, end, *rules.inside, line);
            line.at = p;
            if (p < end && *p != '{') p = insidequotes(p, end, line, quote, rules);
        } else if (verbatim) {
            p = run(p, end, *verbatim, line);
            line.at = p;
            if (p < end && *p == ':' && verbatim == &data) verbatim = nullptr;
            if (p < end && *p != '{') p = outsidequotes(p, end, line, quote, rules, false);
        } else if (unsearched.to[*p]) {
            p = run(p, end, unsearched, line);
            line.at = p;
            if (p < end && unsearched.to[*p]) p = outsidequotes(p, end, line, quote, rules, true);
        } else if (*p == '@' && labels && labels->resolve && !line.full && p + 1 < end && isletter(p[1])
                   && atjumpplace(line, dialect)) {
            // Behind the cut of a line too long nothing is part of it, a
            // label no more than anything else.
            p = labelreference(p, end, line);
        } else {
            unsigned char token[2];
            int tokensize = 0;
            int matched = findkeyword(p, end, dialect, token, &tokensize);
            if (matched) {
                if (tokensize == 2) emitpair(line, token[0], token[1]);
                else emitone(line, token[0]);
                if (tokensize == 1 && token[0] == remtoken) verbatim = &outside;
                if (tokensize == 1 && token[0] == datatoken) verbatim = &data;
                p += matched;
            } else if (outside.to[*p] && room(line) > 0) {
                noteposition(line, 1);
                line.out[line.size++] = outside.to[*p++];
            } else {
                p = outsidequotes(p, end, line, quote, rules, true);
            }
        }
    }
}

// The body as petcat spells it: a capital is a shifted letter everywhere,
// keywords are in lower case and the longest one is taken, and DATA ends
// at a colon outside quotes, as the machine has it.
void petcatbody(const unsigned char* p, const unsigned char* end, linestate& line, int dialect, bool othernames,
                madetables* made)
{
    const petcatkeywords* keywords = &petcatkeywordsof(*made->search, dialect);
    bool quote = false;
    bool rem = false;
    bool data = false;
    const labelreading* labels = line.labels;
    while (p < end) {
        line.at = p;
        unsigned char c = *p;
        if (c == '{') {
            p = wideescape(p + 1, line, true, othernames);
        } else if (c == '"') {
            emitone(line, c);
            quote = !quote;
            ++p;
        } else if (quote || rem || data) {
            // A full line stops the run short: the next character is then
            // written one at a time, which cuts the line.
            const charmap& map = data && !quote ? petcatdata : petcatchars;
            p = run(p, end, map, line);
            line.at = p;
            if (p >= end || *p == '{' || *p == '"') continue;
            if (map.to[*p]) {
                emitone(line, map.to[*p]);
            } else if (*p == ':') {
                emitone(line, ':');
                data = false;
            } else {
                illegal(line, *p, quote);
            }
            ++p;
        } else if (unsearched.to[c]) {
            p = run(p, end, unsearched, line);
            line.at = p;
            if (p < end && unsearched.to[*p]) emitone(line, *p++);
        } else if (c == '@' && labels && labels->resolve && !line.full && p + 1 < end && isletter(p[1])
                   && atjumpplace(line, dialect)) {
            p = labelreference(p, end, line);
        } else {
            unsigned char token[2];
            int tokensize = 0;
            int matched = petcatkeyword(p, end, keywords, token, &tokensize);
            if (matched) {
                if (tokensize == 2) emitpair(line, token[0], token[1]);
                else emitone(line, token[0]);
                rem = tokensize == 1 && token[0] == remtoken;
                data = tokensize == 1 && token[0] == datatoken;
                p += matched;
            } else if (petcatchars.to[c]) {
                emitone(line, petcatchars.to[c]);
                ++p;
            } else {
                illegal(line, c, false);
                ++p;
            }
        }
    }
}


}  // namespace

bool readlinenumber(const char*& text, unsigned* number, unsigned* low)
{
    while (*text == ' ' || *text == '\t') ++text;
    // Past the unsigned range the messages show the largest value; the
    // stored bytes are still the number's own low 16 bits.
    *number = 0;
    *low = 0;
    const char* digits = text;
    for (; isdecimal(static_cast<unsigned char>(*text)); ++text) {
        unsigned digit = static_cast<unsigned>(*text - '0');
        *number = *number > (UINT_MAX - digit) / 10 ? UINT_MAX : *number * 10 + digit;
        *low = (*low * 10 + digit) & 0xFFFF;
    }
    return text != digits;
}

int tokenize(const char* text, unsigned char* out, int* length, int dialect, const messagesink& messages,
             const lineplace* place, const notation& how)
{
    return tokenize(text, std::strlen(text), out, length, dialect, messages, place, how);
}

int tokenize(const char* text, std::size_t size, unsigned char* out, int* length, int dialect,
             const messagesink& messages, const lineplace* place, const notation& how)
{
    const unsigned char* start = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = start + size;
    unsigned number;
    unsigned low;
    readlinenumber(text, &number, &low);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const labelreading* labels = place ? place->labels : nullptr;
    bool assigned = labels && labels->assigned;
    if (assigned) {
        number = labels->number;
        low = number & 0xFFFF;
    }
    linestate line = {out, 0, number, 0, false, &messages, place, labels, start, start};
    // petcat lists every line number that a program file holds; a number
    // the line is given is the caller's to judge.
    unsigned last = how.kind == petcatnotation ? 0xFFFF : linenumberlast;
    if (number > last && !assigned) {
        report(line, "* Illegal line number: %u\n", number);
    }
    noteposition(line, 2);
    out[line.size++] = static_cast<unsigned char>(low & 0xFF);
    out[line.size++] = static_cast<unsigned char>(low >> 8);
    while (*p == ' ') ++p;

    if (how.kind == petcatnotation) {
        petcatbody(p, end, line, dialect, how.othernames, how.made);
    } else {
        const readrules rules = {how.kind == unicodenotation && how.charset == graphicsset ? &graphicsinside : &inside,
                                 how.kind == unicodenotation ? how.charset : -1, how.othernames};
        tok64body(p, end, line, dialect, rules);
    }
    line.at = end;
    noteposition(line, 1);
    out[line.size++] = 0;
    *length = line.size;
    return line.error;
}

}  // namespace morvane
