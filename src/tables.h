// The BASIC vocabulary: dialects, their keyword tables and the names of the
// 256 character codes, with the search forms the tokenizer uses, and the
// limits every reader and writer of tokenized lines keeps to.
#ifndef MORVANE_TABLES_H
#define MORVANE_TABLES_H

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "morvane/message.h"

namespace morvane {

// Dialect codes.
constexpr int c64basic = 1;
constexpr int graphics52 = 2;
constexpr int tfc3 = 3;
constexpr int c128basic70 = 4;
constexpr int c128basic71 = 5;
constexpr int basic35 = 6;      // C16, Plus/4
constexpr int basic4 = 7;       // PET and CBM BASIC 4.0
constexpr int basic1 = 8;       // the first PETs
constexpr int simonsbasic = 9;  // the C64 cartridge
constexpr int basic10 = 10;     // C65
constexpr int basic65 = 11;     // MEGA65
constexpr int dialectlast = basic65;
// Input mode only: the dialect by the load address, and for 0x1001 by the
// bytes of the program (--dialect=auto).
constexpr int dialectauto = -1;

constexpr bool isc128(int dialect) { return dialect == c128basic70 || dialect == c128basic71; }
// The C65 and the MEGA65, whose BASIC goes on from C128 BASIC: the same
// prefix bytes, tables of their own.
constexpr bool isc65(int dialect) { return dialect == basic10 || dialect == basic65; }
// Listed in tok128 sections, which strict mode leaves alone.
constexpr bool istok128(int dialect) { return isc128(dialect) || isc65(dialect); }

// What --dialect and an address line call each dialect.
struct dialectname {
    const char* name;
    int dialect;
};
constexpr dialectname dialectnames[] = {
    {"basic2", c64basic}, {"graphics52", graphics52}, {"tfc3", tfc3},       {"basic70", c128basic70},
    {"basic71", c128basic71}, {"basic35", basic35}, {"basic4", basic4},   {"basic1", basic1},
    {"simons", simonsbasic}, {"basic10", basic10},   {"basic65", basic65},
};
// The dialect of a name in any case, 0 for none; the name of a dialect.
int namedbasic(const char* name);
const char* basicname(int dialect);

// The load addresses that name their dialect. 0x132D is the C128's start
// with the graphics area in front of the program, which its file keeps.
struct loadaddress {
    int address;
    int dialect;
};
constexpr loadaddress loadaddresses[] = {
    {0x0401, graphics52},
    {0x0801, tfc3},  // keeps every BASIC 2.0 token and adds its own
    {0x132D, c128basic71},
    {0x1C01, c128basic71},
    {0x4001, c128basic70},
};
// What --dialect=auto takes beside them. At 0x1001 stand the VIC-20's
// programs and the C16's: one is BASIC 3.5 when it holds a keyword of BASIC
// 3.5 (a byte from 0xCC to 0xFD outside quotes and REM), else BASIC 2.0.
constexpr loadaddress autoaddresses[] = {
    {0x1001, basic35},
    {0x1201, c64basic},  // the VIC-20 with 8K or more
    {0x2001, basic65},   // the MEGA65; the C65's BASIC 10 is its older form
};
// The dialect of one of those addresses, 0 for any other.
int knownbasic(int address);
// The same, but for any other address a message (at line, for check mode)
// and C128 BASIC 7.1.
int selectbasic(int address, const messagesink& messages, unsigned long line = 0);

// Keyword tables and character names, in code order; "" is an empty entry.
// The C64's keywords and the characters' names are in the header, where
// the lister makes its tables of them as the program is compiled.
// Index: token byte - 0x80.
inline constexpr const char* c64tokens[76] = {
    /* 0x80 */ "END", "FOR", "NEXT", "DATA", "INPUT#", "INPUT", "DIM", "READ",
    /* 0x88 */ "LET", "GOTO", "RUN", "IF", "RESTORE", "GOSUB", "RETURN", "REM",
    /* 0x90 */ "STOP", "ON", "WAIT", "LOAD", "SAVE", "VERIFY", "DEF", "POKE",
    /* 0x98 */ "PRINT#", "PRINT", "CONT", "LIST", "CLR", "CMD", "SYS", "OPEN",
    /* 0xA0 */ "CLOSE", "GET", "NEW", "TAB(", "TO", "FN", "SPC(", "THEN",
    /* 0xA8 */ "NOT", "STEP", "+", "-", "*", "/", "^", "AND",
    /* 0xB0 */ "OR", ">", "=", "<", "SGN", "INT", "ABS", "USR",
    /* 0xB8 */ "FRE", "POS", "SQR", "RND", "LOG", "EXP", "COS", "SIN",
    /* 0xC0 */ "TAN", "ATN", "PEEK", "LEN", "STR$", "VAL", "ASC", "CHR$",
    /* 0xC8 */ "LEFT$", "RIGHT$", "MID$", "GO",
};
// Index: character code.
// 0xAC and 0xB9 share "cm d"; a search by name finds 0xAC first.
inline constexpr const char* petscii[256] = {
    /* 0x00 */ "null", "ct a", "ct b", "ct c", "ct d", "white", "ct f", "ct g",
    /* 0x08 */ "ct h", "ct i", "ct j", "ct k", "ct l", "return", "ct n", "ct o",
    /* 0x10 */ "ct p", "down", "reverse on", "home", "delete", "ct u", "ct v", "ct w",
    /* 0x18 */ "ct x", "ct y", "ct z", "027", "red", "right", "green", "blue",
    /* 0x20 */ " ", "!", "\"", "#", "$", "%", "&", "'",
    /* 0x28 */ "(", ")", "*", "+", ",", "-", ".", "/",
    /* 0x30 */ "0", "1", "2", "3", "4", "5", "6", "7",
    /* 0x38 */ "8", "9", ":", ";", "<", "=", ">", "?",
    /* 0x40 */ "@", "a", "b", "c", "d", "e", "f", "g",
    /* 0x48 */ "h", "i", "j", "k", "l", "m", "n", "o",
    /* 0x50 */ "p", "q", "r", "s", "t", "u", "v", "w",
    /* 0x58 */ "x", "y", "z", "[", "pound", "]", "^", "arrow left",
    /* 0x60 */ "096", "097", "098", "099", "100", "101", "102", "103",
    /* 0x68 */ "104", "105", "106", "107", "108", "109", "110", "111",
    /* 0x70 */ "112", "113", "114", "115", "116", "117", "118", "119",
    /* 0x78 */ "120", "121", "122", "123", "124", "125", "126", "127",
    /* 0x80 */ "128", "orange", "130", "131", "132", "f1", "f3", "f5",
    /* 0x88 */ "f7", "f2", "f4", "f6", "f8", "141", "142", "143",
    /* 0x90 */ "black", "up", "reverse off", "clear", "148", "brown", "pink", "dark gray",
    /* 0x98 */ "gray", "light green", "light blue", "light gray", "156", "left", "yellow", "cyan",
    /* 0xA0 */ "sh space", "cm k", "cm i", "cm t", "cm @", "cm g", "cm +", "cm m",
    /* 0xA8 */ "cm pound", "sh pound", "cm n", "cm q", "cm d", "cm z", "cm s", "cm p",
    /* 0xB0 */ "cm a", "cm e", "cm r", "cm w", "cm h", "cm j", "cm l", "cm y",
    /* 0xB8 */ "cm u", "cm d", "sh @", "cm f", "cm c", "cm x", "cm v", "cm b",
    /* 0xC0 */ "sh asterisk", "A", "B", "C", "D", "E", "F", "G",
    /* 0xC8 */ "H", "I", "J", "K", "L", "M", "N", "O",
    /* 0xD0 */ "P", "Q", "R", "S", "T", "U", "V", "W",
    /* 0xD8 */ "X", "Y", "Z", "sh +", "cm -", "sh -", "222", "cm asterisk",
    /* 0xE0 */ "224", "225", "226", "227", "228", "229", "230", "231",
    /* 0xE8 */ "232", "233", "234", "235", "236", "237", "238", "239",
    /* 0xF0 */ "240", "241", "242", "243", "244", "245", "246", "247",
    /* 0xF8 */ "248", "249", "250", "251", "252", "253", "254", "pi",
};
extern const char* const graphics52tokens[50];  // index: token byte - 0xCC
extern const char* const tfc3tokens[29];        // index: token byte - 0xCC
extern const char* const c128tokens[50];        // index: token byte - 0xCC
extern const char* const c128CEtokens[10];      // index: byte after 0xCE
extern const char* const c128FEtokens[56];      // index: byte after 0xFE

// The dialects beyond the C64 and the C128. BASIC 3.5 has no prefix bytes:
// its 0xCE is a keyword. BASIC 1.0 is BASIC 2.0 without GO: the C64 table up
// to MID$. Simons' BASIC writes each keyword as 0x64 and a second byte.
extern const char* const basic35tokens[50];    // index: token byte - 0xCC
extern const char* const basic4tokens[15];     // index: token byte - 0xCC
constexpr int basic1last = 0xCA;
extern const char* const simonstokens[128];    // index: byte after 0x64
extern const char* const basic10tokens[50];    // index: token byte - 0xCC
extern const char* const basic10CEtokens[11];  // index: byte after 0xCE
extern const char* const basic10FEtokens[62];  // index: byte after 0xFE
extern const char* const basic65tokens[50];    // index: token byte - 0xCC
extern const char* const basic65CEtokens[17];  // index: byte after 0xCE
extern const char* const basic65FEtokens[85];  // index: byte after 0xFE

// The codes that strict listings write as three digits, not by name.
constexpr int nontok64compatible(int code)
{
    return (code >= 1 && code <= 4) || (code >= 6 && code <= 16) || (code >= 20 && code <= 26)
           || code == 92 || code == 95 || (code >= 160 && code <= 192)
           || (code >= 219 && code <= 221) || code == 223;
}

// Bytes that every reader of tokenized lines treats apart: behind REM and
// DATA the rest is taken as it is written, C128 BASIC (and the C65's and
// MEGA65's) writes its newer keywords as one of the prefixes and a second
// byte, and Simons' BASIC all of its own behind its prefix. GO is the last
// token of BASIC 2.0, which BASIC 1.0 does not have.
constexpr unsigned char remtoken = 0x8F;
constexpr unsigned char datatoken = 0x83;
constexpr unsigned char gotoken = 0xCB;
constexpr unsigned char ceprefix = 0xCE;
constexpr unsigned char feprefix = 0xFE;
constexpr unsigned char simonsprefix = 0x64;

// Highest second byte after 0xFE that each C128 dialect knows.
constexpr int c128FElast70 = 0x26;
constexpr int c128FElast71 = 0x37;

// The keyword of a byte from 0xCB on, or of Simons' BASIC's prefix 0x64, in
// the dialect, null when it has none; next: the byte behind it, which a
// prefix byte takes along (*used 2).
const char* highkeyword(unsigned char b, unsigned char next, int dialect, int* used);

// BASIC keeps line numbers up to this one; a higher one cannot be typed in.
constexpr unsigned linenumberlast = 63999;
// A tokenized line (line number, body, terminator) never exceeds this area.
constexpr int tokenizedmax = 256;
// What output mode reads of a listing: a line of a section, continuation
// lines joined; a line while it looks for a section; one continuation line.
constexpr int listinglinemax = 511;
constexpr int searchlinemax = 255;
constexpr int continuationmax = 255;
// The longest text that a line held in such an area lists as: the line
// number and its blank, then at most 13 characters a body byte ("{reverse
// off}"), and the zero. A well-formed line needs 3245 of them.
constexpr int linetextmax = 6 + 13 * (tokenizedmax - 2) + 1;

// The tables as the tokenizer searches them, built from them at compile time
// beside them (tables.cpp), so that the tables stay the one source. heads:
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

// Bytes as the host loads them into a word, in its own byte order: what
// std::bit_cast gives, which the C++ library of Debian's emscripten lacks.
constexpr std::uint64_t hostword(const unsigned char* bytes)
{
    std::uint64_t word = 0;
    for (int i = 0; i < searchwordsize; ++i) {
        int place = std::endian::native == std::endian::little ? i : searchwordsize - 1 - i;
        word |= static_cast<std::uint64_t>(bytes[i]) << (8 * place);
    }
    return word;
}

constexpr int keywordsearchmax = 128;  // the longest table, in whole blocks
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
extern const keywordsearch basic35search;
extern const keywordsearch basic4search;
extern const keywordsearch simonssearch;
extern const keywordsearch basic10search;
extern const keywordsearch basic10CEsearch;
extern const keywordsearch basic10FEsearch;
extern const keywordsearch basic65search;
extern const keywordsearch basic65CEsearch;
extern const keywordsearch basic65FEsearch;
// The single letters a-z and A-Z name their codes in their own case only.
struct namesearch {
    alignas(headblock) unsigned char heads[256];
    searchword words[256][2];  // characters 0 to 7 and 8 to 15
};
extern const namesearch petsciisearch;

// The longest brace name the tokenizer reads.
constexpr int escapenamemax = 16;
// The code an escape name stands for, 0 when none; name: zeros behind it up
// to escapenamemax + 1 characters. Three digits above 255 name no code: their
// low byte could be 0 and end the line early.
int escapecode(const char* name);

// Which of the first count heads (64 at most) equal c: bit i for heads[i];
// heads runs on to a whole block. headhits compares a block of them at once
// where the build has SSE2, else it is headhitsportable, which takes a word
// of eight at a time in plain C++ and is built everywhere.

// Eight heads in a word: a head equal to c leaves a zero byte in word ^ key,
// and each zero byte gets its top bit set, no carry crossing into the next.
// One multiplication gathers those eight bits into the top byte, in memory
// order: the first head is the word's lowest byte on a little-endian host and
// its highest on a big-endian one, so each has its own multiplier.
inline std::uint64_t headhitsportable(const unsigned char* heads, int count, unsigned char c)
{
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t gather =
        std::endian::native == std::endian::little ? 0x0102040810204080ull : 0x8040201008040201ull;
    std::uint64_t key = 0x0101010101010101ull * c;
    std::uint64_t hits = 0;
    for (int at = 0; at < count; at += searchwordsize) {
        std::uint64_t some;
        std::memcpy(&some, heads + at, sizeof some);
        std::uint64_t x = some ^ key;
        std::uint64_t zeros = ~(((x & low7) + low7) | x | low7);
        hits |= (((zeros >> 7) * gather) >> 56) << at;
    }
    return count < 64 ? hits & ((1ull << count) - 1) : hits;
}

// Most searches find no head at all in a table: that is told by one test of
// all its blocks together, before the hits are taken block by block.
#if defined(__SSE2__)
inline std::uint64_t headhits(const unsigned char* heads, int count, unsigned char c)
{
    constexpr int blocksmax = 64 / headblock;
    __m128i key = _mm_set1_epi8(static_cast<char>(c));
    __m128i equal[blocksmax];
    __m128i any = _mm_setzero_si128();
    int blocks = (count + headblock - 1) / headblock;
    for (int b = 0; b < blocks; ++b) {
        __m128i some = _mm_load_si128(reinterpret_cast<const __m128i*>(heads + b * headblock));
        equal[b] = _mm_cmpeq_epi8(some, key);
        any = _mm_or_si128(any, equal[b]);
    }
    if (!_mm_movemask_epi8(any)) return 0;
    std::uint64_t hits = 0;
    for (int b = 0; b < blocks; ++b)
        hits |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(equal[b]))} << (b * headblock);
    return count < 64 ? hits & ((1ull << count) - 1) : hits;
}
#else
inline std::uint64_t headhits(const unsigned char* heads, int count, unsigned char c)
{
    return headhitsportable(heads, count, c);
}
#endif

