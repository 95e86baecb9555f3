// Reading a listing: the search for a program section, its lines with their
// continuation lines joined, and where each stands in the listing.
#include "listing.h"

#include <cstdio>
#include <cstring>

#include "petcatreader.h"

namespace morvane {

namespace {

// What one read of a line took from the listing.
constexpr int nolines = 0;    // the listing had ended
constexpr int wholeline = 1;  // the line and its end, or the last line of the listing
constexpr int linepiece = 2;  // a piece that filled the buffer: the line goes on

// The first of a CR or an LF among count bytes, null for none.
const unsigned char* lineend(const unsigned char* from, std::size_t count)
{
    const void* lf = std::memchr(from, '\n', count);
    std::size_t before = lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - from) : count;
    const void* cr = std::memchr(from, '\r', before);
    return static_cast<const unsigned char*>(cr ? cr : lf);
}

// The next byte, left in the stream; -1 at the end.
int peekbyte(bytestream& stream)
{
    if (stream.position == stream.end && !fillstream(stream)) return -1;
    return stream.buffer[stream.position];
}

// How many bytes at the end of text begin a UTF-8 character that they do
// not hold whole: 0 to 3.
int cutcharacter(const char* text, std::size_t size)
{
    for (std::size_t back = 1; back <= carrymax && back <= size; ++back) {
        unsigned char c = static_cast<unsigned char>(text[size - back]);
        if ((c & 0xC0) == 0x80) continue;
        std::size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                             : c >= 0xE0 && c <= 0xEF ? 3
                             : c >= 0xF0 && c <= 0xF4 ? 4
                                                      : 1;
        return length > back ? static_cast<int>(back) : 0;
    }
    return 0;
}

// What begins a line and is no part of it: the LF of a CR LF whose CR ended
// the line before, and a byte order mark (a file saved on Windows may follow
// another, as "cat a.txt b.txt" joins them). Gives how many bytes of a mark
// begun but not finished were taken; they are the line's own, and so are
// written into line.
std::size_t linestart(listingreader& reader, char* line)
{
    bytestream& in = *reader.stream;
    if (reader.aftercr && peekbyte(in) == '\n') ++in.position;
    reader.aftercr = false;
    std::size_t n = 0;
    while (n < sizeof byteordermark && peekbyte(in) == byteordermark[n]) {
        line[n] = static_cast<char>(byteordermark[n]);
        ++n;
        ++in.position;
    }
    return n < sizeof byteordermark ? n : 0;
}

// Reads one line of at most size - 1 characters, without its line end,
// into line, with a zero behind; *length: how many, zero bytes of the
// listing included. A longer line comes in pieces; the line end behind a
// piece that filled the buffer belongs to that piece, not to an empty line
// of its own. The reader counts the line ends it takes, so that it knows
// where it is in the file.
int readline(char* line, int size, listingreader& reader, std::size_t* length)
{
    bytestream& in = *reader.stream;
    std::size_t most = static_cast<std::size_t>(size - 1);
    std::size_t n = 0;
    bool any = false;  // a byte was read, or a mark begun
    if (reader.goeson) {
        std::memcpy(line, reader.carry, static_cast<std::size_t>(reader.carried));
        n = static_cast<std::size_t>(reader.carried);
        any = true;
    } else {
        n = linestart(reader, line);
        any = n > 0;
    }
    reader.carried = 0;
    bool ended = false;  // by a line end, or by the end of the listing
    while (n < most) {
        if (in.position == in.end && !fillstream(in)) {
            ended = true;
            break;
        }
        any = true;
        const unsigned char* from = in.buffer + in.position;
        std::size_t part = in.end - in.position;
        if (part > most - n) part = most - n;
        const unsigned char* end = lineend(from, part);
        if (end) part = static_cast<std::size_t>(end - from);
        std::memcpy(line + n, from, part);
        in.position += part;
        n += part;
        if (end) {
            reader.aftercr = *end == '\r';
            ++in.position;
            ended = true;
            break;
        }
    }
    // A listing that cannot be read to its end gives no line of it; one
    // that has ended gives none more.
    if (in.failed || !any) return nolines;
    if (!ended) {
        int c = peekbyte(in);
        if (c == '\r' || c == '\n') {
            reader.aftercr = c == '\r';
            ++in.position;
        } else if (c != -1) {
            if (reader.how.kind == unicodenotation) {
                reader.carried = cutcharacter(line, n);
                n -= static_cast<std::size_t>(reader.carried);
                std::memcpy(reader.carry, line + n, static_cast<std::size_t>(reader.carried));
            }
            line[n] = '\0';
            *length = n;
            reader.goeson = true;
            return linepiece;
        }
    }
    line[n] = '\0';
    *length = n;
    reader.goeson = false;
    ++reader.line;
    return wholeline;
}

// A line read in pieces is reported once, at its first piece.
void piece(listingreader& reader, sectionline* line, bool cut, int kind)
{
    if (cut && !reader.midline && !line->split) line->split = kind;
    reader.midline = cut;
}

// The number of an address line, optional sign and digits, when there is
// one. It wraps rather than overflows; only its low 16 bits are written.
// text moves on past it.
bool readaddress(const char*& text, int* address)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    const char* start = text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (!isdecimal(static_cast<unsigned char>(*text))) {
        text = start;
        return false;
    }
    unsigned value = 0;
    for (; isdecimal(static_cast<unsigned char>(*text)); ++text) value = value * 10 + static_cast<unsigned>(*text - '0');
    *address = static_cast<int>(negative ? 0u - value : value);
    return true;
}

