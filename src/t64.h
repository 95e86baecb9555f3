// T64 tape archives: a 64-byte header, then the directory of 32-byte slots,
// then the programs' data. Read as a source, appended to as a sink.
#ifndef MORVANE_T64_H
#define MORVANE_T64_H

#include "container.h"
#include "stream.h"
#include "morvane/message.h"

namespace morvane {

// Offsets of fields within the header or a slot.
constexpr int t64headersize = 64;
constexpr int t64entrysize = 32;
constexpr int t64maximum = 34;   // 2 bytes: directory slots
constexpr int t64used = 36;      // 2 bytes: slots in use
constexpr int t64tapename = 40;  // 24 bytes
constexpr int t64entrytype = 0;  // 1 for a program
constexpr int t64filetype = 1;
constexpr int t64start = 2;      // 2 bytes: load address
constexpr int t64end = 4;        // 2 bytes: the address after the last byte
constexpr int t64offset = 8;     // 4 bytes: where the data lies in the file
constexpr int t64filename = 16;  // 16 bytes
// The file position of a directory slot.
constexpr long t64slot(unsigned slot) { return t64headersize + static_cast<long>(t64entrysize) * slot; }

// The header test of readers and writers alike: 1, with the message said,
// when it is no archive or a bad one. name: the archive's, for the message.
int checkvalidheader(const unsigned char* header, unsigned* maximum, unsigned* used, const char* name,
                     const messagesink& messages);

// An archive being read. The stream stays the caller's, and must outlive
// the reader; every message is said while the header is read, so the
// reader keeps neither the name nor the sink.
struct t64reader {
    bytestream* stream;  // the archive, opened from its start
    unsigned used;
    unsigned slot;  // the next one to look at
    char program[programnamemax];
};
// Reads the header: false, with the message said, when it is no archive
// or a bad one.
bool opent64(t64reader* archive, bytestream* stream, const char* name, const messagesink& messages);
// The archive's programs in directory order.
programsource t64source(t64reader* archive);

// The archive output mode appends to, "morvane.t64".
constexpr const char* archivename = "morvane.t64";
// The file stays the caller's, and must outlive the writer: the core keeps
// its size up to date there. The sink is a copy.
struct t64writer {
    blockfile* file;
    messagesink messages;
    unsigned char header[t64headersize];
    unsigned char entry[t64entrysize];
    unsigned maximum;
    unsigned used;
    // What the next entry would change, kept until it is complete: the
    // file's length and what the file held of the slot it takes.
    std::uint64_t before;
    unsigned char freeslot[t64entrysize];
    int freeslotsize;
    std::uint64_t at;  // where the next byte of the entry's data goes
    bool failed;       // a write of the entry failed
};
// The header and the free directory of a new archive, written into the
// empty file: false when they could not all be written.
bool formatt64(blockfile* file);
// Reads and tests the header and the directory of an archive to append to:
// false, with the message said, when it would lose what the archive holds.
bool opent64writer(t64writer* archive, blockfile* file, const messagesink& messages);
programsink t64sink(t64writer* archive);

}  // namespace morvane

#endif
