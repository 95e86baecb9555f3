// morvane: tokenized Commodore BASIC programs to listings and back.
// The one shared header: the vocabulary tables and every function that
// another source file (or a test) calls.
#ifndef MORVANE_H
#define MORVANE_H

#include <cstdio>
#include <memory>
#include <unistd.h>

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

// The option parser: the C library's getopt, told the switch character.
// Without emx, the OS/2 flavour brings a parser of its own (emxgetopt.cpp)
// that takes the switch characters from _optswchar as emx's does.
#if defined(__EMX__) || defined(MORVANE_OS2)
extern "C" char* _optswchar;
inline void setoptionswitch()
{
    static char switches[] = "/";
    _optswchar = switches;
}
#else
inline void setoptionswitch() {}
#endif
// The one long option, --exact, comes back as this value; OS/2 has none.
constexpr int exactoption = 0x100;
#if defined(MORVANE_OS2) && !defined(__EMX__)
int emxgetopt(int argc, char* const argv[], const char* options);
inline int getoption(int argc, char* const argv[], const char* options)
{
    return emxgetopt(argc, argv, options);
}
#elif defined(__EMX__)
inline int getoption(int argc, char* const argv[], const char* options)
{
    return getopt(argc, argv, options);
}
#else
#include <getopt.h>
inline int getoption(int argc, char* const argv[], const char* options)
{
    static const option longoptions[] = {{"exact", no_argument, nullptr, exactoption}, {}};
    return getopt_long(argc, argv, options, longoptions, nullptr);
}
#endif

// Dialect codes.
constexpr int c64basic = 1;
constexpr int graphics52 = 2;
constexpr int tfc3 = 3;
constexpr int c128basic70 = 4;
constexpr int c128basic71 = 5;

// Keyword tables and character names, in code order; "" is an empty entry.
extern const char* const c64tokens[76];         // index: token byte - 0x80
extern const char* const graphics52tokens[50];  // index: token byte - 0xCC
extern const char* const tfc3tokens[29];        // index: token byte - 0xCC
extern const char* const c128tokens[50];        // index: token byte - 0xCC
extern const char* const c128CEtokens[10];      // index: byte after 0xCE
extern const char* const c128FEtokens[56];      // index: byte after 0xFE
extern const char* const petscii[256];          // index: character code

// Highest second byte after 0xFE that each C128 dialect knows.
constexpr int c128FElast70 = 0x26;
constexpr int c128FElast71 = 0x37;

// A tokenized line (line number, body, terminator) never exceeds this area.
constexpr int tokenizedmax = 256;
// The longest text that detokenize writes for a line held in such an area:
// the line number and its blank, then at most 13 characters a body byte
// ("{reverse off}"), and the zero. A well-formed line needs 3245 of them.
constexpr int linetextmax = 6 + 13 * (tokenizedmax - 2) + 1;

struct fileclose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using fileptr = std::unique_ptr<std::FILE, fileclose>;  // no heap involved

int selectbasic(int address);
int nontok64compatible(int code);

void detokenize(const unsigned char* line, char* text, int dialect, int strict);
// Like detokenize, but escapes every byte whose text would read back as
// another: tokenize in the same dialect gives the line's bytes again. 1 when
// no text can do that (a line number above 63999 is always reported).
int detokenizeexact(const unsigned char* line, char* text, int dialect, int strict);
// exact: nonzero for listings that read back to the very bytes (--exact).
void bas2txt(const char* path, std::FILE* listing, int convertall, int strict, int exact = 0);
// What follows a program's end marker is its own in a program file, and the
// next program's in an archive: only the first is a loss to report.
constexpr int exactfile = 1;
constexpr int exactentry = 2;
void inconvert(std::FILE* in, std::FILE* listing, const char* name, int address,
               int convertall, int strict, int exact = 0);

int checkvalidheader(const unsigned char* header, unsigned* maximum, unsigned* used,
                     const char* name);
void t642txt(const char* path, std::FILE* listing, int convertall, int strict, int exact = 0);
// name: the 16 bytes of a directory entry; program: 21 bytes at least.
void entry2program(const unsigned char* name, char* program);

// messages: where the "* " messages go; none at all when null.
int tokenize(const char* text, unsigned char* out, int* length, int dialect,
             std::FILE* messages = stderr);

// The output archive while one listing file is converted into it.
struct t64archive {
    std::FILE* file;
    unsigned char header[64];
    unsigned char entry[32];
    unsigned maximum;
    unsigned used;
};
constexpr const char* archivename = "morvane.t64";
// entry: 16 bytes, filled from the section name.
void section2entry(const char* section, unsigned char* entry);
void openarchive(t64archive* archive);
void startentry(t64archive* archive, std::FILE* listing, const char* section, int address);
void completeentry(t64archive* archive, int end);
void closearchive(t64archive* archive);

void txt2bas(const char* path, int dialect, int t64);
int outconvert(std::FILE* listing, std::FILE* out, int address, int dialect);

#endif
