// One listing line to one tokenized BASIC line.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "morvane.h"

namespace {

constexpr int escapenamemax = 16;
constexpr int countmax = 255;
constexpr int codemax = 255;
// The line number and the terminator share the caller's area with the body.
constexpr int bodymax = tokenizedmax - 3;
constexpr unsigned char remtoken = 0x8F;
constexpr unsigned char datatoken = 0x83;

// The line as far as it is built.
struct linestate {
    unsigned char* out;
    int size;         // bytes written, the line number included
    unsigned number;  // as read, for the messages
    int error;
    bool full;  // a write did not fit: the body ends there
    std::FILE* messages;  // none when the caller only asks whether a text reads back
    const messageplace* place;
};

// Every message marks the line as faulty.
void report(linestate& line, const char* format, ...)
{
    line.error = 1;
    if (!line.messages) return;
    if (line.place) std::fputs(line.place->prefix, line.messages);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(line.messages, format, args);
    va_end(args);
}

// Whether n more body bytes fit the area. The first write that does not
// cuts the body for good: nothing that stood behind the cut turns up in
// the line, and the terminator still has its place.
bool fits(linestate& line, int n)
{
    if (line.full) return false;
    if (line.size + n <= 2 + bodymax) return true;
    line.full = true;
    report(line, "* Tokenized line too long at line %u\n", line.number);
    return false;
}

// A counted escape writes as many of its bytes as fit.
void emit(linestate& line, int b, int count = 1)
{
    for (int i = 0; i < count && fits(line, 1); ++i)
        line.out[line.size++] = static_cast<unsigned char>(b);
}

// A prefix byte is never written without its second byte.
void emitpair(linestate& line, int prefix, int second)
{
    if (!fits(line, 2)) return;
    line.out[line.size++] = static_cast<unsigned char>(prefix);
    line.out[line.size++] = static_cast<unsigned char>(second);
}

unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

bool isdigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The length of the keyword when the text begins with it, else 0. Only
// letters fold: the table spells keywords in capitals.
int keywordlength(const unsigned char* text, const char* keyword)
{
    int i = 0;
    for (; keyword[i]; ++i)
        if (upper(text[i]) != static_cast<unsigned char>(keyword[i])) return 0;
    return i;
}

// The first entry from first up to before end that the text begins with.
int searchtable(const unsigned char* text, const char* const* entries, int first, int end, int* index)
{
    // Most entries differ in their first character already: that test is
    // made here, so the search still goes entry by entry, only sooner on.
    unsigned char head = upper(text[0]);
    for (int i = first; i < end; ++i) {
        if (static_cast<unsigned char>(entries[i][0]) != head) continue;
        int length = keywordlength(text, entries[i]);
        if (length) {
            *index = i;
            return length;
        }
    }
    return 0;
}

// The keyword at the text, as its token bytes (one, or a prefix byte and its
// second byte); gives the keyword's length, 0 when none matches.
int findkeyword(const unsigned char* text, int dialect, unsigned char* token, int* tokensize)
{
    int index = 0;
    int length = searchtable(text, c64tokens, 0, std::size(c64tokens), &index);
    int prefix = 0;
    int base = 0x80;
    if (!length && isc128(dialect)) {
        int last = dialect == c128basic70 ? c128FElast70 : c128FElast71;
        base = 0xCC;
        if ((length = searchtable(text, c128FEtokens, 2, last + 1, &index))) prefix = 0xFE;
        else if ((length = searchtable(text, c128CEtokens, 2, std::size(c128CEtokens), &index)))
            prefix = 0xCE;
        else length = searchtable(text, c128tokens, 0, std::size(c128tokens), &index);
    } else if (!length && dialect == tfc3) {
        base = 0xCC;
        length = searchtable(text, tfc3tokens, 0, std::size(tfc3tokens), &index);
    } else if (!length && dialect == graphics52) {
        base = 0xCC;
        length = searchtable(text, graphics52tokens, 0, std::size(graphics52tokens), &index);
    }
    if (prefix) {
        token[0] = static_cast<unsigned char>(prefix);
        token[1] = static_cast<unsigned char>(index);
        *tokensize = 2;
    } else {
        token[0] = static_cast<unsigned char>(base + index);
        *tokensize = 1;
    }
    return length;
}

// The single letters a-z and A-Z name different codes; every other name is
// read in any case.
bool samename(const char* name, const char* wanted, bool exactcase)
{
    for (int i = 0;; ++i) {
        unsigned char a = static_cast<unsigned char>(name[i]);
        unsigned char b = static_cast<unsigned char>(wanted[i]);
        if (!exactcase) {
            a = upper(a);
            b = upper(b);
        }
        if (a != b) return false;
        if (!a) return true;
    }
}

// The code an escape name stands for, 0 when none. Three digits above 255
// name no code: their low byte could be 0 and end the line early.
int escapecode(const char* name)
{
    int code = 0;
    if (isdigit(name[0]) && isdigit(name[1]) && isdigit(name[2]) && !name[3]) {
        code = (name[0] - '0') * 100 + (name[1] - '0') * 10 + (name[2] - '0');
        if (code > codemax) return 0;
    }
    unsigned char head = upper(static_cast<unsigned char>(name[0]));
    for (int c = 1; !code && c <= codemax; ++c) {
        if (upper(static_cast<unsigned char>(petscii[c][0])) != head) continue;
        bool letter = (c >= 0x41 && c <= 0x5A) || (c >= 0xC1 && c <= 0xDA);
        if (samename(petscii[c], name, letter)) code = c;
    }
    if (!code && samename("space", name, false)) code = 0x20;
    return code;
}

// A brace escape; p is past its opening brace. Gives where scanning goes on.
const unsigned char* escape(const unsigned char* p, linestate& line)
{
    char name[escapenamemax + 1];
    int n = 0;
    while (n < escapenamemax && *p && *p != '*' && *p != '}') name[n++] = static_cast<char>(*p++);
    name[n] = '\0';
    if (*p != '*' && *p != '}') {
        report(line, "* Special character sequence incorrect: '{%s' at line %u\n", name, line.number);
        return p;
    }
    int code = escapecode(name);
    if (!code) {
        report(line, "* Illegal special character: {%s} at line %u\n", name, line.number);
        if (line.messages && line.place && line.place->unknownname)
            line.place->unknownname(name, reinterpret_cast<const char*>(p), line.place->prefix, line.messages);
        return p;
    }
    int count = 1;
    if (*p == '*') {
        count = 0;
        for (++p; isdigit(*p); ++p)
            if (count <= countmax) count = count * 10 + (*p - '0');
        if (*p != '}' || count < 1 || count > countmax) {
            report(line, "* Illegal character count at line %u\n", line.number);
            return p;
        }
    }
    emit(line, code, count);
    return p + 1;
}

void outsidequotes(unsigned char c, linestate& line, bool& quote)
{
    if ((c >= 0x20 && c <= 0x5B) || c == 0x5D) {
        emit(line, c);
        if (c == '"') quote = true;
    } else if (c >= 0x60 && c <= 0x7A) {
        emit(line, c - 0x20);
    } else {
        report(line, "* Illegal character in input (nonquoted): %c (%hu) at line %u\n", c,
               static_cast<unsigned short>(c), line.number);
    }
}

// Inside quotes the case of a letter is its shift state.
void insidequotes(unsigned char c, linestate& line, bool& quote)
{
    if ((c >= 0x20 && c <= 0x40) || c == 0x5B || c == 0x5D || c == 0x5E) {
        emit(line, c);
        if (c == '"') quote = false;
    } else if (c >= 'A' && c <= 'Z') {
        emit(line, c | 0x80);
    } else if (c >= 'a' && c <= 'z') {
        emit(line, c & ~0x20);
    } else {
        report(line, "* Illegal character in input (quoted): %c (%hu) at line %u\n", c,
               static_cast<unsigned short>(c), line.number);
    }
}

}  // namespace

