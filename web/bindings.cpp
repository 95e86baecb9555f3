// The page's calls (bindings.h) on the core library. Every input lies in
// memory, every result is kept in memory until the next call, and each run
// says what the program says around the core's own messages, in its order.
#include "bindings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "morvane/morvane.h"

namespace morvane {

namespace {

// Bytes that grow as a run gives them; false when the module has no more memory.
struct growing {
    unsigned char* bytes;
    std::size_t size;
    std::size_t room;
};

bool makeroom(growing& buffer, std::size_t size)
{
    if (size <= buffer.room) return true;
    std::size_t room = buffer.room ? buffer.room : 4096;
    while (room < size) room *= 2;
    auto* bytes = static_cast<unsigned char*>(std::realloc(buffer.bytes, room));
    if (!bytes) return false;
    buffer.bytes = bytes;
    buffer.room = room;
    return true;
}

bool append(growing& buffer, const void* bytes, std::size_t count)
{
    if (!makeroom(buffer, buffer.size + count)) return false;
    if (count) std::memcpy(buffer.bytes + buffer.size, bytes, count);
    buffer.size += count;
    return true;
}

struct keptmessage {
    int kind;
    unsigned long line;
    std::size_t text;  // offset into the texts, zero-terminated there
};

struct keptfile {
    std::size_t name;  // offset into the names
    std::size_t at;    // offset into the contents
    std::size_t size;
};

growing input;
workspace space;
growing listing;
growing messagetexts;
growing messagelist;  // of keptmessage
growing filenames;
growing filecontents;
growing filelist;  // of keptfile

int messagecount() { return static_cast<int>(messagelist.size / sizeof(keptmessage)); }
keptmessage* messageat(int i) { return reinterpret_cast<keptmessage*>(messagelist.bytes) + i; }
int filecount() { return static_cast<int>(filelist.size / sizeof(keptfile)); }
keptfile* fileat(int i) { return reinterpret_cast<keptfile*>(filelist.bytes) + i; }

unsigned char* resizeblock(void*, unsigned char* block, std::size_t size)
{
    return static_cast<unsigned char*>(std::realloc(block, size));
}

// The names the sections of a run have written.
nameset runnames = {resizeblock, nullptr, nullptr, 0, 0, 0, 0};

void forget()
{
    listing.size = messagetexts.size = messagelist.size = 0;
    filenames.size = filecontents.size = filelist.size = 0;
    forgetnames(runnames);
}

constexpr int kindof(messagekind kind)
{
    switch (kind) {
    case messagekind::progress: return webprogress;
    case messagekind::notice: return webnotice;
    case messagekind::error: return weberror;
    case messagekind::finding: return webfinding;
    }
    return webnotice;
}

// A message kept with its text as the program prints it: in check mode
// behind the listing's name and line.
void keep(int kind, unsigned long line, const char* place, const char* text)
{
    keptmessage kept = {kind, line, messagetexts.size};
    char prefix[messagemax];
    int length = place && line ? std::snprintf(prefix, sizeof prefix, "%s:%lu: ", place, line) : 0;
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof prefix) length = 0;
    if (append(messagetexts, prefix, length) && append(messagetexts, text, std::strlen(text) + 1))
        append(messagelist, &kept, sizeof kept);
}

// In check mode (context: the listing's name) every message at a line is
// a finding, the tokenizer's "* " ones too: each makes the status 1.
void keepmessage(void* context, const message& said)
{
    const char* place = static_cast<const char*>(context);
    keep(place && said.line ? webfinding : kindof(said.kind), said.line, place, said.text);
}

constexpr messagesink kept = {keepmessage, nullptr};

// A condition that ends the program's run: its message, and 1 for the page.
int fatal(const char* format, const char* name)
{
    char text[messagemax];
    std::snprintf(text, sizeof text, format, name);
    keep(webfatal, 0, nullptr, text);
    return 1;
}

bool writelisting(void*, const char* text, std::size_t size) { return append(listing, text, size); }

// An archive or a disk image in memory, grown as it is written.
struct memoryfile {
    growing bytes;
    blockfile file;
};

long readmemory(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    const growing& from = static_cast<memoryfile*>(context)->bytes;
    if (offset >= from.size) return 0;
    std::size_t length = from.size - offset < count ? from.size - offset : count;
    std::memcpy(bytes, from.bytes + offset, length);
    return static_cast<long>(length);
}

bool writememory(void* context, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    growing& to = static_cast<memoryfile*>(context)->bytes;
    if (!makeroom(to, offset + count)) return false;
    if (offset > to.size) std::memset(to.bytes + to.size, 0, offset - to.size);
    std::memcpy(to.bytes + offset, bytes, count);
    if (offset + count > to.size) to.size = offset + count;
    return true;
}

bool resizememory(void* context, std::uint64_t size)
{
    growing& to = static_cast<memoryfile*>(context)->bytes;
    if (!makeroom(to, size)) return false;
    if (size > to.size) std::memset(to.bytes + to.size, 0, size - to.size);
    to.size = size;
    return true;
}

// Empty, to be made an archive or image of.
void bindempty(memoryfile* file)
{
    file->bytes.size = 0;
    file->file = {{readmemory, file}, writememory, resizememory, file, 0};
}

void keepfile(const char* name, const unsigned char* bytes, std::size_t size)
{
    keptfile file = {filenames.size, filecontents.size, size};
    if (append(filenames, name, std::strlen(name) + 1) && append(filecontents, bytes, size))
        append(filelist, &file, sizeof file);
}

// Program files, kept as output mode would write them into its folder: a
// name again replaces the file of that name (its bytes before stay unused
// until the next run).
struct programfiles {
    const char* listing;  // the listing's name, which no program may take
    const char* name;
    std::size_t start;  // of the program at hand in the contents
    bool failed;
};

// The program writes only below its folder and never over the listing it
// reads; the page has no folders, so a name with a folder in it is one the
// program could not open either.
const char* refusal(const char* name, const char* listing)
{
    if (std::strcmp(name, listing) == 0) return "Refusing to overwrite an input file: ";
    if (name[0] == '/') return "Refusing to write outside the current directory: ";
    for (const char* part = name; *part;) {
        const char* end = std::strchr(part, '/');
        std::size_t length = end ? static_cast<std::size_t>(end - part) : std::strlen(part);
        if (length == 2 && part[0] == '.' && part[1] == '.') return "Refusing to write outside the current directory: ";
        part += length;
        if (*part) ++part;
    }
    return std::strchr(name, '/') ? "Unable to open output file: " : nullptr;
}

int beginprogram(void* context, const char* name, int address)
{
    auto* files = static_cast<programfiles*>(context);
    if (const char* refused = refusal(name, files->listing)) {
        say(kept, messagekind::error, 0, "%s%s\n", refused, name);
        return sinkrefused;
    }
    const unsigned char bytes[2] = {static_cast<unsigned char>(address & 0xFF),
                                    static_cast<unsigned char>((address >> 8) & 0xFF)};
    files->name = name;
    files->start = filecontents.size;
    files->failed = !append(filecontents, bytes, sizeof bytes);
    return sinkready;
}

void writeprogram(void* context, const unsigned char* bytes, std::size_t count)
{
    auto* files = static_cast<programfiles*>(context);
    if (!files->failed) files->failed = !append(filecontents, bytes, count);
}

int completeprogram(void* context, int)
{
    auto* files = static_cast<programfiles*>(context);
    for (int i = 0; !files->failed && i < filecount(); ++i)
        if (std::strcmp(reinterpret_cast<char*>(filenames.bytes) + fileat(i)->name, files->name) == 0) {
            fileat(i)->at = files->start;
            fileat(i)->size = filecontents.size - files->start;
            return sinkready;
        }
    keptfile file = {filenames.size, files->start, filecontents.size - files->start};
    if (!files->failed && append(filenames, files->name, std::strlen(files->name) + 1)
        && append(filelist, &file, sizeof file))
        return sinkready;
    filecontents.size = files->start;
    say(kept, messagekind::error, 0, "Unable to write output file: %s\n", files->name);
    return sinkfailed;
}

void abandonprogram(void* context) { filecontents.size = static_cast<programfiles*>(context)->start; }

// Too large for the stack of the module: one of each, used by one run at a time.
bytestream stream;
memoryspan inputspan;
memoryfile made;
diskimage disk;
diskreader disklisting;
diskwriter diskfiles;
t64writer archive;

void openinput(int size)
{
    inputspan = {input.bytes, static_cast<std::size_t>(size)};
    openstream(stream, memoryreader(&inputspan));
}

void processing(const char* name, int options)
{
    if (options & webquiet) return;
    char text[messagemax];
    std::snprintf(text, sizeof text, "Processing: %s\n", name);
    keep(webprogress, 0, nullptr, text);
}

programfile programinput;
t64reader archiveinput;

// The containers input mode reads, in the order of their kinds: each opens
// the input as its source, or ends the run with its message (1).
int openprogramfile(const char* name, programsource* source)
{
    *source = programfilesource(&programinput, &stream, name);
    return 0;
}

int openarchive(const char* name, programsource* source)
{
    if (!opent64(&archiveinput, &stream, name, kept)) return 1;
    *source = t64source(&archiveinput);
    return 0;
}

int opendiskimage(const char* name, programsource* source)
{
    static blockfile file;
    file = {memoryreader(&inputspan), nullptr, nullptr, nullptr, inputspan.size};
    if (identifydisk(&disk, &file, name, kept)) return fatal("File is not a disk image: %s\n", name);
    opendiskreader(&disklisting, &disk);
    *source = disksource(&disklisting);
    return 0;
}

int (*const containers[])(const char*, programsource*) = {openprogramfile, openarchive, opendiskimage};
static_assert(webprogram == 0 && webarchive == 1 && webdisk == 2);
static_assert(webbyaddress == 0 && webdialectauto == dialectauto);

// The archive or image output mode would make in an empty folder, ready
// to take programs as the sink; 1 when the run ends there.
const char* const madenames[] = {archivename, "morvane.d64", "morvane.d71", "morvane.d81"};
constexpr int madedrives[] = {0, drive1541, drive1571, drive1581};

int makecontainer(int make, programsink* sink)
{
    const char* name = madenames[make - webt64];
    bindempty(&made);
    if (make == webt64) {
        if (!formatt64(&made.file)) return fatal("Unable to create output file %s\n", name);
        if (!opent64writer(&archive, &made.file, kept)) return 1;
        *sink = t64sink(&archive);
        return 0;
    }
    if (!formatdisk(&made.file, madedrives[make - webt64], name)) return fatal("Unable to create output file: %s\n", name);
    if (identifydisk(&disk, &made.file, name, kept)) return fatal("File is not a disk image: %s\n", name);
    char reason[160];
    if (checkdisk(&disk, reason, sizeof reason)) {
        char text[messagemax];
        std::snprintf(text, sizeof text, "Refusing to write into disk image %s: %s\n", name, reason);
        keep(webfatal, 0, nullptr, text);
        return 1;
    }
    *sink = disksink(&diskfiles, &disk);
    return 0;
}

// The sink of a new archive or image, which notes whether it took a
// program whole: a new image that the run's failure finds without a file
// goes with it, as the program's does.
struct madesink {
    programsink sink;
    bool received;
};

int beginmade(void* context, const char* name, int address)
{
    const programsink& sink = static_cast<madesink*>(context)->sink;
    return sink.begin(sink.context, name, address);
}

void writemade(void* context, const unsigned char* bytes, std::size_t count)
{
    const programsink& sink = static_cast<madesink*>(context)->sink;
    sink.write(sink.context, bytes, count);
}

int completemade(void* context, int end)
{
    auto* into = static_cast<madesink*>(context);
    int result = into->sink.complete(into->sink.context, end);
    if (result == sinkready) into->received = true;
    return result;
}

void abandonmade(void* context)
{
    const programsink& sink = static_cast<madesink*>(context)->sink;
    sink.abandon(sink.context);
}

}  // namespace

}  // namespace morvane