// The character helpers of every room: ASCII only, whatever the locale.
constexpr unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }
constexpr unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }
constexpr bool isdecimal(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool isletter(unsigned char c) { return upper(c) >= 'A' && upper(c) <= 'Z'; }
constexpr bool isblankortab(unsigned char c) { return c == ' ' || c == '\t'; }
// The text from p on as a word of eight characters to compare with a
// searchword, zeros past its end: the fewer than eight characters left are
// taken four, two and one at a time.
inline std::uint64_t wordat(const unsigned char* p, const unsigned char* end)
{
    unsigned char bytes[searchwordsize] = {};
    long n = end - p;
    if (n >= searchwordsize) {
        std::memcpy(bytes, p, searchwordsize);
    } else {
        long at = 0;
        if (n & 4) {
            std::memcpy(bytes, p, 4);
            at = 4;
        }
        if (n & 2) {
            std::memcpy(bytes + at, p + at, 2);
            at += 2;
        }
        if (n & 1) bytes[at] = p[at];
    }
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}
// The characters of a keyword behind its first word, in any case; the text
// ends with a zero, which no keyword character equals.
inline bool restmatches(const unsigned char* text, const char* keyword)
{
    for (int i = 0; keyword[i]; ++i)
        if (upper(text[i]) != static_cast<unsigned char>(keyword[i])) return false;
    return true;
}
// Whether text begins with prefix, which is written in lower case, in any case.
bool startswith(const char* text, const char* prefix);
// Whether two names are the same in any case.
bool samename(const char* a, const char* b);

}  // namespace morvane

#endif
