// morvane: tokenized Commodore BASIC programs to listings and back.
// The one shared header: the vocabulary tables and every function that
// another source file (or a test) calls.
#ifndef MORVANE_H
#define MORVANE_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

// The OS/2 build (emx) differs in two things only: options begin with '/',
// and a path's base name follows its last backslash. MORVANE_OS2 switches the
// same behaviour on for a Linux build, so that it is tested here too.
#if defined(__EMX__) || defined(MORVANE_OS2)
constexpr char optionswitch = '/';
constexpr char pathseparator = '\\';
#else
constexpr char optionswitch = '-';
constexpr char pathseparator = '/';
#endif

// The OS/2 flavour's option parser where emx's own is not at hand; main
// calls it. Options begin with a character of _optswchar, as with emx.
extern "C" char* _optswchar;
int emxgetopt(int argc, char* const argv[], const char* options);

// Dialect codes.
constexpr int c64basic = 1;
constexpr int graphics52 = 2;
constexpr int tfc3 = 3;
constexpr int c128basic70 = 4;
constexpr int c128basic71 = 5;

constexpr bool isc128(int dialect) { return dialect == c128basic70 || dialect == c128basic71; }

// A condition that ends the run: one message, exit status 1, right where
// it is met. Streams still open are flushed and closed by exit.
[[noreturn]] inline void fatal(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::exit(1);
}

// Keyword tables and character names, in code order; "" is an empty entry.
extern const char* const c64tokens[76];         // index: token byte - 0x80
extern const char* const graphics52tokens[50];  // index: token byte - 0xCC
extern const char* const tfc3tokens[29];        // index: token byte - 0xCC
extern const char* const c128tokens[50];        // index: token byte - 0xCC
extern const char* const c128CEtokens[10];      // index: byte after 0xCE
extern const char* const c128FEtokens[56];      // index: byte after 0xFE
extern const char* const petscii[256];          // index: character code

// The tables as the tokenizer searches them, built from them at compile time
// beside them (tokens.cpp), so that the tables stay the one source. heads:
// each entry's first character, a letter as a capital, 0 for an empty entry
// and after the last one up to a whole number of blocks, compared a block at a
// time. words: an entry's first characters with the mask that compares text
// with them, letters in either case and every other character exactly. A
// keyword's mask ends with the keyword, since text goes on behind it; a
// name's covers the zeros behind it, so that only the whole name matches.
constexpr int headblock = 16;
struct searchword {
    std::uint64_t text;
    std::uint64_t mask;
};
constexpr int searchwordsize = 8;
constexpr int keywordsearchmax = 80;  // the longest table, in whole blocks
struct keywordsearch {
    alignas(headblock) unsigned char heads[keywordsearchmax];
    searchword words[keywordsearchmax];  // the first eight characters
    unsigned char lengths[keywordsearchmax];
};
extern const keywordsearch c64search;
extern const keywordsearch graphics52search;
extern const keywordsearch tfc3search;
extern const keywordsearch c128search;
extern const keywordsearch c128CEsearch;
extern const keywordsearch c128FEsearch;
// The single letters a-z and A-Z name their codes in their own case only.
struct namesearch {
    alignas(headblock) unsigned char heads[256];
    searchword words[256][2];  // characters 0 to 7 and 8 to 15
};
extern const namesearch petsciisearch;

// Which of the first count heads (64 at most) equal c: bit i for heads[i];
// heads runs on to a whole block. headhits compares a block of them at once
// where the build has SSE2, else it is headhitsportable, which takes a word
// of eight at a time in plain C++ and is built everywhere.
std::uint64_t headhits(const unsigned char* heads, int count, unsigned char c);
std::uint64_t headhitsportable(const unsigned char* heads, int count, unsigned char c);

// Bytes that every reader of tokenized lines treats apart: behind REM and
// DATA the rest is taken as it is written, and C128 BASIC writes its newer
// keywords as one of the prefixes and a second byte.
constexpr unsigned char remtoken = 0x8F;
constexpr unsigned char datatoken = 0x83;
constexpr unsigned char ceprefix = 0xCE;
constexpr unsigned char feprefix = 0xFE;

// Highest second byte after 0xFE that each C128 dialect knows.
constexpr int c128FElast70 = 0x26;
constexpr int c128FElast71 = 0x37;

