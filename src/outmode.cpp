// Output mode: listings back to program files and T64 entries.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "morvane.h"

namespace {

constexpr int newslots = 30;
// Readers of T64 archives know them by this opening ("C64 tape image file");
// the rest names the writer. It fills the 32 bytes of its field exactly.
constexpr char signature[] = "C64 tape image file morvane 1.0\x1A";
constexpr char tapename[] = "CREATED BY MORVANE      ";
static_assert(sizeof signature - 1 == 32 && sizeof tapename - 1 == 24);
// A data offset has four bytes in its entry: an archive cannot grow past that.
constexpr unsigned long long offsetlimit = 0xFFFFFFFFull;

[[noreturn]] void writefailed() { fatal("Unable to write output file %s\n", archivename); }

void flushed(t64archive* archive)
{
    if (std::fflush(archive->file) != 0 || std::ferror(archive->file)) writefailed();
}

// Appending writes slots used to maximum - 1 and data behind the whole
// directory. An archive whose header says less than its directory holds (an
// entry at or beyond used, data inside the directory, a slot cut short)
// would lose something the user has, so it is refused like a bad header.
int checkdirectory(t64archive* archive)
{
    unsigned long directoryend = t64slot(archive->maximum);
    unsigned char entry[t64entrysize];
    for (unsigned i = 0; i < archive->maximum; ++i) {
        if (std::fseek(archive->file, t64slot(i), SEEK_SET) != 0) return 1;
        std::size_t count = std::fread(entry, 1, sizeof entry, archive->file);
        // Slots behind the end of the file are free: they are filled in
        // before any data. A slot the end cuts in two is not.
        if (count == 0) return std::ferror(archive->file) ? 1 : 0;
        if (count != sizeof entry) return 1;
        if (entry[t64entrytype] == 0) continue;
        if (i >= archive->used || getfield(entry + t64offset, 4) < directoryend) return 1;
    }
    return 0;
}

void createarchive(t64archive* archive)
{
    archive->file = std::fopen(archivename, "w+b");
    if (!archive->file) fatal("Unable to create output file %s\n", archivename);
    std::memset(archive->header, 0, sizeof archive->header);
    std::memcpy(archive->header, signature, sizeof signature - 1);
    archive->header[32] = 0x00;
    archive->header[33] = 0x01;
    putfield(archive->header + t64maximum, newslots, 2);
    std::memcpy(archive->header + t64tapename, tapename, sizeof tapename - 1);
    std::fwrite(archive->header, 1, sizeof archive->header, archive->file);
    std::memset(archive->entry, 0, sizeof archive->entry);
    for (int i = 0; i < newslots; ++i) std::fwrite(archive->entry, 1, sizeof archive->entry, archive->file);
    // An archive cut short would fail its header test in every later run:
    // the file this run began is removed again.
    if (std::fflush(archive->file) != 0 || std::ferror(archive->file)) {
        std::fclose(archive->file);
        std::remove(archivename);
        fatal("Unable to create output file %s\n", archivename);
    }
    archive->maximum = newslots;
    archive->used = 0;
}

[[noreturn]] void archivefull(t64archive* archive, std::FILE* listing)
{
    std::fclose(listing);
    std::fclose(archive->file);
    fatal("T64 archive full: %s\n", archivename);
}

}  // namespace

void section2entry(const char* section, unsigned char* entry)
{
    const char* cut = std::strstr(section, ".prg");
    int length = 0;
    while (length < 16 && section[length] && section + length != cut) ++length;
    for (int i = 0; i < 16; ++i) {
        unsigned char c = i < length ? static_cast<unsigned char>(section[i]) : 0;
        if (c == 0 || c == '_') c = 0x20;
        else if ((c & 0x60) == 0x60) c &= ~0x20;
        entry[i] = c;
    }
}

// Opens "morvane.t64" for appending, or creates it when there is none. An
// archive that is there but cannot be opened for update, or that fails its
// tests, ends the run untouched.
void openarchive(t64archive* archive)
{
    errno = 0;
    archive->file = std::fopen(archivename, "r+b");
    if (!archive->file) {
        if (errno != ENOENT) fatal("Unable to open output file %s\n", archivename);
        createarchive(archive);
        return;
    }
    if (readt64header(archive->file, archive->header, &archive->maximum, &archive->used, archivename))
        std::exit(1);
    if (checkdirectory(archive)) fatal("Error in T64 archive header: %s\n", archivename);
}

