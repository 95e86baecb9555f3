// Messages as values: formatted once, handed on whole.
#include "morvane/message.h"

#include <cstdarg>
#include <cstdio>

namespace morvane {

void vsay(const messagesink& sink, messagekind kind, unsigned long line, const char* format, std::va_list args)
{
    // With no receiver or no format, the message is dropped before any formatting.
    if (!sink.put || !format) return;
    char text[messagemax];
    // Longer text is cut to messagemax - 1 characters and its closing zero.
    std::vsnprintf(text, sizeof text, format, args);
    sink.put(sink.context, {kind, text, line});
}

void say(const messagesink& sink, messagekind kind, unsigned long line, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    // vsay uses up args, so only va_end may follow.
    vsay(sink, kind, line, format, args);
    va_end(args);
}

}  // namespace morvane