// BASIC keeps line numbers up to this one; a higher one cannot be typed in.
constexpr unsigned linenumberlast = 63999;
// A tokenized line (line number, body, terminator) never exceeds this area.
constexpr int tokenizedmax = 256;
// What output mode reads of a listing: a line of a section, continuation
// lines joined; a line while it looks for a section; one continuation line.
constexpr int listinglinemax = 511;
constexpr int searchlinemax = 255;
constexpr int continuationmax = 255;
// The longest text that detokenize writes for a line held in such an area:
// the line number and its blank, then at most 13 characters a body byte
// ("{reverse off}"), and the zero. A well-formed line needs 3245 of them.
constexpr int linetextmax = 6 + 13 * (tokenizedmax - 2) + 1;

struct fileclose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using fileptr = std::unique_ptr<std::FILE, fileclose>;  // no heap involved

int selectbasic(int address);
// The dialect of one of the five load addresses, 0 for any other (of which
// selectbasic speaks).
int knownbasic(int address);
int nontok64compatible(int code);

void detokenize(const unsigned char* line, char* text, int dialect, int strict);
// The keyword of a byte from 0xCC on in the dialect, null when it has none;
// next: the byte behind it, which a C128 prefix byte takes along (*used 2).
const char* highkeyword(unsigned char b, unsigned char next, int dialect, int* used);
// Like detokenize, but escapes every byte whose text would read back as
// another: tokenize in the same dialect gives the line's bytes again. 1 when
// no text can do that (a line number above 63999 is always reported).
int detokenizeexact(const unsigned char* line, char* text, int dialect, int strict);
// 1 when a file that opened cannot be read (a directory, a read error).
int checkreadable(std::FILE* in);
// exact: nonzero for listings that read back to the very bytes (--exact).
void bas2txt(const char* path, std::FILE* listing, int convertall, int strict, int exact = 0);
// What follows a program's end marker is its own in a program file, and the
// next program's in an archive: only the first is a loss to report.
constexpr int exactfile = 1;
constexpr int exactentry = 2;
void inconvert(std::FILE* in, std::FILE* listing, const char* name, int address,
               int convertall, int strict, int exact = 0);
// Where inconvert reads a program from: a stream as it lies (chain null),
// or a file of a disk image, one sector of its chain at a time.
struct diskchain;
struct programinput {
    std::FILE* file;
    diskchain* chain;
};
void inconvert(programinput* in, std::FILE* listing, const char* name, int address,
               int convertall, int strict, int exact = 0);
// The next two bytes as a little-endian word, such as a load address; a
// byte missing reads as EOF (-1).
int getword(programinput* in);

// T64 archives: a 64-byte header, then the directory of 32-byte slots, then
// the programs' data. Offsets are of fields within the header or a slot.
constexpr int t64headersize = 64;
constexpr int t64entrysize = 32;
constexpr int t64maximum = 34;   // 2 bytes: directory slots
constexpr int t64used = 36;      // 2 bytes: slots in use
constexpr int t64tapename = 40;  // 24 bytes
constexpr int t64entrytype = 0;  // 1 for a program
constexpr int t64filetype = 1;
constexpr int t64start = 2;      // 2 bytes: load address
constexpr int t64end = 4;        // 2 bytes: the address after the last byte
constexpr int t64offset = 8;     // 4 bytes: where the data lies in the file
constexpr int t64filename = 16;  // 16 bytes
// The file position of a directory slot.
constexpr long t64slot(unsigned slot) { return t64headersize + static_cast<long>(t64entrysize) * slot; }

// Little-endian fields of size bytes, one byte at a time on every host.
unsigned long getfield(const unsigned char* p, int size);
void putfield(unsigned char* p, unsigned long value, int size);
int checkvalidheader(const unsigned char* header, unsigned* maximum, unsigned* used,
                     const char* name);
// Reads the header of the archive in and tests it; 1 with the message
// printed when it is no archive or a bad one.
int readt64header(std::FILE* in, unsigned char* header, unsigned* maximum, unsigned* used,
                  const char* name);
void t642txt(const char* path, std::FILE* listing, int convertall, int strict, int exact = 0);
// name: the 16 bytes of a directory entry; program: 21 bytes at least.
void entry2program(const unsigned char* name, char* program);

// What check mode adds to the tokenizer's messages: the place of the line,
// written in front of each, and a call behind the one about an unknown
// brace name (after: the text from the asterisk or brace that ended it on),
// which may write a line of its own behind the same prefix.
struct messageplace {
    const char* prefix;
    void (*unknownname)(const char* name, const char* after, const char* prefix, std::FILE* messages);
};
// The line number that a listing line begins with, behind blanks and tabs:
// its value (the largest unsigned one past that range) and the low 16 bits
// that the tokenized line holds. text moves on past the digits; false when
// there are none.
bool readlinenumber(const char*& text, unsigned* number, unsigned* low);
// messages: where the "* " messages go; none at all when null.
int tokenize(const char* text, unsigned char* out, int* length, int dialect,
             std::FILE* messages = stderr, const messageplace* place = nullptr);

