// Messages as values: formatted once, handed on whole.
#include "morvane/message.h"

#include <cstdarg>
#include <cstdio>

namespace morvane {

void say(const messagesink& sink, messagekind kind, unsigned long line, const char* format, ...)
{
    if (!sink.put) return;
    char text[messagemax];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sink.put(sink.context, {kind, text, line});
}

}  // namespace morvane
