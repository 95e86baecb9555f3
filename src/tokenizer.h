// One listing line to one tokenized BASIC line.
#ifndef MORVANE_TOKENIZER_H
#define MORVANE_TOKENIZER_H

#include <cstddef>

#include "morvane/message.h"
#include "notation.h"
#include "tables.h"

namespace morvane {

struct labelreading;

// Where the line stands, for the messages: its line in the listing, and in
// check mode a call that finds the known escape nearest to an unknown brace
// name (after: the text from the asterisk or brace that ended it on), for the
// message about it; false for none.
constexpr int escapehintmax = 32;
struct lineplace {
    unsigned long line;
    bool (*hint)(const char* name, const char* after, char* hint);
    const labelreading* labels = nullptr;  // null where the section is read as ever
};

// How a line of a section with labels or numbered lines is read. number:
// the line's number when its text holds none (assigned). resolve: the line
// number that a label names, where the dialect takes a line number; false
// when it names none (the call has said why), and nothing is written for
// it. marks, when given: a bit for each byte of the line, set where a label
// stood. positions, when given: for each byte written, where in the text
// the character that wrote it begins, and for the terminator where the
// text ends.
struct labelreading {
    bool assigned;
    unsigned number;
    bool (*resolve)(void* context, const char* name, int length, unsigned long line, unsigned* number);
    void* context;
    unsigned char* marks;  // tokenizedmax / 8 bytes, cleared by the caller
    int* positions;        // tokenizedmax entries
};
// The characters of a label's name behind its first letter.
constexpr bool islabelchar(unsigned char c) { return isletter(c) || isdecimal(c) || c == '_'; }

// The line number that a listing line begins with, behind blanks and tabs:
// its value (the largest unsigned one past that range) and the low 16 bits
// that the tokenized line holds. text moves on past the digits; false when
// there are none.
bool readlinenumber(const char*& text, unsigned* number, unsigned* low);

// Tokenizes text, spelled in the notation, into out (tokenizedmax bytes):
// the line number, the body and the terminator, *length bytes in all. 1 when
// the text held a fault, of which a "* " message went to messages.
int tokenize(const char* text, unsigned char* out, int* length, int dialect, const messagesink& messages,
             const lineplace* place = nullptr, const notation& how = tok64);
// The same for a text of size bytes, with a zero behind them, as a
// listing's line is read: a zero byte among them is a character to report
// like any other illegal one, and the text goes on behind it.
int tokenize(const char* text, std::size_t size, unsigned char* out, int* length, int dialect,
             const messagesink& messages, const lineplace* place = nullptr, const notation& how = tok64);

}  // namespace morvane

#endif