// The output archive while one listing file is converted into it.
struct t64archive {
    std::FILE* file;
    unsigned char header[t64headersize];
    unsigned char entry[t64entrysize];
    unsigned maximum;
    unsigned used;
    // What the next entry would change, kept until it is complete: the
    // file's length and what the file held of the slot it takes.
    long before;
    unsigned char freeslot[t64entrysize];
    int freeslotsize;
};
constexpr const char* archivename = "morvane.t64";
// A file name as an archive entry or a disk directory holds it, cbmnamesize
// bytes: a blank for '_', capitals for the lower case, pad behind it. From a
// section name its part up to ".prg" is taken, 16 characters at most.
constexpr int cbmnamesize = 16;
int cbmnamelength(const char* section);
void cbmname(const char* text, int length, unsigned char* name, unsigned char pad);
// entry: 16 bytes, filled from the section name, padded with blanks.
void section2entry(const char* section, unsigned char* entry);
void openarchive(t64archive* archive);
void startentry(t64archive* archive, std::FILE* listing, const char* section, int address);
void completeentry(t64archive* archive, int end);
// Puts the archive back as it was before the entry began, and closes it.
void abandonentry(t64archive* archive);
void closearchive(t64archive* archive);

// Which of the file arguments is the file described by info (the same
// device and inode), -1 for none: no run writes into its own inputs.
int fileargument(const struct stat& info, char* const* inputs, int inputcount);

// Gives a complete temporary file in directory the name it was made for,
// never over a file of that name that another run made meanwhile: 0, or
// the errno of the failure (EEXIST: there is one).
int claimname(int directory, const char* temporary, const char* name);
// Opens a file that is there for reading and writing, without waiting on
// it: anything but a regular file is never written (a FIFO would never
// answer). The descriptor, in blocking mode again; -1 with errno when it
// cannot be opened (ENOENT: there is none), -2 when it is no regular file.
int openforupdate(const char* path);

// The name of a file being written before it takes its own: hidden, with the
// process number and a serial number that is counted on while one is taken.
constexpr int temporarymax = 40;
// Creates a file of a fresh temporary name in directory (a descriptor, or
// AT_FDCWD) for reading and writing; -1 when none can be made.
int createtemporary(int directory, char* name);

// Disk images of the 1541 (D64), 1571 (D71) and 1581 (D81), known by size.
// Sectors of 256 bytes; tracks count from 1, sectors from 0.
constexpr int drive1541 = 1541;
constexpr int drive1571 = 1571;
constexpr int drive1581 = 1581;
constexpr int sectorsize = 256;
constexpr int disksectorsmax = 3200;  // a D81's
struct diskimage {
    std::FILE* file;
    const char* name;      // for messages
    int drive;             // the kind: drive1541, drive1571 or drive1581
    int tracks;            // 35 or 40, 70, 80
    long errorbytes;       // where the error bytes begin; 0 without them
    int firsttrack;        // the directory's first sector
    int firstsector;
    int directorysectors;  // how many of its chain are sound
    unsigned char reserved[disksectorsmax / 8];  // the directory's sectors
    // For writing: the BAM sectors (the 1581's both, the 1571's two halves).
    unsigned char bam[2][sectorsize];
};
// One file of an image, read along its chain of sectors.
struct diskchain {
    const diskimage* image;
    const char* name;  // for messages
    unsigned char visited[disksectorsmax / 8];
    unsigned char data[sectorsize];  // the sector read last
    int position;                    // its next byte to read
    int end;                         // past its last byte of data
    int track;                       // the next sector to read; track 0: none
    int sector;
    int heretrack;                   // the sector in data, or where the chain broke
    int heresector;
    int problem;                     // what ended the chain early; 0 for nothing
};
// The kind that an image's extension names (.d64, .d71, .d81); 0 for none.
int diskdrive(const char* path);
// Takes the kind of the image open in file from its size; 1 for a size of
// no image.
int identifydisk(diskimage* image, std::FILE* file, const char* name);
// The checks an image passes before anything is added to it: the BAM read
// and sound, the directory and every file's sectors allocated in it. 1 with
// the reason when it fails.
int checkdisk(diskimage* image, char* reason, std::size_t size);
// Up to count bytes of the chain's data; fewer at its end, where a fault
// that ended it early is reported once.
std::size_t readchain(diskchain* chain, unsigned char* bytes, std::size_t count);
void disk2txt(const char* path, std::FILE* listing, int convertall, int strict, int exact = 0);
// Lists every closed PRG file of an identified image, in directory order.
void listdisk(diskimage* image, std::FILE* listing, int convertall, int strict, int exact = 0);
// The image that output mode adds programs to, open and locked for the run;
// created blank, of the kind its extension names, when it does not exist
// and create is set (else its file is left null). Ends the run when it
// cannot be used or fails its checks.
void opendisk(diskimage* image, const char* path, bool create = true);
// A temporary file for the program of the section, or null when the image
// already holds a file of its name (the message printed).
std::FILE* startdiskfile(diskimage* image, const char* section);
// Adds the program staged in a new file: its data, then the directory entry,
// then the BAM. Ends the run when the disk is full, with nothing allocated.
void completediskfile(diskimage* image, const char* section, std::FILE* staged);
void closedisk(diskimage* image);