// The capacity test and the start of the entry for the next program; the
// archive is left at its end, where the program's data goes.
void startentry(t64archive* archive, std::FILE* listing, const char* section, int address)
{
    if (archive->used >= archive->maximum) archivefull(archive, listing);
    std::fseek(archive->file, 0, SEEK_END);
    long length = std::ftell(archive->file);
    if (length < 0 || static_cast<unsigned long long>(length) > offsetlimit)
        archivefull(archive, listing);

    std::memset(archive->entry, 0, sizeof archive->entry);
    archive->entry[t64entrytype] = 1;
    archive->entry[t64filetype] = 1;
    putfield(archive->entry + t64start, static_cast<unsigned>(address) & 0xFFFF, 2);
    section2entry(section, archive->entry + t64filename);
    // Data goes behind the whole directory, even where the file ends inside it.
    for (long end = t64slot(archive->maximum); length < end; ++length) std::putc(0, archive->file);
    putfield(archive->entry + t64offset, static_cast<unsigned long>(length), 4);
}

// end: the address of the program's last byte. The entry is written only once
// its data is out, and the used count last, so the directory never names a
// program that is not all there.
void completeentry(t64archive* archive, int end)
{
    flushed(archive);
    // Readers load as many bytes as the end address lies beyond the start, so
    // it names the byte after the last: the last byte itself would cost every
    // program the final zero of its end marker.
    putfield(archive->entry + t64end, (static_cast<unsigned>(end) + 1) & 0xFFFF, 2);
    std::fseek(archive->file, t64slot(archive->used), SEEK_SET);
    std::fwrite(archive->entry, 1, sizeof archive->entry, archive->file);
    flushed(archive);
    ++archive->used;
    putfield(archive->header + t64used, archive->used, 2);
    std::fseek(archive->file, t64used, SEEK_SET);
    std::fwrite(archive->header + t64used, 1, 2, archive->file);
    flushed(archive);
}

void closearchive(t64archive* archive)
{
    std::fclose(archive->file);
    archive->file = nullptr;
}

namespace {

bool startswith(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix)
        if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
    return true;
}

// Reads one line of at most size - 1 characters, without its line end. A
// longer line comes in pieces; the line end behind a piece that filled the
// buffer belongs to that piece, not to an empty line of its own.
bool readline(char* line, int size, std::FILE* in)
{
    if (!std::fgets(line, size, in)) return false;
    std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') {
        line[--length] = '\0';
    } else if (length == static_cast<std::size_t>(size - 1)) {
        int c = std::getc(in);
        if (c == '\r') {
            int next = std::getc(in);
            if (next != '\n') std::ungetc(next, in);
        } else if (c != '\n' && c != EOF) {
            std::ungetc(c, in);
        }
    }
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
    return true;
}

// Reads the next BASIC line of a section, continuation lines joined; false
// at the stop line or at the end of the listing.
bool readsectionline(std::FILE* listing, char* line)
{
    if (!readline(line, listinglinemax + 1, listing)) return false;
    std::size_t length = std::strlen(line);
    while (length > 0 && line[length - 1] == '\\') {
        line[--length] = '\0';
        char more[continuationmax + 1];
        if (!readline(more, sizeof more, listing)) break;
        const char* rest = more;
        while (*rest == ' ') ++rest;
        std::size_t extra = std::strlen(rest);
        if (length + extra <= static_cast<std::size_t>(listinglinemax)) {
            std::memcpy(line + length, rest, extra + 1);
            length += extra;
        } else {
            std::fputs("Line too long", stderr);
        }
    }
    return !startswith(line, "stop tok");
}

void putword(unsigned value, std::FILE* out)
{
    std::putc(value & 0xFF, out);
    std::putc((value >> 8) & 0xFF, out);
}

