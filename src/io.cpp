// Buffered reading over a block reader, and the little-endian fields of
// the containers' layouts.
#include "stream.h"

#include <cstring>

namespace morvane {

// Nothing is read here: position equal to end marks the block as used up, so the first getblock or
// skipbytes fills it.
void openstream(bytestream& stream, blockreader from, std::uint64_t offset, bool seekable)
{
    stream.from = from;
    stream.seekable = seekable;
    stream.offset = offset;
    stream.position = stream.end = 0;
    stream.ended = stream.failed = false;
}

bool seekstream(bytestream& stream, std::uint64_t offset)
{
    // Within the block at hand no read is needed: the directory of an
    // archive and most of its programs lie in its first block.
    if (!stream.seekable) return false;
    // The stream's offset lies behind the block at hand, so the block begins end bytes before it.
    // With 100 bytes read from 500, offset is 600 and first is 500; a seek to 530 sets position to
    // 30.
    std::uint64_t first = stream.offset - stream.end;
    if (!stream.failed && offset >= first && offset <= stream.offset) {
        stream.position = static_cast<std::size_t>(offset - first);
        stream.ended = false;
        return true;
    }
    stream.offset = offset;
    stream.position = stream.end = 0;
    stream.ended = false;
    // A reader that cannot go there says so at its next read.
    return !stream.failed;
}

// Replaces the whole block, so callers come here only once position has reached end.
bool fillstream(bytestream& stream)
{
    if (stream.ended || stream.failed) return false;
    if (!stream.from.read) {
        stream.position = stream.end = 0;
        stream.failed = true;
        return false;
    }
    long count = stream.from.read(stream.from.context, stream.offset, stream.buffer, sizeof stream.buffer);
    if (count <= 0) {
        stream.position = stream.end = 0;
        // A seek clears ended, but failed stays set until the stream is opened anew.
        if (count < 0) stream.failed = true;
        else stream.ended = true;
        return false;
    }
    stream.position = 0;
    stream.end = static_cast<std::size_t>(count);
    stream.offset += static_cast<std::uint64_t>(count);
    return true;
}

// A count below the one asked for means the end or a failure; the stream's flags tell which.
std::size_t getblock(bytestream& stream, unsigned char* bytes, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        if (stream.position == stream.end && !fillstream(stream)) break;
        std::size_t part = stream.end - stream.position;
        if (part > count - done) part = count - done;
        std::memcpy(bytes + done, stream.buffer + stream.position, part);
        stream.position += part;
        done += part;
    }
    return done;
}

void skipbytes(bytestream& stream, std::uint64_t count)
{
    while (count > 0) {
        if (stream.position == stream.end && !fillstream(stream)) return;
        std::size_t part = stream.end - stream.position;
        // Compared at 64 bits before the cast, so a count wider than size_t is not cut short.
        if (part > count) part = static_cast<std::size_t>(count);
        stream.position += part;
        count -= part;
    }
}

namespace {

long readmemory(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    auto* span = static_cast<memoryspan*>(context);
    if (!span) return -1;
    // Tested before the subtraction below, which would wrap for an offset past the end.
    if (offset >= span->size) return 0;
    std::size_t part = span->size - static_cast<std::size_t>(offset);
    if (part > count) part = count;
    std::memcpy(bytes, span->bytes + offset, part);
    return static_cast<long>(part);
}

}  // namespace

// Only the pointer is kept, so the span must outlive every stream that reads through it.
blockreader memoryreader(memoryspan* span) { return {readmemory, span}; }

unsigned long getfield(const unsigned char* p, int size)
{
    unsigned long value = 0;
    // From the highest byte down: 01 08 gives 0x08, then 0x0801.
    for (int i = size - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

void putfield(unsigned char* p, unsigned long value, int size)
{
    // Bits of the value beyond size bytes are dropped.
    for (int i = 0; i < size; ++i) p[i] = (value >> (8 * i)) & 0xFF;
}

}  // namespace morvane
