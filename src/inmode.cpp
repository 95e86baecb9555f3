// Input mode: program files and the programs of T64 archives and disk
// images to listings.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "morvane.h"

namespace {

int getbyte(programinput* in)
{
    if (!in->chain) return std::getc(in->file);
    unsigned char c;
    return readchain(in->chain, &c, 1) == 1 ? c : EOF;
}

}  // namespace

// Little-endian, assembled byte by byte: the same value on every host.
// A read past the end gives EOF (-1), which enters the sum unchanged.
int getword(programinput* in)
{
    int lo = getbyte(in);
    int hi = getbyte(in);
    return lo | (hi << 8);
}

namespace {

// A line's bytes come in one block, from the stream or from the chain.
std::size_t getblock(programinput* in, unsigned char* bytes, std::size_t count)
{
    return in->chain ? readchain(in->chain, bytes, count) : std::fread(bytes, 1, count, in->file);
}

void skipbytes(programinput* in, long count)
{
    if (!in->chain) {
        std::fseek(in->file, count, SEEK_CUR);
        return;
    }
    unsigned char scrap[tokenizedmax];
    while (count > 0) {
        std::size_t part = count < tokenizedmax ? static_cast<std::size_t>(count) : sizeof scrap;
        if (getblock(in, scrap, part) != part) break;
        count -= static_cast<long>(part);
    }
}

bool recognized(int address)
{
    return address == 0x0401 || address == 0x0801 || address == 0x1C01 || address == 0x4001
           || address == 0x132D;
}

// A 0x132D program keeps the area up to the 128's usual start in its file.
constexpr int skipped132d = 0x1C01 - 0x132D;
// A link is followed only this far ahead of its own line.
constexpr int linkreach = 255;
// Listing lines written at once: two of the longest, a hundred of the usual.
constexpr std::size_t listingblock = 2 * (linetextmax + 1);

// What an exact listing of one program could not hold.
struct losses {
    long trailing;   // bytes after the end marker
    bool skipped;    // the area in front of a 0x132D program's first line
    bool unended;    // a broken link chain: no end marker to write back
    int numbers;     // line numbers above 63999
    int longlines;  // lines whose text output mode reads in pieces
};

// One line for the program, naming all that its listing could not hold.
void reportlosses(const losses& lost, const char* name)
{
    char text[256];  // the five parts, numbers and all, take less
    int n = 0;
    auto add = [&](const char* format, long value) {
        char part[64];
        std::snprintf(part, sizeof part, format, value);
        n += std::snprintf(text + n, sizeof text - n, "%s%s", n ? ", " : "", part);
    };
    if (lost.trailing) add("%ld bytes after the end marker", lost.trailing);
    if (lost.skipped) add("the %ld bytes in front of the first line", skipped132d);
    if (lost.unended) add("no end marker", 0);
    if (lost.numbers) add("%ld line numbers above 63999", lost.numbers);
    if (lost.longlines) add("%ld lines longer than 511 characters", lost.longlines);
    if (n) std::fprintf(stderr, "* Listing of %s is not exact: %s\n", name, text);
}

}  // namespace

void inconvert(std::FILE* in, std::FILE* listing, const char* name, int address,
               int convertall, int strict, int exact)
{
    programinput input = {in, nullptr};
    inconvert(&input, listing, name, address, convertall, strict, exact);
}

void inconvert(programinput* in, std::FILE* listing, const char* name, int address,
               int convertall, int strict, int exact)
{
    if (!convertall && !recognized(address)) {
        std::fprintf(stderr, "Invalid BASIC start address: %04x (%d)\n",
                     static_cast<unsigned>(address), address);
        return;
    }
    int dialect = selectbasic(address);
    bool c128 = isc128(dialect);
    // An exact listing always names its address, so it is read back in the
    // dialect it was written in.
    if (exact || (address != 0x0801 && address != 0x1C01))
        std::fprintf(listing, "\nstart morvane %d", address);
    if (c128) {
        if (strict) {
            std::fprintf(stderr, "Strict mode ignored for C128 program: %s\n", name);
            strict = 0;
        }
        std::fprintf(listing, "\nstart tok128 %s\n", name);
    } else {
        std::fprintf(listing, "\nstart tok64 %s\n", name);
    }
    losses lost = {};
    if (address == 0x132D) {
        skipbytes(in, skipped132d);
        address = 0x1C01;
        lost.skipped = true;
    }

    unsigned char line[tokenizedmax];
    // The lines gather in a block that goes out in one write whenever it
    // could not take another line, and once the walk is over.
    char block[listingblock];
    std::size_t used = 0;
    int current = address;
    int link;
    while ((link = getword(in)) != 0) {
        if (link <= current || link - current > linkreach) break;
        // A short or unterminated line is read as far as its bytes go; the
        // zeros behind them end it (and stand for a line number not read),
        // so nothing of the line before shows.
        int count = link - current - 2;
        std::size_t got = count > 0 ? getblock(in, line, static_cast<std::size_t>(count)) : 0;
        line[got] = line[got + 1] = line[got + 2] = 0;
        current = link;
        if (sizeof block - used < linetextmax + 1) {
            std::fwrite(block, 1, used, listing);
            used = 0;
        }
        char* text = block + used;
        if (!exact) {
            detokenize(line, text, dialect, strict);
        } else {
            if (detokenizeexact(line, text, dialect, strict)) ++lost.numbers;
        }
        std::size_t length = std::strlen(text);
        if (exact && length > static_cast<std::size_t>(listinglinemax)) ++lost.longlines;
        text[length] = '\n';
        used += length + 1;
    }
    std::fwrite(block, 1, used, listing);
    if (link != 0) {
        std::fprintf(stderr, "Invalid BASIC file: %s\n", name);
        std::fprintf(listing, "63999 REM \"Invalid BASIC input %s\n", name);
        lost.unended = true;
    } else if (exact == exactfile) {
        while (getbyte(in) != EOF) ++lost.trailing;
    }
    if (exact) reportlosses(lost, name);
    std::fputs(c128 ? "stop tok128\n(morvane 1.0)\n" : "stop tok64\n(morvane 1.0)\n", listing);
}

