// Reading a listing: the search for a program section, its lines with their
// continuation lines joined, and where each stands in the listing.
#include "morvane/listing.h"

#include <cstdio>
#include <cstring>

namespace morvane {

namespace {

// What one read of a line took from the listing.
constexpr int nolines = 0;    // the listing had ended
constexpr int wholeline = 1;  // the line and its end, or the last line of the listing
constexpr int linepiece = 2;  // a piece that filled the buffer: the line goes on

// Up to size - 1 characters, through the first line end among them, with a
// zero behind: how many. A zero byte of the listing ends the text there,
// though the characters behind it up to the line end are taken too.
std::size_t takeline(bytestream& stream, char* line, int size)
{
    std::size_t n = 0;
    std::size_t most = static_cast<std::size_t>(size - 1);
    while (n < most) {
        if (stream.position == stream.end && !fillstream(stream)) break;
        const unsigned char* from = stream.buffer + stream.position;
        std::size_t part = stream.end - stream.position;
        if (part > most - n) part = most - n;
        const void* end = std::memchr(from, '\n', part);
        if (end) part = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - from) + 1;
        std::memcpy(line + n, from, part);
        stream.position += part;
        n += part;
        if (end) break;
    }
    line[n] = '\0';
    // A listing that cannot be read to its end gives no line of it.
    return stream.failed ? 0 : n;
}

// Reads one line of at most size - 1 characters, without its line end. A
// longer line comes in pieces; the line end behind a piece that filled the
// buffer belongs to that piece, not to an empty line of its own. The reader
// counts the line ends it takes, so that it knows where it is in the file.
// cut, when given, tells the messages about split lines whether a piece
// that filled the buffer has more of its line behind it; to them a lone
// carriage return there ends the line, though it is no line end to count.
int readline(char* line, int size, listingreader& reader, bool* cut = nullptr)
{
    bytestream& in = *reader.stream;
    if (cut) *cut = false;
    // A UTF-8 byte order mark in front of the first line is no part of it.
    if (streamoffset(in) == 0 && (in.position < in.end || fillstream(in)) && in.end - in.position >= sizeof byteordermark
        && std::memcmp(in.buffer + in.position, byteordermark, sizeof byteordermark) == 0)
        in.position += sizeof byteordermark;
    std::size_t taken = takeline(in, line, size);
    if (taken == 0) return nolines;
    bool goeson = taken == static_cast<std::size_t>(size - 1) && line[taken - 1] != '\n';
    std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') {
        line[--length] = '\0';
    } else if (length == static_cast<std::size_t>(size - 1)) {
        int c = getbyte(in);
        if (c == '\r') {
            int next = getbyte(in);
            if (next == '\n') goeson = false;
            else if (next != -1) --in.position;
        } else if (c == '\n' || c == -1) {
            goeson = false;
        } else {
            --in.position;
            if (cut) *cut = true;
        }
    }
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
    if (goeson) return linepiece;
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

bool blankline(const char* text)
{
    while (*text == ' ' || *text == '\t') ++text;
    return !*text;
}

// The next line of a petcat listing that is a BASIC line or a header: empty
// lines and comments (";" lines that are no header) are passed over. A
// comment stays one even where it looks like a mistyped header; as the
// lines behind it then go to the program before it (or to one named after
// the listing), the reader tells.
int readpetcatline(listingreader& reader, char* line, bool* cut)
{
    for (;;) {
        unsigned long at = reader.line;
        int read = readline(line, linetextmax, reader, cut);
        if (read == nolines) return keptnothing;
        char name[searchlinemax + 1];
        int address;
        if (line[0] == ';') {
            if (petcatheader(line, name, sizeof name, &address)) return keptheader;
            if (petcatmistyped(line))
                say(reader.messages, messagekind::finding, at,
                    "header line that does not parse (;name ==addr==, addr in four hexadecimal digits): it is read as a comment\n");
            continue;
        }
        if (!blankline(line)) return keptline;
    }
}

// A petcat program's lines run up to the next header or the end.
bool readpetcatsectionline(listingreader& reader, sectionline* line)
{
    if (reader.kept == keptheader) return false;
    if (reader.kept == keptline) {
        std::strcpy(line->text, reader.keeping);
        line->line = reader.keptat;
        reader.kept = keptnothing;
        return true;
    }
    bool cut;
    unsigned long at = reader.line;
    int kind = readpetcatline(reader, line->text, &cut);
    if (kind == keptnothing) return false;
    line->line = at;
    if (kind == keptheader) {
        std::strcpy(reader.keeping, line->text);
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
        unsigned long at = reader.line;
        bool cut;
        int kind = readpetcatline(reader, reader.keeping, &cut);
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
    line->dropped = 0;
    line->cut = 0;
    line->split = 0;
    line->stop = false;
    if (reader.how.kind == petcatnotation) return readpetcatsectionline(reader, line);
    int linemax = linemaxof(reader.how);
    int continuationlast = continuationmaxof(reader.how);
    bool cut;
    int read = readline(line->text, linemax + 1, reader, &cut);
    if (read == nolines) return false;
    piece(reader, line, cut, splitline);
    if (read == linepiece) line->cut = linemax;
    std::size_t length = std::strlen(line->text);
    while (length > 0 && line->text[length - 1] == '\\') {
        line->text[--length] = '\0';
        char more[linetextmax];
        read = readline(more, continuationlast + 1, reader, &cut);
        if (read == nolines) break;
        piece(reader, line, cut, splitcontinuation);
        line->cut = read == linepiece ? continuationlast : 0;
        const char* rest = more;
        while (*rest == ' ') ++rest;
        std::size_t extra = std::strlen(rest);
        if (length + extra <= static_cast<std::size_t>(linemax)) {
            std::memcpy(line->text + length, rest, extra + 1);
            length += extra;
        } else {
            ++line->dropped;
        }
    }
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
        if (!readline(line, sizeof section->text, reader, &section->cut)) return false;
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
    }
    section->defaulted = !forced && !autodialect && !addressline && section->dialect == c128basic70;
    return true;
}

}  // namespace morvane
