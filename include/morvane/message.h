// Messages leave the core as values, in the order they happen: the program
// prints them as they are, the web page shows them beside the listing.
#ifndef MORVANE_MESSAGE_H
#define MORVANE_MESSAGE_H

#include <cstdarg>

namespace morvane {

enum class messagekind : unsigned char {
    progress,  // "Converting:", "Tokenizing:": what is being worked on
    notice,    // "* " lines: the work goes on, something was lost or guessed
    error,     // the program or section it names is not converted
    finding,   // check mode: a fault of the listing
    fatal,     // the run ends here: nothing further of its input is converted
};

// text: exactly what the program prints, its line end included (the one
// message that runs on into the next has none). line: the line of the
// listing it belongs to, from 1, or 0 for none.
struct message {
    messagekind kind;
    const char* text;
    unsigned long line;
};

struct messagesink {
    void (*put)(void* context, const message& said);
    void* context;
};

// The longest message text: a file path as the systems here take one, and a
// line of a listing, with room for the words around them.
constexpr int messagemax = 4096 + 1024;

// Formats one message and hands it to the sink; a sink without put takes
// nothing, for callers that only ask whether something went wrong.
void say(const messagesink& sink, messagekind kind, unsigned long line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The same for the callers that take a format of their own.
void vsay(const messagesink& sink, messagekind kind, unsigned long line, const char* format, std::va_list args)
    __attribute__((format(printf, 4, 0)));

// A sink that drops every message.
constexpr messagesink nomessages = {nullptr, nullptr};

}  // namespace morvane

#endif