int tokenize(const char* text, unsigned char* out, int* length, int dialect, std::FILE* messages,
             const messageplace* place)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || *p == '\t') ++p;
    // Past the unsigned range the messages show the largest value; the
    // stored bytes are still the number's own low 16 bits.
    unsigned number = 0;
    unsigned low = 0;
    for (; isdigit(*p); ++p) {
        unsigned digit = *p - '0';
        number = number > (UINT_MAX - digit) / 10 ? UINT_MAX : number * 10 + digit;
        low = (low * 10 + digit) & 0xFFFF;
    }
    linestate line = {out, 0, number, 0, false, messages, place};
    if (number > linenumberlast) {
        report(line, "* Illegal line number: %u\n", number);
    }
    out[line.size++] = static_cast<unsigned char>(low & 0xFF);
    out[line.size++] = static_cast<unsigned char>(low >> 8);
    while (*p == ' ') ++p;

    bool quote = false;
    bool verbatim = false;
    while (*p) {
        if (*p == '{') {
            p = escape(p + 1, line);
        } else if (quote) {
            insidequotes(*p++, line, quote);
        } else {
            unsigned char token[2];
            int tokensize = 0;
            int matched = 0;
            if (!verbatim && *p != ' ' && !isdigit(*p))
                matched = findkeyword(p, dialect, token, &tokensize);
            if (matched) {
                if (tokensize == 2) emitpair(line, token[0], token[1]);
                else emit(line, token[0]);
                // After REM and DATA the rest of the line is taken as it stands.
                if (tokensize == 1 && (token[0] == remtoken || token[0] == datatoken))
                    verbatim = true;
                p += matched;
            } else {
                outsidequotes(*p++, line, quote);
            }
        }
    }
    out[line.size++] = 0;
    *length = line.size;
    return line.error;
}