// A directory opens like a file on many systems and reads as an empty one;
// a read error at the start reads so too. The first byte is taken and put
// back, so that neither passes for a file with nothing in it.
int checkreadable(std::FILE* in)
{
    struct stat info;
    if (fstat(fileno(in), &info) != 0 || S_ISDIR(info.st_mode)) return 1;
    int c = std::getc(in);
    if (c == EOF) return std::ferror(in) ? 1 : 0;
    std::ungetc(c, in);
    return 0;
}

void bas2txt(const char* path, std::FILE* listing, int convertall, int strict, int exact)
{
    fileptr in(std::fopen(path, "rb"));
    if (!in || checkreadable(in.get())) fatal("Unable to open input file: %s\n", path);
    const char* name = std::strrchr(path, pathseparator);
    name = name ? name + 1 : path;
    programinput input = {in.get(), nullptr};
    int address = getword(&input);
    inconvert(&input, listing, name, address, convertall, strict, exact ? exactfile : 0);
    // A read error looks like the end of the file to the line walk; the
    // listing holds what was read, and the run ends here.
    if (std::ferror(in.get())) fatal("Unable to open input file: %s\n", path);
}

void entry2program(const unsigned char* name, char* program)
{
    int length = 0;
    while (length < 16 && name[length]) ++length;
    while (length > 0 && (name[length - 1] == 0x20 || name[length - 1] == 0xA0)) --length;
    for (int i = 0; i < length; ++i) {
        unsigned char c = name[i] & 0x7F;
        if ((c & 0x60) == 0x60) c &= ~0x20;
        // A control code would cut the name (0x80 gives NUL) or break the
        // start line of the listing (0x8A gives a newline): it shows as a blank does.
        else if (c <= 0x20) c = '_';
        program[i] = static_cast<char>(c);
    }
    std::strcpy(program + length, ".prg");
}

void t642txt(const char* path, std::FILE* listing, int convertall, int strict, int exact)
{
    fileptr in(std::fopen(path, "rb"));
    if (!in || checkreadable(in.get())) fatal("Unable to open input file: %s\n", path);
    unsigned char header[t64headersize];
    unsigned maximum;
    unsigned used;
    if (readt64header(in.get(), header, &maximum, &used, path)) std::exit(1);
    for (unsigned i = 0; i < used; ++i) {
        unsigned char entry[t64entrysize];
        // A slot that the file does not hold in full is no entry.
        if (std::fseek(in.get(), t64slot(i), SEEK_SET) != 0
            || std::fread(entry, 1, sizeof entry, in.get()) != sizeof entry)
            break;
        if (entry[t64entrytype] != 1) continue;
        char program[21];
        entry2program(entry + t64filename, program);
        // An offset that the stream cannot reach must not leave it at the
        // directory: from the end of the file the entry reads as a broken program.
        unsigned long offset = getfield(entry + t64offset, 4);
        if (offset > static_cast<unsigned long>(LONG_MAX)
            || std::fseek(in.get(), static_cast<long>(offset), SEEK_SET) != 0)
            std::fseek(in.get(), 0, SEEK_END);
        std::fprintf(stderr, "Converting: %s\n", program);
        inconvert(in.get(), listing, program, static_cast<int>(getfield(entry + t64start, 2)), convertall,
                  strict, exact ? exactentry : 0);
    }
    if (std::ferror(in.get())) fatal("Unable to open input file: %s\n", path);
}
