/*
 * Builds tokenized BASIC lines and whole program files from random draws. Control runs downwards:
 * makeprogram asks makeline for lines, makeline wraps number and terminator around a body from
 * makebody, and that joins statements which the put functions append to one growing vector. The
 * generator, passed by reference, is the shared state, so the order and number of draws decide the
 * output: one draw added or moved shifts what follows it. No body byte is zero, so the terminator
 * is the first zero after the line number.
 */
#include "programs.h"

#include "morvane/tables.h"

using namespace morvane;

namespace {

// Tokens of C64 BASIC 2.0 that statements begin with, and the functions.
constexpr unsigned char statements[] = {0x99, 0x99, 0x99, 0x97, 0x81, 0x82, 0x8B, 0x89,
                                        0x8D, 0x8E, 0x85, 0xA1, 0x9E, 0x87, 0x86, 0x9C};
constexpr unsigned char functions[] = {0xC2, 0xB5, 0xBB, 0xC7, 0xC4, 0xC3, 0xC6, 0xC8};
// Indexed by below(sizeof operators), which counts elements only because each is one byte.
constexpr unsigned char operators[] = {0xAA, 0xAB, 0xAC, 0xAD, 0xB2, 0xB1, 0xB3, 0xAF};
// Colours, cursor keys, clear, reverse and the commodore-key graphics.
constexpr unsigned char controls[] = {0x93, 0x13, 0x11, 0x91, 0x1D, 0x9D, 0x12, 0x92,
                                      0x05, 0x1C, 0x1E, 0x1F, 0x9E, 0x81, 0x90, 0x9A};

void put(bytes& b, unsigned char c) { b.push_back(c); }
void putnumber(bytes& b, unsigned value)
{
    // Digits are stored lowest first and put in reverse: 305 is held as 5, 0, 3. The do loop runs
    // once even for 0, so a number is never empty.
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) put(b, static_cast<unsigned char>(digits[--n]));
}
void putvariable(generator& r, bytes& b)
{
    put(b, static_cast<unsigned char>('A' + r.below(26)));
    if (r.chance(40)) put(b, static_cast<unsigned char>('A' + r.below(26)));
    if (r.chance(20)) put(b, '$');
}
void putexpression(generator& r, bytes& b)
{
    if (r.chance(30)) {
        put(b, functions[r.below(sizeof functions)]);
        put(b, '(');
        putvariable(r, b);
        put(b, ')');
    } else if (r.chance(50)) {
        putvariable(r, b);
    } else {
        putnumber(b, static_cast<unsigned>(r.below(r.chance(50) ? 10 : 65536)));
    }
    if (r.chance(40)) {
        put(b, operators[r.below(sizeof operators)]);
        putnumber(b, static_cast<unsigned>(r.below(256)));
    }
}
void putstring(generator& r, bytes& b, int length)
{
    put(b, '"');
    // None of the bytes chosen here is 0x22, so nothing closes the string early.
    for (int i = 0; i < length; ++i) {
        int kind = r.below(10);
        if (kind < 5) {
            put(b, static_cast<unsigned char>('A' + r.below(26)));  // lower case on screen
        } else if (kind < 6) {
            put(b, ' ');
        } else if (kind < 8) {
            put(b, controls[r.below(sizeof controls)]);
        } else if (kind < 9) {
            put(b, static_cast<unsigned char>(0xA0 + r.below(32)));  // graphics
        } else {
            // A run, which the listing writes with a count.
            unsigned char c = r.chance(50) ? 0x20 : controls[r.below(sizeof controls)];
            // The run advances i itself and the outer loop adds one more: a run of 3 begun at 0
            // resumes at 4. The string holds at most length bytes, sometimes fewer.
            for (int n = 2 + r.below(6); n > 0 && i < length; --n, ++i) put(b, c);
        }
    }
    put(b, '"');
}
// Keywords of the extended dialects, so their tables are exercised too.
void putextended(generator& r, bytes& b, int dialect)
{
    if (dialect == c128basic70 || dialect == c128basic71) {
        int kind = r.below(3);
        if (kind == 0) {
            put(b, 0xFE);
            put(b, static_cast<unsigned char>(2 + r.below(0x24)));
            if (b.back() == 0x20 || b.back() == 0x22) b.back() = 0x21;
        } else if (kind == 1) {
            put(b, 0xCE);
            put(b, static_cast<unsigned char>(2 + r.below(8)));
        } else {
            unsigned char t = static_cast<unsigned char>(0xCC + r.below(50));
            // The draw covers 0xCC to 0xFD, so 0xFE cannot occur; 0xCE is replaced because it is a
            // prefix and would swallow the byte after it.
            put(b, t == 0xCE ? 0xCC : t);
        }
    } else if (dialect == graphics52) {
        put(b, static_cast<unsigned char>(0xCC + r.below(50)));
    } else if (dialect == tfc3) {
        put(b, static_cast<unsigned char>(0xCC + r.below(29)));
    }
}
void putstatement(generator& r, bytes& b, int dialect)
{
    int kind = r.below(10);
    if (kind < 3) {
        put(b, 0x99);  // PRINT
        putstring(r, b, 4 + r.below(30));
        if (r.chance(30)) put(b, ';');
    } else if (kind < 5) {
        putvariable(r, b);
        put(b, 0xB2);  // =
        putexpression(r, b);
    } else if (kind < 6) {
        put(b, 0x81);  // FOR
        putvariable(r, b);
        put(b, 0xB2);
        putnumber(b, 1);
        put(b, 0xA4);  // TO
        putexpression(r, b);
    } else if (kind < 7) {
        put(b, 0x8B);  // IF
        putexpression(r, b);
        put(b, 0xA7);  // THEN
        putnumber(b, static_cast<unsigned>(10 * r.below(2000)));
    } else if (kind < 8) {
        put(b, 0x97);  // POKE
        putnumber(b, 53280 + static_cast<unsigned>(r.below(40)));
        put(b, ',');
        putexpression(r, b);
    } else if (kind < 9 && dialect != c64basic) {
        // A dialect without a branch in putextended gets no keyword here, just the expression.
        putextended(r, b, dialect);
        putexpression(r, b);
    } else {
        put(b, statements[r.below(sizeof statements)]);
        putexpression(r, b);
    }
}

}  // namespace

