// T64 tape archives: the header test, the programs of an archive in
// directory order, and appending programs to one.
#include "t64.h"

#include <cstring>

namespace morvane {

namespace {

constexpr int newslots = 30;
// Readers of T64 archives know them by this opening ("C64 tape image file");
// the rest names the writer. It fills the 32 bytes of its field exactly.
constexpr char signature[] = "C64 tape image file morvane 1.0\x1A";
constexpr char tapename[] = "CREATED BY MORVANE      ";
static_assert(sizeof signature - 1 == 32 && sizeof tapename - 1 == 24);
// A data offset has four bytes in its entry: an archive cannot grow past that.
constexpr std::uint64_t offsetlimit = 0xFFFFFFFFull;

long readat(blockfile* file, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    return file->reader.read(file->reader.context, offset, bytes, count);
}

bool writeat(blockfile* file, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    if (!file->write(file->context, offset, bytes, count)) return false;
    if (offset + count > file->size) file->size = offset + count;
    return true;
}

}  // namespace

int checkvalidheader(const unsigned char* header, unsigned* maximum, unsigned* used, const char* name,
                     const messagesink& messages)
{
    // The signature is text up to its first NUL, within the header's bytes.
    char text[t64headersize + 1];
    std::memcpy(text, header, t64headersize);
    text[t64headersize] = '\0';
    if (!std::strstr(text, "C64") || !std::strstr(text, "tape")) {
        say(messages, messagekind::error, 0, "File is not a T64 archive: %s\n", name);
        return 1;
    }
    *maximum = getfield(header + t64maximum, 2);
    *used = getfield(header + t64used, 2);
    if (*maximum != 0 && *maximum >= *used) return 0;
    say(messages, messagekind::error, 0, "Error in T64 archive header: %s\n", name);
    return 1;
}

bool opent64(t64reader* archive, bytestream* stream, const char* name, const messagesink& messages)
{
    archive->stream = stream;
    archive->slot = 0;
    unsigned char header[t64headersize];
    if (getblock(*stream, header, sizeof header) != sizeof header) {
        say(messages, messagekind::error, 0, "File is not a T64 archive: %s\n", name);
        return false;
    }
    unsigned maximum;
    if (checkvalidheader(header, &maximum, &archive->used, name, messages)) return false;
    // Some tape tools leave the count at 0 for an archive of one program:
    // its first slot tells.
    unsigned char entry[t64entrysize];
    if (archive->used == 0 && seekstream(*stream, t64slot(0)) && getblock(*stream, entry, sizeof entry) == sizeof entry
        && entry[t64entrytype] == 1) {
        say(messages, messagekind::notice, 0, "* T64 archive header counts 0 entries, its first slot holds one: %s\n",
            name);
        archive->used = 1;
    }
    return true;
}

namespace {

bool nextentry(void* context, program* item)
{
    auto* archive = static_cast<t64reader*>(context);
    bytestream& stream = *archive->stream;
    while (archive->slot < archive->used) {
        unsigned char entry[t64entrysize];
        // A slot that the file does not hold in full is no entry.
        if (!seekstream(stream, t64slot(archive->slot)) || getblock(stream, entry, sizeof entry) != sizeof entry) {
            archive->slot = archive->used;
            return false;
        }
        ++archive->slot;
        if (entry[t64entrytype] != 1) continue;
        entry2program(entry + t64filename, archive->program);
        // An offset past the end reads as a program with nothing in it.
        seekstream(stream, getfield(entry + t64offset, 4));
        *item = {archive->program, static_cast<int>(getfield(entry + t64start, 2)), &stream, false, true};
        return true;
    }
    return false;
}

}  // namespace

programsource t64source(t64reader* archive) { return {nextentry, archive}; }

bool formatt64(blockfile* file)
{
    unsigned char header[t64headersize] = {};
    std::memcpy(header, signature, sizeof signature - 1);
    header[32] = 0x00;
    header[33] = 0x01;
    putfield(header + t64maximum, newslots, 2);
    std::memcpy(header + t64tapename, tapename, sizeof tapename - 1);
    unsigned char directory[t64entrysize * newslots] = {};
    return writeat(file, 0, header, sizeof header) && writeat(file, t64headersize, directory, sizeof directory);
}

namespace {

// Appending writes slots used to maximum - 1 and data behind the whole
// directory. An archive whose header says less than its directory holds (an
// entry at or beyond used, data inside the directory, a slot cut short)
// would lose something the user has, so it is refused like a bad header.
bool sounddirectory(t64writer* archive)
{
    std::uint64_t directoryend = t64slot(archive->maximum);
    // The directory is read a block of slots at a time.
    constexpr unsigned blockslots = 128;
    unsigned char block[blockslots * t64entrysize];
    for (unsigned first = 0; first < archive->maximum; first += blockslots) {
        unsigned slots = archive->maximum - first < blockslots ? archive->maximum - first : blockslots;
        long count = readat(archive->file, t64slot(first), block, slots * t64entrysize);
        if (count < 0) return false;
        for (unsigned i = 0; i < slots; ++i) {
            long left = count - static_cast<long>(i * t64entrysize);
            // Slots behind the end of the file are free: they are filled in
            // before any data. A slot the end cuts in two is not.
            if (left <= 0) return true;
            if (left < t64entrysize) return false;
            const unsigned char* entry = block + i * t64entrysize;
            if (entry[t64entrytype] == 0) continue;
            if (first + i >= archive->used || getfield(entry + t64offset, 4) < directoryend) return false;
        }
        if (count < static_cast<long>(slots * t64entrysize)) return true;
    }
    return true;
}

// The length of a program's data, as its entry's addresses give it.
unsigned long datalength(const unsigned char* entry)
{
    return (getfield(entry + t64end, 2) - getfield(entry + t64start, 2)) & 0xFFFF;
}

// Whether data at offset lie behind the data of every entry below the used count.
bool behindall(t64writer* archive, std::uint64_t offset)
{
    constexpr unsigned blockslots = 128;
    unsigned char block[blockslots * t64entrysize];
    for (unsigned first = 0; first < archive->used; first += blockslots) {
        unsigned slots = archive->used - first < blockslots ? archive->used - first : blockslots;
        if (readat(archive->file, t64slot(first), block, slots * t64entrysize) != static_cast<long>(slots * t64entrysize))
            return false;
        for (unsigned i = 0; i < slots; ++i) {
            const unsigned char* entry = block + i * t64entrysize;
            if (entry[t64entrytype] != 0 && getfield(entry + t64offset, 4) + datalength(entry) > offset) return false;
        }
    }
    return true;
}

// A run ended between an entry and the used count leaves the entry in the
// slot used names, with its data the last bytes of the file, behind all
// others. Such an append is completed: its used count is written now, and
// the archive is sound again. Any other entry beyond the used count is
// still refused.
bool completeappend(t64writer* archive)
{
    if (archive->used >= archive->maximum) return false;
    unsigned char entry[t64entrysize];
    if (readat(archive->file, t64slot(archive->used), entry, sizeof entry) != t64entrysize) return false;
    std::uint64_t offset = getfield(entry + t64offset, 4);
    std::uint64_t size = archive->file->size;
    if (entry[t64entrytype] != 1 || entry[t64filetype] != 1
        || offset < static_cast<std::uint64_t>(t64slot(archive->maximum)) || offset >= size
        || ((size - offset) & 0xFFFF) != datalength(entry) || !behindall(archive, offset))
        return false;
    ++archive->used;
    unsigned char used[2];
    putfield(used, archive->used, 2);
    if (sounddirectory(archive) && writeat(archive->file, t64used, used, sizeof used)) {
        std::memcpy(archive->header + t64used, used, 2);
        return true;
    }
    --archive->used;
    return false;
}

}  // namespace

bool opent64writer(t64writer* archive, blockfile* file, const messagesink& messages)
{
    archive->file = file;
    archive->messages = messages;
    if (readat(file, 0, archive->header, t64headersize) != t64headersize) {
        say(messages, messagekind::error, 0, "File is not a T64 archive: %s\n", archivename);
        return false;
    }
    if (checkvalidheader(archive->header, &archive->maximum, &archive->used, archivename, messages)) return false;
    if (sounddirectory(archive) || completeappend(archive)) return true;
    say(messages, messagekind::error, 0, "Error in T64 archive header: %s\n", archivename);
    return false;
}

namespace {

outcome full(t64writer* archive)
{
    say(archive->messages, messagekind::error, 0, "T64 archive full: %s\n", archivename);
    return outcome::failed;
}

// The capacity test and the start of the entry for the next program, whose
// data goes at the end of the file, behind the whole directory.
outcome beginentry(void* context, const char* name, int address)
{
    auto* archive = static_cast<t64writer*>(context);
    if (archive->used >= archive->maximum) return full(archive);
    std::uint64_t length = archive->file->size;
    if (length > offsetlimit) return full(archive);
    // What a failure puts back: the length and the slot as they are now.
    archive->before = length;
    long count = readat(archive->file, t64slot(archive->used), archive->freeslot, sizeof archive->freeslot);
    archive->freeslotsize = count > 0 ? static_cast<int>(count) : 0;
    archive->failed = false;

    std::memset(archive->entry, 0, sizeof archive->entry);
    archive->entry[t64entrytype] = 1;
    archive->entry[t64filetype] = 1;
    putfield(archive->entry + t64start, static_cast<unsigned>(address) & 0xFFFF, 2);
    cbmname(name, archive->entry + t64filename, 0x20);
    // Data goes behind the whole directory, even where the file ends inside it.
    std::uint64_t directoryend = t64slot(archive->maximum);
    if (length < directoryend) {
        unsigned char zeros[t64entrysize] = {};
        for (std::uint64_t at = length; at < directoryend;) {
            std::size_t part = directoryend - at < sizeof zeros ? directoryend - at : sizeof zeros;
            if (!writeat(archive->file, at, zeros, part)) archive->failed = true;
            at += part;
        }
        length = directoryend;
    }
    putfield(archive->entry + t64offset, static_cast<unsigned long>(length), 4);
    archive->at = length;
    return outcome::done;
}

void writeentry(void* context, const unsigned char* bytes, std::size_t count)
{
    auto* archive = static_cast<t64writer*>(context);
    if (!writeat(archive->file, archive->at, bytes, count)) archive->failed = true;
    archive->at += count;
}

// The archive goes back to what it was before the entry: its length, the
// slot the entry took and the used count.
void abandonentry(void* context)
{
    auto* archive = static_cast<t64writer*>(context);
    blockfile* file = archive->file;
    if (archive->freeslotsize > 0)
        file->write(file->context, t64slot(archive->used), archive->freeslot,
                    static_cast<std::size_t>(archive->freeslotsize));
    file->write(file->context, t64used, archive->header + t64used, 2);
    if (file->resize(file->context, archive->before)) file->size = archive->before;
}

// end: the address of the program's last byte. The entry is written only once
// its data is out, and the used count last, so the directory never names a
// program that is not all there.
outcome completeentry(void* context, int end)
{
    auto* archive = static_cast<t64writer*>(context);
    // Readers load as many bytes as the end address lies beyond the start, so
    // it names the byte after the last: the last byte itself would cost every
    // program the final zero of its end marker.
    putfield(archive->entry + t64end, (static_cast<unsigned>(end) + 1) & 0xFFFF, 2);
    unsigned char used[2];
    putfield(used, archive->used + 1, 2);
    if (archive->failed || !writeat(archive->file, t64slot(archive->used), archive->entry, sizeof archive->entry)
        || !writeat(archive->file, t64used, used, sizeof used)) {
        abandonentry(archive);
        say(archive->messages, messagekind::error, 0, "Unable to write output file %s\n", archivename);
        return outcome::failed;
    }
    ++archive->used;
    std::memcpy(archive->header + t64used, used, 2);
    return outcome::done;
}

}  // namespace

programsink t64sink(t64writer* archive) { return {beginentry, writeentry, completeentry, abandonentry, archive}; }

}  // namespace morvane
