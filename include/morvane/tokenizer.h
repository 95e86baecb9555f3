// One listing line to one tokenized BASIC line.
#ifndef MORVANE_TOKENIZER_H
#define MORVANE_TOKENIZER_H

#include "morvane/message.h"

namespace morvane {

// Where the line stands, for the messages: its line in the listing, and in
// check mode a call that finds the known escape nearest to an unknown brace
// name (after: the text from the asterisk or brace that ended it on), for the
// message about it; false for none.
constexpr int escapehintmax = 32;
struct lineplace {
    unsigned long line;
    bool (*hint)(const char* name, const char* after, char* hint);
};

// The line number that a listing line begins with, behind blanks and tabs:
// its value (the largest unsigned one past that range) and the low 16 bits
// that the tokenized line holds. text moves on past the digits; false when
// there are none.
bool readlinenumber(const char*& text, unsigned* number, unsigned* low);

// The longest brace name the tokenizer reads.
constexpr int escapenamemax = 16;
// The code an escape name stands for, 0 when none; name: zeros behind it up
// to escapenamemax + 1 characters. Three digits above 255 name no code: their
// low byte could be 0 and end the line early.
int escapecode(const char* name);

// Tokenizes text into out (tokenizedmax bytes): the line number, the body
// and the terminator, *length bytes in all. 1 when the text held a fault, of
// which a "* " message went to messages.
int tokenize(const char* text, unsigned char* out, int* length, int dialect, const messagesink& messages,
             const lineplace* place = nullptr);

}  // namespace morvane

#endif