// Writes one tokenized line behind its link; current moves on past it.
void putline(const unsigned char* tokens, int length, int& current, std::FILE* out)
{
    current += length + 2;
    putword(static_cast<unsigned>(current), out);
    std::fwrite(tokens, 1, static_cast<std::size_t>(length), out);
}

// The number of an address line, optional sign and digits, when there is
// one. It wraps rather than overflows; only its low 16 bits are written.
bool readaddress(const char* text, int* address)
{
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (*text < '0' || *text > '9') return false;
    unsigned value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<unsigned>(*text - '0');
    *address = static_cast<int>(negative ? 0u - value : value);
    return true;
}

// A section name names the file written: it must stay inside the current
// directory, so no absolute path and no ".." on the way.
bool staysinside(const char* name)
{
    auto separator = [](char c) { return c == '/' || c == pathseparator; };
    if (separator(name[0])) return false;
    if (pathseparator == '\\' && name[0] && name[1] == ':') return false;  // a drive
    for (const char* part = name; *part;) {
        const char* end = part;
        while (*end && !separator(*end)) ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.') return false;
        part = *end ? end + 1 : end;
    }
    return true;
}

void skipsection(std::FILE* listing)
{
    char line[listinglinemax + 1];
    while (readsectionline(listing, line)) {
    }
}

}  // namespace

int outconvert(std::FILE* listing, std::FILE* out, int address, int dialect)
{
    unsigned errors = 0;
    int current = address;
    char line[listinglinemax + 1];
    unsigned char tokens[tokenizedmax];
    int length;
    while (readsectionline(listing, line)) {
        if (tokenize(line, tokens, &length, dialect)) ++errors;
        putline(tokens, length, current, out);
    }
    if (errors) {
        char summary[48];
        std::snprintf(summary, sizeof summary, "%u REM\"%u errors in tokenization", linenumberlast,
                      errors);
        tokenize(summary, tokens, &length, dialect);
        putline(tokens, length, current, out);
    }
    putword(0, out);
    return current + 1;
}

void txt2bas(const char* path, int forced, int t64, diskimage* disk)
{
    fileptr listing(std::fopen(path, "rt"));
    if (!listing) fatal("Unable to open input file: %s\n", path);
    t64archive archive;
    if (t64) openarchive(&archive);
    char line[searchlinemax + 1];
    for (;;) {
        int address = 0x0801;
        int dialect = forced ? forced : c128basic70;
        bool addressline = false;
        const char* name = nullptr;
        while (!name && readline(line, sizeof line, listing.get())) {
            if (startswith(line, "start morvane ")) {
                readaddress(line + 13, &address);
                if (!forced) dialect = selectbasic(address);
                if (address == 0x132D) address = 0x1C01;
                addressline = true;
            } else if (startswith(line, "start tok64 ")) {
                name = line + 12;
            } else if (startswith(line, "start tok128 ")) {
                name = line + 13;
                if (!addressline) {
                    address = 0x1C01;
                    if (!forced) dialect = c128basic71;
                }
            }
        }
        if (!name) break;
        std::fprintf(stderr, "Tokenizing: %s\n", name);
        if (t64) {
            startentry(&archive, listing.get(), name, address);
            completeentry(&archive, outconvert(listing.get(), archive.file, address, dialect));
            continue;
        }
        // A disk image takes the program as a program file holds it.
        if (disk) {
            fileptr staged(startdiskfile(disk, name));
            if (staged) {
                putword(static_cast<unsigned>(address), staged.get());
                outconvert(listing.get(), staged.get(), address, dialect);
                completediskfile(disk, name, staged.get());
            } else {
                skipsection(listing.get());
            }
            continue;
        }
        if (!staysinside(name)) {
            std::fprintf(stderr, "Refusing to write outside the current directory: %s\n", name);
            skipsection(listing.get());
            continue;
        }
        fileptr program(std::fopen(name, "wb"));
        if (!program) {
            std::fprintf(stderr, "Unable to open output file: %s\n", name);
            skipsection(listing.get());
            continue;
        }
        putword(static_cast<unsigned>(address), program.get());
        outconvert(listing.get(), program.get(), address, dialect);
    }
    if (t64) closearchive(&archive);
}