// The dialect that an address line names behind its number and a blank, 0
// for none: a word that is no dialect's name is passed over, as it always was.
int readdialect(const char* text, bool number)
{
    if (number && !isblankortab(static_cast<unsigned char>(*text))) return 0;
    while (isblankortab(static_cast<unsigned char>(*text))) ++text;
    constexpr int namemax = 16;
    char name[namemax + 1];
    int n = 0;
    for (; *text && !isblankortab(static_cast<unsigned char>(*text)); ++text)
        if (n < namemax) name[n++] = *text;
        else return 0;
    name[n] = '\0';
    return n ? namedbasic(name) : 0;
}

}  // namespace

namespace {

// Blanks and tabs only: a zero byte of the listing is no blank.
bool blankline(const char* text, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        if (!isblankortab(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The next line of a petcat listing that is a BASIC line or a header: empty
// lines and comments (";" lines that are no header) are passed over. A
// comment stays one even where it looks like a mistyped header; as the
// lines behind it then go to the program before it (or to one named after
// the listing), the reader tells. at: the line of the listing it stands in.
int readpetcatline(listingreader& reader, char* line, std::size_t* length, bool* cut, unsigned long* at)
{
    for (;;) {
        *at = reader.line;
        int read = readline(line, linetextmax, reader, length);
        if (read == nolines) return keptnothing;
        *cut = read == linepiece;
        char name[searchlinemax + 1];
        int address;
        if (line[0] == ';') {
            if (petcatheader(line, name, sizeof name, &address)) return keptheader;
            if (petcatmistyped(line))
                say(reader.messages, messagekind::finding, *at,
                    "header line that does not parse (;name ==addr==, addr in four hexadecimal digits): it is read as a comment\n");
            continue;
        }
        if (!blankline(line, *length)) return keptline;
    }
}

// A petcat program's lines run up to the next header or the end.
bool readpetcatsectionline(listingreader& reader, sectionline* line)
{
    if (reader.kept == keptheader) return false;
    if (reader.kept == keptline) {
        std::memcpy(line->text, reader.keeping, reader.keptsize + 1);
        line->size = reader.keptsize;
        line->line = reader.keptat;
        reader.kept = keptnothing;
        return true;
    }
    bool cut;
    unsigned long at;
    int kind = readpetcatline(reader, line->text, &line->size, &cut, &at);
    if (kind == keptnothing) return false;
    line->line = at;
    if (kind == keptheader) {
        std::memcpy(reader.keeping, line->text, line->size + 1);
        reader.keptsize = line->size;
        reader.keptat = at;
        reader.kept = keptheader;
        return false;
    }
    piece(reader, line, cut, splitline);
    if (cut) line->cut = linetextmax - 1;
    return true;
}

bool findpetcatsection(listingreader& reader, int forced, sectionstart* section, const messagesink& messages)
{
    section->cut = false;
    section->defaulted = false;  // a petcat program's address names its dialect
    if (reader.kept == keptnothing) {
        unsigned long at;
        bool cut;
        int kind = readpetcatline(reader, reader.keeping, &reader.keptsize, &cut, &at);
        if (kind == keptnothing) return false;
        reader.kept = kind;
        reader.keptat = at;
    }
    section->line = reader.keptat;
    if (reader.kept == keptheader) {
        char name[searchlinemax + 2];
        petcatheader(reader.keeping, name, sizeof name, &section->address);
        section->cut = std::strlen(name) > searchlinemax;
        name[searchlinemax] = '\0';
        std::strcpy(section->text, name);
        reader.kept = keptnothing;
    } else {
        // A listing without a header is one program at 0801, named after it.
        section->address = 0x0801;
        std::snprintf(section->text, sizeof section->text, "%s", reader.unnamed ? reader.unnamed : "");
    }
    section->name = section->text;
    section->namesize = std::strlen(section->text);
    if (forced) {
        section->dialect = forced;
    } else if (!(section->dialect = petcatdialect(section->address))) {
        ++section->unknown;
        section->dialect = selectbasic(section->address, messages, section->line);
    }
    if (section->address == 0x132D) section->address = 0x1C01;
    return true;
}

}  // namespace

bool readsectionline(listingreader& reader, sectionline* line)
{
    line->line = reader.line;
    line->size = 0;
    line->dropped = 0;
    line->cut = 0;
    line->split = 0;
    line->stop = false;
    if (reader.how.kind == petcatnotation) return readpetcatsectionline(reader, line);
    int linemax = linemaxof(reader.how);
    int continuationlast = continuationmaxof(reader.how);
    std::size_t length;
    int read = readline(line->text, linemax + 1, reader, &length);
    if (read == nolines) return false;
    piece(reader, line, read == linepiece, splitline);
    if (read == linepiece) line->cut = linemax;
    while (length > 0 && line->text[length - 1] == '\\') {
        line->text[--length] = '\0';
        char more[linetextmax];
        std::size_t extra;
        read = readline(more, continuationlast + 1, reader, &extra);
        if (read == nolines) break;
        piece(reader, line, read == linepiece, splitcontinuation);
        line->cut = read == linepiece ? continuationlast : 0;
        const char* rest = more;
        for (; extra > 0 && *rest == ' '; --extra) ++rest;
        if (length + extra <= static_cast<std::size_t>(linemax)) {
            std::memcpy(line->text + length, rest, extra + 1);
            length += extra;
        } else {
            ++line->dropped;
        }
    }
    line->size = length;
    line->stop = startswith(line->text, markers[stopmarker]);
    return !line->stop;
}

bool findsection(listingreader& reader, int forced, bool autodialect, sectionstart* section,
                 const messagesink& messages)
{
    section->address = 0x0801;
    section->dialect = forced ? forced : autodialect ? knownbasic(0x0801) : c128basic70;
    section->name = nullptr;
    section->unknown = 0;
    section->named = 0;
    section->cut = false;
    section->charset = -1;
    if (reader.how.kind == petcatnotation) return findpetcatsection(reader, forced, section, messages);
    bool unicode = reader.how.kind == unicodenotation;
    bool addressline = false;
    char* line = section->text;
    while (!section->name) {
        unsigned long at = reader.line;
        std::size_t length;
        int read = readline(line, sizeof section->text, reader, &length);
        if (read == nolines) return false;
        section->cut = read == linepiece;
        if (startswith(line, markers[addressmarker])) {
            const char* rest = line + markerlength(addressmarker);
            bool number = readaddress(rest, &section->address);
            int named = readdialect(rest, number);
            section->named = named;
            if (!forced && named) {
                section->dialect = named;
            } else if (!forced) {
                if (!knownbasic(section->address)) ++section->unknown;
                section->dialect = selectbasic(section->address, messages, at);
            }
            if (section->address == 0x132D) section->address = 0x1C01;
            addressline = true;
        } else if (startswith(line, markers[tok64marker])) {
            section->name = line + markerlength(tok64marker);
        } else if (startswith(line, markers[tok128marker])) {
            section->name = line + markerlength(tok128marker);
            if (!addressline) {
                section->address = 0x1C01;
                if (!forced) section->dialect = c128basic71;
            }
        } else if (unicode && startswith(line, markers[charsetmarker])) {
            const char* set = line + markerlength(charsetmarker);
            section->charset = namedindex(set, charsetnames, charsetcount);
            if (section->charset < 0) {
                ++section->unknown;
                say(messages, messagekind::notice, at, "* Unrecognized character set: %s\n", set);
            }
        }
        section->line = at;  // once the search ends, the start line's
        if (section->name) section->namesize = length - static_cast<std::size_t>(section->name - line);
    }
    section->defaulted = !forced && !autodialect && !addressline && section->dialect == c128basic70;
    return true;
}

}  // namespace morvane