bytes makebody(generator& r, int dialect, int maxbody)
{
    bytes b;
    int kind = r.below(20);
    if (kind == 0) {
        put(b, 0x8F);  // REM
        put(b, ' ');
        for (int n = 5 + r.below(40); n > 0; --n)
            put(b, r.chance(15) ? ' ' : static_cast<unsigned char>('A' + r.below(26)));
        return b;
    }
    if (kind < 3) {
        put(b, 0x83);  // DATA
        // At most 18 values of three digits and 17 commas, 72 bytes with the token; maxbody is not
        // consulted.
        for (int n = 3 + r.below(16); n > 0; --n) {
            putnumber(b, static_cast<unsigned>(r.below(256)));
            if (n > 1) put(b, ',');
        }
        return b;
    }
    for (;;) {
        putstatement(r, b, dialect);
        // With maxbody 120, a body of 60 bytes may still gain a colon and the longest statement, a
        // PRINT of 37, which makes 98. The cut below therefore matters only for smaller limits.
        if (static_cast<int>(b.size()) > maxbody / 2 || r.chance(45)) break;
        put(b, ':');
    }
    if (static_cast<int>(b.size()) > maxbody) b.resize(static_cast<std::size_t>(maxbody));
    // A cut string must not leave a zero or end inside a C128 prefix pair.
    if (!b.empty() && (b.back() == 0xCE || b.back() == 0xFE)) b.pop_back();
    return b;
}

bytes makeline(generator& r, unsigned number, int dialect)
{
    bytes line{static_cast<unsigned char>(number & 0xFF), static_cast<unsigned char>(number >> 8)};
    bytes body = makebody(r, dialect, 120);
    line.insert(line.end(), body.begin(), body.end());
    line.push_back(0);
    return line;
}

bytes makeprogram(generator& r, int address, int dialect, int size)
{
    bytes program{static_cast<unsigned char>(address & 0xFF),
                  static_cast<unsigned char>(address >> 8)};
    int current = address;
    unsigned number = 10;
    constexpr int memorytop = 0xFF00;
    while (static_cast<int>(program.size()) < size) {
        bytes line = makeline(r, number, dialect);
        // The link is the address of the next line, counting its own two bytes: a 10-byte line at
        // 0x0801 links to 0x080D. The file's load address is not part of memory and is left out.
        int link = current + 2 + static_cast<int>(line.size());
        // Two bytes stay free for the end marker, which is written however the loop ends.
        if (link + 2 > memorytop) break;
        program.push_back(static_cast<unsigned char>(link & 0xFF));
        program.push_back(static_cast<unsigned char>(link >> 8));
        program.insert(program.end(), line.begin(), line.end());
        current = link;
        // The step is at least 1, so line numbers rise strictly.
        number += 1 + static_cast<unsigned>(r.below(20));
        if (number > 63999) break;
    }
    program.push_back(0);
    program.push_back(0);
    return program;
}
