// Bytes read from a reader in order, a block at a time, and the fields of
// the formats: how every room reads what a source gives it.
#ifndef MORVANE_STREAM_H
#define MORVANE_STREAM_H

#include <cstddef>
#include <cstdint>

#include "morvane/io.h"

namespace morvane {

// Bytes read in order from a reader, a block at a time. At the end, or after
// a failed read, every further read gives nothing: failed tells the two apart.
constexpr std::size_t streamblock = 16384;
struct bytestream {
    blockreader from;
    std::uint64_t offset;  // of the byte behind the buffer
    std::size_t position;  // the next byte of the buffer
    std::size_t end;
    bool ended;
    bool failed;
    bool seekable;  // false for a reader that can only go on (a pipe)
    unsigned char buffer[streamblock];
};

// A stream from offset on.
void openstream(bytestream& stream, blockreader from, std::uint64_t offset = 0, bool seekable = true);
// Goes back (or on) to offset: false when the stream cannot go there.
bool seekstream(bytestream& stream, std::uint64_t offset);
// The offset of the next byte.
inline std::uint64_t streamoffset(const bytestream& stream)
{
    return stream.offset - (stream.end - stream.position);
}
// Refills the buffer: false at the end.
bool fillstream(bytestream& stream);
// The next byte, or -1 at the end.
inline int getbyte(bytestream& stream)
{
    if (stream.position == stream.end && !fillstream(stream)) return -1;
    return stream.buffer[stream.position++];
}
// The next two bytes as a little-endian word, such as a load address; a byte
// missing reads as -1, which enters the sum unchanged.
inline int getword(bytestream& stream)
{
    int lo = getbyte(stream);
    int hi = getbyte(stream);
    return lo | (hi << 8);
}
// Up to count bytes; fewer at the end.
std::size_t getblock(bytestream& stream, unsigned char* bytes, std::size_t count);
// Passes over count bytes; fewer at the end.
void skipbytes(bytestream& stream, std::uint64_t count);

// Little-endian fields of size bytes, one byte at a time on every host.
unsigned long getfield(const unsigned char* p, int size);
void putfield(unsigned char* p, unsigned long value, int size);

}  // namespace morvane

#endif
