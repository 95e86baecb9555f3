// Tokenized BASIC to listing text: one line, and a whole program as a
// section of a listing.
#include "lister.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "labels.h"
#include "listing.h"
#include "notation.h"
#include "petcatlister.h"
#include "petcatreader.h"
#include "pieces.h"
#include "tables.h"
#include "tokenizer.h"

namespace morvane {

namespace {

constexpr char* append(char* p, const char* s)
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

// Whether the name of a code reads back as that code: of two codes that
// share a name ("cm d"), the name belongs to the lower, which a search by
// name finds first.
struct namesback {
    bool of[256];
};
constexpr bool samename(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}
constexpr namesback namesreadback()
{
    namesback back = {};
    for (int code = 0; code < 256; ++code) {
        back.of[code] = true;
        for (int lower = 0; lower < code && petscii[code][1]; ++lower)
            if (samename(petscii[lower], petscii[code])) back.of[code] = false;
    }
    return back;
}
constexpr namesback ownnames = namesreadback();

// Strict listings write the codes that the older format has no name for as
// three digits, and every listing a code whose name reads back as another;
// the rest keep their names.
constexpr const char* nameof(unsigned char b, int strict, char* digits)
{
    if ((!strict || !nontok64compatible(b)) && ownnames.of[b]) return petscii[b];
    digits[0] = static_cast<char>('0' + b / 100);
    digits[1] = static_cast<char>('0' + b / 10 % 10);
    digits[2] = static_cast<char>('0' + b % 10);
    digits[3] = '\0';
    return digits;
}

constexpr char* braced(char* p, const char* name)
{
    *p++ = '{';
    p = append(p, name);
    *p++ = '}';
    return p;
}

constexpr piece pieceof(const char* text, piecekind kind = plain)
{
    piece made = {};
    std::size_t length = 0;
    for (; text[length]; ++length) made.text[length] = text[length];
    made.length = static_cast<unsigned char>(length);
    made.kind = kind == plain && length <= copysize ? copied : kind;
    return made;
}

constexpr piece bracedpiece(const char* name)
{
    char text[piecemax + 1] = {};
    *braced(text, name) = '\0';
    return pieceof(text);
}

// The byte rules of the listing, applied to each byte once.
constexpr pieceset makepieces(int strict)
{
    pieceset set = {};
    for (int code = 0; code < 256; ++code) {
        unsigned char b = static_cast<unsigned char>(code);
        char digits[4];
        const char* name = nameof(b, strict, digits);
        char itself[2] = {static_cast<char>(b), '\0'};
        piece& out = set.outside[b];
        if (b == 0) out = pieceof("", ends);
        else if (b == 0x22) out = pieceof("\"", quotes);
        else if (b == simonsprefix || b == gotoken) out = pieceof("", dialectal);
        else if (b < 0x20 || b == 0x5C || (b >= 0x5E && b <= 0x7F) || b == 0xFF) out = bracedpiece(name);
        else if (b <= 0x40 || b == 0x5B || b == 0x5D) out = pieceof(itself);
        else if (b <= 0x5A) out = pieceof(petscii[b]);  // the lower-case letter
        else if (b < 0xCB) out = pieceof(c64tokens[b - 0x80]);
        else out = pieceof("", dialectal);

        bool longname = name[1] != '\0';
        piece& in = set.inside[b];
        if (b == 0) in = pieceof("", ends);
        else if (b == 0x22) in = pieceof("\"", quotes);
        else if (longname) in = bracedpiece(name);
        else in = pieceof(name);
        // "{**3}" would not read back; a one-character name needs three of
        // a kind, and none at all in strict mode.
        if (b == 0x2A || b == 0x22 || b == 0) in.run = 0;
        else if (longname || b == 0x20) in.run = 2;
        else in.run = strict ? 0 : 3;
    }
    return set;
}

// A Unicode listing is tok64 with the printable codes as the characters
// that show them, in the set given: the codes that others stand for, and
// the control codes, keep their tok64 escapes. Outside quotes the up arrow
// would read as the keyword of powers, so the untokenized 0x5E keeps its
// escape there.
pieceset makeunicodepieces(int charset)
{
    pieceset set = makepieces(0);
    for (int code = 0x20; code < 256; ++code) {
        unsigned char b = static_cast<unsigned char>(code);
        std::uint32_t character = unicodeof(b, charset);
        if (!character || b == 0x22) continue;
        char text[5] = {};
        utf8encode(character, text);
        piece& in = set.inside[b];
        in = pieceof(text);
        in.run = 0;
        piece& out = set.outside[b];
        bool itself = b < 0x80 ? b <= 0x5B || b == 0x5D || b == 0x5C || b == 0x5F : b == 0xFF;
        if (itself) out = pieceof(text);
    }
    for (int b = 0x80; b <= 0xCB && charset == textset; ++b) {
        char lowered[piecemax] = {};
        const char* keyword = c64tokens[b - 0x80];
        for (int i = 0; keyword[i]; ++i) lowered[i] = static_cast<char>(lower(static_cast<unsigned char>(keyword[i])));
        set.outside[b] = pieceof(lowered);
    }
    return set;
}

constexpr pieceset plainpieces = makepieces(0);
constexpr pieceset strictpieces = makepieces(1);

// The Unicode pieces are made the first time a run writes a Unicode
// listing, so that the other notations do not make them at every start.
[[gnu::noinline]] const pieceset& unicodepiecesof(unicodetables& tables, int charset)
{
    if (!tables.made[charset]) {
        tables.sets[charset] = makeunicodepieces(charset);
        tables.made[charset] = true;
    }
    return tables.sets[charset];
}

// How a line is written: its pieces, tok64's strict names, and keywords in
// lower case (the lower and upper case set shows them so).
struct style {
    const pieceset* pieces;
    int strict;
    bool lowercase;
};

style styleof(int strict, const notation& how)
{
    if (how.kind == unicodenotation) return {&unicodepiecesof(*how.made->unicode, how.charset), 0, how.charset == textset};
    return {strict ? &strictpieces : &plainpieces, strict, false};
}

char* put(char* p, const piece& part)
{
    unsigned n = part.length;
    std::memcpy(p, part.text, copysize);
    if (n > copysize) std::memcpy(p + n - copysize, part.text + n - copysize, copysize);
    return p + n;
}

// Bytes from 0xCB on and 0x64, whose meaning depends on the dialect. Returns the
// number of bytes used: the C128 prefix bytes take their second byte along.
int highbyte(const unsigned char* body, int dialect, bool lowercase, char*& p)
{
    int used = 1;
    const char* keyword = highkeyword(body[0], body[1], dialect, &used);  // body[1]: 0 for the terminator
    if (keyword) {
        if (!lowercase) p = append(p, keyword);
        else
            while (*keyword) *p++ = static_cast<char>(lower(static_cast<unsigned char>(*keyword++)));
    } else {
        *p++ = '{';
        p = appendnumber(p, body[0]);
        *p++ = '}';
    }
    return used;
}

// Inside quotes a repeated character is written once with a count. Returns
// the number of bytes used.
int run(const unsigned char* body, int strict, char*& p)
{
    unsigned char b = body[0];
    int count = 2;
    while (body[count] == b) ++count;
    char digits[4];
    *p++ = '{';
    p = append(p, b == 0x20 ? "space" : nameof(b, strict, digits));
    *p++ = '*';
    p = appendnumber(p, static_cast<unsigned>(count));
    *p++ = '}';
    return count;
}

// The text of the body bytes up to the first zero, from the quote mode given
// on; leaves body at that zero and quote as the mode there.
char* renderbody(const unsigned char*& body, char* p, int dialect, const style& how, bool& quote)
{
    const pieceset& pieces = *how.pieces;
    int strict = how.strict;
    const unsigned char* at = body;
    bool inside = quote;
    for (;;) {
        if (!inside) {
            // Most bytes outside quotes are a character or a keyword.
            for (;;) {
                const piece& part = pieces.outside[*at];
                if (part.kind != copied) break;
                unsigned n = part.length;
                std::memcpy(p, part.text, copysize);
                p += n;
                ++at;
            }
            piecekind kind = pieces.outside[*at].kind;
            if (kind == plain) {
                p = put(p, pieces.outside[*at++]);
            } else if (kind == ends) {
                break;
            } else if (kind == quotes) {
                *p++ = '"';
                ++at;
                inside = true;
            } else {
                at += highbyte(at, dialect, how.lowercase, p);
            }
        } else {
            for (;;) {
                unsigned char b = *at;
                const piece& part = pieces.inside[b];
                if (part.kind > plain) break;
                if (part.run && at[1] == b && (part.run == 2 || at[2] == b)) {
                    at += run(at, strict, p);
                } else {
                    p = put(p, part);
                    ++at;
                }
            }
            if (!*at) break;
            *p++ = '"';
            ++at;
            inside = false;
        }
    }
    body = at;
    quote = inside;
    return p;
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

// The line number, 0 to 65535, and its blank; the digits are written from
// the last one back, once their count is known.
char* rendernumber(const unsigned char* line, char* text)
{
    unsigned value = line[0] + 256u * line[1];
    int digits = value >= 10000 ? 5 : value >= 1000 ? 4 : value >= 100 ? 3 : value >= 10 ? 2 : 1;
    char* p = text + digits;
    *p = ' ';
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return text + digits + 1;
}

// Writes the line as usual, except that the body bytes marked in escaped
// are written as three-digit escapes, which read back as those very bytes.
// To the bytes around it a marked byte is as the terminator: no run goes
// through it, and no prefix byte takes it along. So each stretch between
// marked bytes is written from a copy of the line that ends it there.
void renderexact(const unsigned char* line, char* text, int dialect, const style& how, const bool* escaped,
                 int size)
{
    unsigned char stretches[tokenizedmax];
    std::memcpy(stretches, line, static_cast<std::size_t>(size));
    for (int i = 2; i < size - 1; ++i)
        if (escaped[i - 2]) stretches[i] = 0;
    char* p = rendernumber(line, text);
    bool quote = false;
    const unsigned char* body = stretches + 2;
    for (;;) {
        p = renderbody(body, p, dialect, how, quote);
        int i = static_cast<int>(body - stretches);
        if (i >= size - 1) break;
        p = escape(p, line[i]);  // an escaped quote, as read back, leaves the mode as it is
        ++body;
    }
    *p = '\0';
}

}  // namespace

namespace {

void render(const unsigned char* line, char* text, int dialect, const style& how)
{
    char* p = rendernumber(line, text);
    bool quote = false;
    const unsigned char* body = line + 2;
    p = renderbody(body, p, dialect, how, quote);
    *p = '\0';
}

int renderreadingback(const unsigned char* line, char* text, int dialect, const style& how, const notation& spelled)
{
    int size = 2;
    while (line[size]) ++size;
    ++size;  // the terminator is compared too
    if (size > tokenizedmax) {  // no program holds such a line; its text is as usual
        render(line, text, dialect, how);
        return 1;
    }
    // A line number above 63999 reads back with a message whatever the text.
    bool numberok = line[0] + 256u * line[1] <= linenumberlast;
    bool escaped[tokenizedmax] = {};
    unsigned char back[tokenizedmax];
    int length;
    auto readsback = [&] {
        renderexact(line, text, dialect, how, escaped, size);
        int errors = tokenize(text, back, &length, dialect, nomessages, nullptr, spelled);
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

// petcat's line is made to read back; an exact listing makes sure, and
// where it would not, writes every body byte as "{$hh}", which always does.
int petcatexact(const unsigned char* line, char* text, int dialect, madetables* made)
{
    petcatline(line, text, dialect, *made);
    int size = 2;
    while (line[size]) ++size;
    ++size;
    unsigned char back[tokenizedmax];
    int length;
    const notation petcat = {petcatnotation, graphicsset, false, made};
    int errors = tokenize(text, back, &length, dialect, nomessages, nullptr, petcat);
    if (!errors && length == size && std::memcmp(back, line, static_cast<std::size_t>(size)) == 0) return 0;
    unsigned char bare[tokenizedmax] = {line[0], line[1], 0};
    petcatline(bare, text, dialect, *made);
    char* p = text + std::strlen(text);
    constexpr char digits[] = "0123456789abcdef";
    for (int i = 2; i < size - 1; ++i) {
        *p++ = '{';
        *p++ = '$';
        *p++ = digits[line[i] >> 4];
        *p++ = digits[line[i] & 15];
        *p++ = '}';
    }
    *p = '\0';
    return 0;
}

// Every reader of the line's bytes looks for its terminator: a line that
// has none in its area ends with the area, its last byte read as the
// terminator. Gives the line to read, the caller's own where it has one.
const unsigned char* bounded(const unsigned char* line, unsigned char* copy)
{
    if (std::memchr(line + 2, 0, tokenizedmax - 2)) return line;
    std::memcpy(copy, line, tokenizedmax - 1);
    copy[tokenizedmax - 1] = 0;
    return copy;
}

}  // namespace

void detokenize(const unsigned char* line, char* text, int dialect, int strict)
{
    unsigned char copy[tokenizedmax];
    render(bounded(line, copy), text, dialect, styleof(strict, tok64));
}

int detokenizeexact(const unsigned char* line, char* text, int dialect, int strict)
{
    unsigned char copy[tokenizedmax];
    return renderreadingback(bounded(line, copy), text, dialect, styleof(strict, tok64), tok64);
}

int listline(const unsigned char* whole, char* text, int dialect, int strict, bool exact, const notation& how)
{
    unsigned char copy[tokenizedmax];
    const unsigned char* line = bounded(whole, copy);
    if (how.kind == petcatnotation) {
        if (exact) return petcatexact(line, text, dialect, how.made);
        petcatline(line, text, dialect, *how.made);
        return 0;
    }
    if (exact) return renderreadingback(line, text, dialect, styleof(strict, how), how);
    render(line, text, dialect, styleof(strict, how));
    return 0;
}

namespace {

// A 0x132D program keeps the area up to the 128's usual start in its file.
constexpr int skipped132d = 0x1C01 - 0x132D;
// A link is followed only this far ahead of its own line.
constexpr int linkreach = 255;
// Listing lines written at once: two of the longest, a hundred of the usual.
constexpr std::size_t listingblock = 2 * (linetextmax + 1);

// What an exact listing of one program could not hold.
struct losses {
    long long trailing;  // bytes after the end marker
    bool skipped;    // the area in front of a 0x132D program's first line
    bool unended;    // a broken link chain: no end marker to write back
    int numbers;     // line numbers above 63999
    int longlines;  // lines whose text output mode reads in pieces
};

// One line for the program, naming all that its listing could not hold.
void reportlosses(const losses& lost, const char* name, int linemax, const messagesink& messages)
{
    char text[256];  // the five parts, numbers and all, take less
    int n = 0;
    auto add = [&](const char* format, long long value, long long limit = 0) {
        char part[64];
        std::snprintf(part, sizeof part, format, value, limit);
        n += std::snprintf(text + n, sizeof text - n, "%s%s", n ? ", " : "", part);
    };
    if (lost.trailing) add("%lld bytes after the end marker", lost.trailing);
    if (lost.skipped) add("the %lld bytes in front of the first line", skipped132d);
    if (lost.unended) add("no end marker", 0);
    if (lost.numbers) add("%lld line numbers above %lld", lost.numbers, linenumberlast);
    if (lost.longlines) add("%lld lines longer than %lld characters", lost.longlines, linemax);
    if (n) say(messages, messagekind::notice, 0, "* Listing of %s is not exact: %s\n", name, text);
}

void send(const textsink& listing, const char* text, std::size_t size) { listing.write(listing.context, text, size); }

void sendtext(const textsink& listing, const char* text) { send(listing, text, std::strlen(text)); }

// Text inside quotes as it reads back without a message: what the
// tokenizer takes there as it is, and every other character, the quote
// among them, as the escape of its code.
// The text of one character of it, into text (6 characters at most, the
// zero included); gives its length.
int quotedchar(unsigned char c, char* text)
{
    bool plain = c != '"' && ((c >= 0x20 && c <= 0x40) || isletter(c) || c == '[' || c == ']' || c == '^');
    if (!plain) return std::snprintf(text, 6, "{%03d}", c);
    text[0] = static_cast<char>(c);
    text[1] = '\0';
    return 1;
}

void sendquoted(const textsink& listing, const char* text)
{
    for (const char* p = text; *p; ++p) {
        char quoted[6];
        send(listing, quoted, static_cast<std::size_t>(quotedchar(static_cast<unsigned char>(*p), quoted)));
    }
}

// The same in petcat's notation, whose escape is {$hh}.
void sendpetcatquoted(const textsink& listing, const char* text)
{
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool plain = c >= 0x20 && c < 0x7F && c != '"' && c != '{' && c != '}';
        char escaped[8];
        if (plain) send(listing, p, 1);
        else send(listing, escaped, static_cast<std::size_t>(std::snprintf(escaped, sizeof escaped, "{$%02x}", c)));
    }
}

// The start of the section: an exact listing always names its address, so
// it is read back in the dialect it was written in; a dialect that was
// chosen by name is named behind it. A Unicode listing names its character
// set before it; petcat's header names the address alone.
void startsection(const textsink& listing, const char* name, int address, bool tok128, bool exact,
                  const char* dialect, const notation& how)
{
    if (how.kind == petcatnotation) {
        char line[16];
        sendtext(listing, "\n\n;");
        sendtext(listing, name);
        int n = std::snprintf(line, sizeof line, " ==%04x==\n", static_cast<unsigned>(address) & 0xFFFF);
        send(listing, line, static_cast<std::size_t>(n));
        return;
    }
    if (how.kind == unicodenotation) {
        sendtext(listing, "\n");
        sendtext(listing, markers[charsetmarker]);
        sendtext(listing, charsetnames[how.charset]);
    }
    if (exact || dialect || (address != 0x0801 && address != 0x1C01)) {
        char line[48];
        int n = std::snprintf(line, sizeof line, "\n%s%d%s%s", markers[addressmarker], address, dialect ? " " : "",
                              dialect ? dialect : "");
        send(listing, line, static_cast<std::size_t>(n));
    }
    sendtext(listing, "\n");
    sendtext(listing, markers[tok128 ? tok128marker : tok64marker]);
    sendtext(listing, name);
    sendtext(listing, "\n");
}

// The listing's lines gather in a block that goes out in one write whenever
// it could not take another line, and once the program is listed.
struct listingout {
    const textsink* listing;
    std::size_t used;
    char block[listingblock];
};

void flush(listingout& out)
{
    send(*out.listing, out.block, out.used);
    out.used = 0;
}

// One line of the program as input mode lists it, and what an exact listing
// of it could not hold.
// The text of one line in the notation; true where its number is lost.
bool linetext(const unsigned char* line, char* text, int dialect, bool strict, bool exact, const notation& how)
{
    if (how.kind != tok64notation) return listline(line, text, dialect, strict, exact, how) != 0;
    if (!exact) {
        detokenize(line, text, dialect, strict);
        return false;
    }
    return detokenizeexact(line, text, dialect, strict);
}

void putlisted(listingout& out, const unsigned char* line, int dialect, bool strict, bool exact, const notation& how,
               losses& lost)
{
    if (sizeof out.block - out.used < linetextmax + 1) flush(out);
    char* text = out.block + out.used;
    if (linetext(line, text, dialect, strict, exact, how)) ++lost.numbers;
    std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(linemaxof(how))) ++lost.longlines;
    text[length] = '\n';
    out.used += length + 1;
}

// The next line of the link chain into line, which takes tokenizedmax bytes:
// false at the end marker (*link 0) and where the chain breaks. A short or
// unterminated line is read as far as its bytes go; the zeros behind them
// end it (and stand for a line number not read), so nothing of the line
// before shows.
bool nextline(bytestream& in, int& current, unsigned char* line, int* link)
{
    *link = getword(in);
    if (*link == 0 || *link <= current || *link - current > linkreach) return false;
    int count = *link - current - 2;
    std::size_t got = count > 0 ? getblock(in, line, static_cast<std::size_t>(count)) : 0;
    line[got] = line[got + 1] = line[got + 2] = 0;
    current = *link;
    return true;
}

// The text of the line that stands for the rest of a program whose chain
// of links breaks.
constexpr char brokenline[] = " REM \"Invalid BASIC input ";
constexpr char petcatbrokenline[] = " rem \"Invalid BASIC input ";


// The plain (or exact) text of a line of the chain, the marker line behind
// the last one where the chain broke.
void chaintext(void* context, unsigned long index, char* text)
{
    auto* lines = static_cast<programchain*>(context);
    if (index == static_cast<unsigned long>(lines->count)) {
        // A name too long for the area is cut: the line is longer than
        // output mode reads one, and the program is listed without labels.
        int length = std::snprintf(text, linetextmax, "%u%s", linenumberlast,
                                   lines->how.kind == petcatnotation ? petcatbrokenline : brokenline);
        for (const char* p = lines->name; *p && length + 6 < linetextmax; ++p)
            length += quotedchar(static_cast<unsigned char>(*p), text + length);
        return;
    }
    const unsigned char* line = lines->bytes + lines->offsets[index];
    linetext(line, text, lines->dialect, lines->strict, lines->exact, lines->how);
}

// The bytes behind the end marker that belong to the program: a file of a
// known size is not read to count them (a large sparse file would take
// seconds), a pipe is.
long long tailsize(const program& item, bytestream& rest)
{
    if (item.end >= 0) {
        std::uint64_t end = static_cast<std::uint64_t>(item.end);
        std::uint64_t at = streamoffset(rest);
        return end > at ? static_cast<long long>(end - at) : 0;
    }
    long long count = 0;
    while (getbyte(rest) != -1) ++count;
    return count;
}

// The machine that strict mode names when it leaves a tok128 section alone.
const char* tok128machine(int dialect) { return isc128(dialect) ? "C128" : dialect == basic10 ? "C65" : "MEGA65"; }

// Lists the program in the dialect: its lines from lines, and what follows
// its end marker from rest (the same stream, but where the lines were read
// ahead). named: the dialect's name, for the address line, or null.
void listsection(programchain& chain, labelwork& labels, const program& item, bytestream& lines, bytestream& rest, int dialect, const char* named,
                 const listoptions& options, const textsink& listing, const messagesink& messages)
{
    const char* name = item.name;
    int address = item.address;
    const notation& how = options.how;
    bool petcat = how.kind == petcatnotation;
    bool tok128 = istok128(dialect);
    bool strict = options.strict && how.kind == tok64notation;
    if (tok128 && strict) {
        say(messages, messagekind::notice, 0, "Strict mode ignored for %s program: %s\n", tok128machine(dialect),
            name);
        strict = false;
    }
    losses lost = {};
    lost.skipped = address == 0x132D;
    startsection(listing, name, lost.skipped && petcat ? 0x1C01 : address, tok128, options.exact, named, how);
    if (lost.skipped) {
        skipbytes(lines, skipped132d);
        address = 0x1C01;
    }
    int linemax = linemaxof(how);

    unsigned char line[tokenizedmax];
    listingout out;
    out.listing = &listing;
    out.used = 0;
    int current = address;
    int link = 0;
    bool labeled = false;
    if (options.labels == labelsnone) {
        while (nextline(lines, current, line, &link))
            putlisted(out, line, dialect, strict, options.exact, how, lost);
    } else {
        chain.count = 0;
        chain.used = 0;
        chain.name = name;
        chain.dialect = dialect;
        chain.strict = strict;
        chain.exact = options.exact;
        chain.how = how;
        while (chain.count < chainlinesmax && chain.used + tokenizedmax <= chainbytesmax
               && nextline(lines, current, line, &link)) {
            int size = 2;
            while (line[size]) ++size;
            std::memcpy(chain.bytes + chain.used, line, static_cast<std::size_t>(size + 1));
            chain.offsets[chain.count++] = static_cast<unsigned>(chain.used);
            chain.used += static_cast<std::size_t>(size + 1);
        }
        chain.broken = link != 0;
        const listedlines chained = {static_cast<unsigned long>(chain.count) + (chain.broken ? 1 : 0), chaintext,
                                     &chain, dialect, options.exact, how};
        labeled = listlabeled(chained, options.labels, name, listing, messages, labels);
        if (!labeled)
            for (int i = 0; i < chain.count; ++i)
                putlisted(out, chain.bytes + chain.offsets[i], dialect, strict, options.exact, how, lost);
    }
    flush(out);
    if (link != 0) {
        say(messages, messagekind::error, 0, "Invalid BASIC file: %s\n", name);
        char number[16];
        std::snprintf(number, sizeof number, "%u", linenumberlast);
        if (!labeled) {
            sendtext(listing, number);
            sendtext(listing, petcat ? petcatbrokenline : brokenline);
            if (petcat) sendpetcatquoted(listing, name);
            else sendquoted(listing, name);
            sendtext(listing, "\n");
        }
        lost.unended = true;
    } else if (options.exact && item.ownstail) {
        lost.trailing = tailsize(item, rest);
    }
    if (options.exact) reportlosses(lost, name, linemax, messages);
    // Output mode reads a line of a section in pieces past this length:
    // even a plain listing says so, as it would not read back whole.
    else if (lost.longlines)
        say(messages, messagekind::notice, 0, "* Listing of %s has %d lines longer than %d characters: they do not read back whole\n",
            name, lost.longlines, linemax);
    if (petcat) {
        sendtext(listing, "\n");
        return;
    }
    sendtext(listing, tok128 ? "stop tok128\n" : "stop tok64\n");
    sendtext(listing, listingtrailer);
}

// The most that the line walk takes of a program at 0x1001: its lines up to
// 0xFFFF and the end marker's link.
constexpr int scannedaddress = 0x1001;
constexpr std::size_t heldmax = 0xFFFF - scannedaddress + 2;
struct heldlines {
    unsigned char bytes[heldmax];
    std::size_t size;
};

void holdbyte(bytestream& in, heldlines& held, int* value)
{
    int b = getbyte(in);
    if (b >= 0 && held.size < heldmax) held.bytes[held.size++] = static_cast<unsigned char>(b);
    *value = b;
}

// Takes the program's lines from in as the line walk of listsection reads
// them, its links and all, up to the link that ends the walk; gives whether
// a line holds a keyword of BASIC 3.5 outside quotes and REM. Pi (0xFF) and
// 0xFE are no keyword of it and list alike in both dialects.
bool holdlines(bytestream& in, heldlines& held)
{
    bool basic35 = false;
    int current = scannedaddress;
    for (;;) {
        int lo;
        int hi;
        holdbyte(in, held, &lo);
        holdbyte(in, held, &hi);
        int link = lo | (hi << 8);
        if (link == 0 || link <= current || link - current > linkreach) return basic35;
        std::size_t count = static_cast<std::size_t>(link - current - 2);
        current = link;
        std::size_t at = held.size;
        // The links go up to 0xFFFF at most, which heldmax takes; the bound
        // is kept all the same.
        if (count > heldmax - at) count = heldmax - at;
        held.size += getblock(in, held.bytes + at, count);
        bool quote = false;
        for (std::size_t i = at + 2; i < held.size && held.bytes[i]; ++i) {
            unsigned char b = held.bytes[i];
            if (b == '"') quote = !quote;
            if (quote) continue;
            if (b == remtoken) break;
            if (b >= 0xCC && b <= 0xFD) basic35 = true;
        }
    }
}

// --dialect=auto at 0x1001: the program's dialect depends on all of its
// lines, so they are read ahead of the listing.
void listscanned(programchain& chain, labelwork& labels, const program& item, const listoptions& options, const textsink& listing,
                 const messagesink& messages)
{
    heldlines held;
    held.size = 0;
    int dialect = holdlines(*item.bytes, held) ? basic35 : c64basic;
    memoryspan span = {held.bytes, held.size};
    bytestream lines;
    openstream(lines, memoryreader(&span));
    listsection(chain, labels, item, lines, *item.bytes, dialect, basicname(dialect), options, listing, messages);
}

// The dialect that --dialect=auto names for an address beyond the five, 0
// for none.
int autobasic(int address)
{
    for (const loadaddress& known : autoaddresses)
        if (known.address == address) return known.dialect;
    return 0;
}

}  // namespace

bool chainends(bytestream& bytes)
{
    int current = getword(bytes);
    if (current < 0) return false;
    if (current == 0x132D) {
        skipbytes(bytes, skipped132d);
        current = 0x1C01;
    }
    unsigned char line[tokenizedmax];
    int link = 0;
    while (nextline(bytes, current, line, &link)) {
    }
    return link == 0;
}

bool listprogram(const program& item, const listoptions& options, const textsink& listing,
                 const messagesink& messages, programchain& chain, labelwork& labels)
{
    if (!item.bytes || options.dialect < dialectauto || options.dialect > dialectlast || options.how.kind < 0
        || options.how.kind >= notationcount || options.how.charset < 0 || options.how.charset >= charsetcount
        || options.labels < labelsnone || options.labels > labelskept)
        return false;
    int address = item.address;
    // A dialect given by name takes every address, as -a does.
    if (!options.dialect && !options.convertall && !knownbasic(address)) {
        say(messages, messagekind::error, 0, "Invalid BASIC start address: %04x (%d)\n",
            static_cast<unsigned>(address), address);
        return false;
    }
    int dialect = options.dialect > 0 ? options.dialect : 0;
    const char* named = dialect ? basicname(dialect) : nullptr;
    if (options.dialect == dialectauto && !knownbasic(address)) {
        if (address == scannedaddress) {
            listscanned(chain, labels, item, options, listing, messages);
            return true;
        }
        dialect = autobasic(address);
        if (dialect) named = basicname(dialect);
    }
    // petcat lists a program at 0801 as BASIC 2.0, the one it was most
    // likely written in.
    if (!dialect && options.how.kind == petcatnotation) dialect = petcatdialect(address);
    if (!dialect) dialect = selectbasic(address, messages);
    if (options.how.kind == petcatnotation && !petcatlists(dialect)) {
        say(messages, messagekind::error, 0, "Notation petcat has no dialect %s: %s\n", basicname(dialect), item.name);
        return false;
    }
    listsection(chain, labels, item, *item.bytes, *item.bytes, dialect, named, options, listing, messages);
    return true;
}

}  // namespace morvane