// inputs: the listings named on the command line, none of which is written.
// autodialect: a start tok64 section without address line is read in the
// dialect that input mode lists a program at 0801 in, not as C128 BASIC 7.0
// (--auto). quiet: no "Tokenizing" lines. disk: the image to add programs to
// instead of program files, or null.
void txt2bas(const char* path, int dialect, int t64, char* const* inputs = nullptr, int inputcount = 0,
             int autodialect = 0, int quiet = 0, diskimage* disk = nullptr);
int outconvert(std::FILE* listing, std::FILE* out, int address, int dialect);

// Check mode (--check): reads a listing as txt2bas does and reports each
// fault as "FILE:LINE: message" on stderr, writing nothing; 1 when it
// reported anything.
int findfaults(const char* path, int forced, int autodialect);
// A line number that a keyword of a tokenized line refers to.
struct linejump {
    const char* keyword;  // as a finding names it: "GOTO", "ON ... GOSUB", "COLLISION"
    unsigned target;      // as written, or the largest unsigned value past it
};
constexpr int linejumpsmax = tokenizedmax / 2;  // each takes two bytes at least
// The line numbers that the jumps of a tokenized line go to, outside
// strings, REM and DATA; gives how many.
int findjumps(const unsigned char* line, int dialect, linejump* jumps);
// How many characters LIST shows for a tokenized line, and how many the
// screen editor takes back.
int listedlength(const unsigned char* line, int dialect);
int screenlinemax(int dialect);
// The known escape nearest to an unknown brace name, as "{white}" for
// "wht", "{cm a}" for "CBM-A"; false when there is none to suggest.
constexpr int hintmax = 32;
bool namehint(const char* name, char* hint);

// Whether text begins with prefix, which is written in lower case, in any case.
bool startswith(const char* text, const char* prefix);

// A listing as output mode reads it. line: the line of the file, from 1,
// that the next read begins in, for check mode to name in its findings.
// midline: the last read of a section line stopped short of its line's end,
// so that a line read in pieces is reported once, at its first piece.
struct listingreader {
    std::FILE* file;
    unsigned long line;
    bool midline;
};
// A program section as the section search finds it.
struct sectionstart {
    char text[searchlinemax + 1];  // the start line, which name points into
    const char* name;
    int address;
    int dialect;
    unsigned long line;  // of the start line
    int unknown;         // address lines read with an address of no dialect
    bool cut;            // the start line went on past what was read: the name is cut
};
// Reads up to the next start line and gives its section, false at the end
// of the listing. forced: the dialect of every section, 0 for none. place:
// in check mode the listing's name, which is written with the line in front
// of the message about an address of no dialect.
bool findsection(listingreader& reader, int forced, int autodialect, sectionstart* section,
                 const char* place = nullptr);
// One BASIC line of a program section, continuation lines joined.
struct sectionline {
    char text[listinglinemax + 1];
    unsigned long line;  // the line of the file it begins in
    int dropped;         // continuation lines left out: the line would be too long
    int cut;             // the size of the last read when it stopped inside a line, else 0
    int split;           // where a line read in pieces began to be cut, 0 for nowhere
    bool stop;
};
// The places split names: the line itself, or one of its continuation lines.
constexpr int splitline = 1;
constexpr int splitcontinuation = 2;
// The next line of a section; false at the stop line (stop set) and at the
// end of the listing. It prints nothing: what it left out, it counts.
bool readsectionline(listingreader& reader, sectionline* line);

#endif