using namespace morvane;

extern "C" {

unsigned char* webinput(int size)
{
    if (size < 0 || !makeroom(input, static_cast<std::size_t>(size) + 1)) return nullptr;
    input.size = static_cast<std::size_t>(size);
    return input.bytes;
}

int weblist(const char* name, int kind, int size, int options)
{
    return weblistin(name, kind, size, options, webbyaddress);
}

int weblistin(const char* name, int kind, int size, int options, int dialect)
{
    forget();
    openinput(size);
    processing(name, options);
    if (kind < webprogram || kind > webdisk) return fatal("No such kind of file: %s\n", name);
    if (dialect != webdialectauto && (dialect < webbyaddress || dialect > dialectlast)) {
        char code[16];
        std::snprintf(code, sizeof code, "%d", dialect);
        return fatal("No such dialect: %s\n", code);
    }
    programsource source;
    if (containers[kind](name, &source)) return 1;
    const textsink out = {writelisting, nullptr};
    const listoptions listing = {(options & weball) != 0, (options & webstrict) != 0, (options & webexact) != 0,
                                 (options & webquiet) != 0, dialect};
    if (listprograms(space, source, listing, out, kept)) return 0;
    // The page names the options as the program of this system does.
    if (kind == webprogram) hintcontainer(input.bytes, inputspan.size, inputspan.size, name, "-t", "--disk", kept);
    return 1;
}

int webwrite(const char* name, int size, int dialect, int options, int make)
{
    forget();
    openinput(size);
    processing(name, options);
    static programfiles files;
    files.listing = name;
    static watchedsink watched;
    watched.sink = {beginprogram, writeprogram, completeprogram, abandonprogram, &files};
    watched.kind = make == webt64 ? archiveentryname : make >= webd64 && make <= webd81 ? diskfilename : programfilename;
    watched.names = &runnames;
    watched.messages = kept;
    bool container = make >= webt64 && make <= webd81;
    static madesink madeinto;
    if (container) {
        if (makecontainer(make, &madeinto.sink)) return 1;
        madeinto.received = false;
        watched.sink = {beginmade, writemade, completemade, abandonmade, &madeinto};
    }
    unsigned long unwhole = 0;
    int result = tokenizelisting(space, stream, {dialect, (options & webauto) != 0, (options & webquiet) != 0}, watching(&watched),
                                 kept, &unwhole);
    // A run that ends leaves the archive or image with the programs written
    // before; a new image that a failure finds empty is not left at all.
    bool gone = make >= webd64 && result == sinkfailure && !madeinto.received;
    if (container && !gone) keepfile(madenames[make - webt64], made.bytes.bytes, made.bytes.size);
    return result == sinkfailure || unwhole ? 1 : 0;
}

int webcheck(const char* name, int size, int dialect, int options)
{
    forget();
    openinput(size);
    const messagesink placed = {keepmessage, const_cast<char*>(name)};
    namewatch names = {&runnames, name};
    const sectionwatch watch = watchnames(&names);
    return checklisting(space, stream, dialect, (options & webauto) != 0, placed, &watch) == checkfound ? 1 : 0;
}

const char* webtext() { return listing.size ? reinterpret_cast<const char*>(listing.bytes) : ""; }
int webtextsize() { return static_cast<int>(listing.size); }
int webmessagecount() { return messagecount(); }
int webmessagekind(int i) { return i >= 0 && i < messagecount() ? messageat(i)->kind : webnotice; }
int webmessageline(int i) { return i >= 0 && i < messagecount() ? static_cast<int>(messageat(i)->line) : 0; }
const char* webmessagetext(int i)
{
    return i >= 0 && i < messagecount() ? reinterpret_cast<const char*>(messagetexts.bytes) + messageat(i)->text : "";
}
int webfilecount() { return filecount(); }
const char* webfilename(int i)
{
    return i >= 0 && i < filecount() ? reinterpret_cast<const char*>(filenames.bytes) + fileat(i)->name : "";
}
const unsigned char* webfilebytes(int i) { return i >= 0 && i < filecount() ? filecontents.bytes + fileat(i)->at : nullptr; }
int webfilesize(int i) { return i >= 0 && i < filecount() ? static_cast<int>(fileat(i)->size) : 0; }
const char* webversion() { return version; }
}
