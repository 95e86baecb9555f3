// The page's calls (bindings.h) on the core's runs. Every input lies in
// memory and every result is kept in memory until the next call; what the
// page says and decides beside its memory is the runs' own, so that it
// says and decides what the program does.
#include "bindings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The page takes the library as any user does, through its runs alone.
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
    case messagekind::fatal: return webfatal;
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
    const char* name;
    std::size_t start;  // of the program at hand in the contents
    bool failed;
};

outcome beginprogram(void* context, const char* name, int address)
{
    auto* files = static_cast<programfiles*>(context);
    const unsigned char bytes[2] = {static_cast<unsigned char>(address & 0xFF),
                                    static_cast<unsigned char>((address >> 8) & 0xFF)};
    files->name = name;
    files->start = filecontents.size;
    files->failed = !append(filecontents, bytes, sizeof bytes);
    return outcome::done;
}

void writeprogram(void* context, const unsigned char* bytes, std::size_t count)
{
    auto* files = static_cast<programfiles*>(context);
    if (!files->failed) files->failed = !append(filecontents, bytes, count);
}

outcome completeprogram(void* context, int)
{
    auto* files = static_cast<programfiles*>(context);
    for (int i = 0; !files->failed && i < filecount(); ++i)
        if (std::strcmp(reinterpret_cast<char*>(filenames.bytes) + fileat(i)->name, files->name) == 0) {
            fileat(i)->at = files->start;
            fileat(i)->size = filecontents.size - files->start;
            return outcome::done;
        }
    keptfile file = {filenames.size, files->start, filecontents.size - files->start};
    if (!files->failed && append(filenames, files->name, std::strlen(files->name) + 1)
        && append(filelist, &file, sizeof file))
        return outcome::done;
    filecontents.size = files->start;
    return outcome::failed;
}

void abandonprogram(void* context) { filecontents.size = static_cast<programfiles*>(context)->start; }

memoryspan inputspan;
memoryfile made;

runinput memoryinput(const char* name, int size)
{
    inputspan = {input.bytes, static_cast<std::size_t>(size)};
    return {name, memoryreader(&inputspan), size};
}

// The page's option bits and dialect code as the runs take them.
runoptions optionsof(int options, int dialect)
{
    runoptions settings;
    settings.dialect = static_cast<basicdialect>(dialect);
    settings.autodialect = (options & webauto) != 0;
    settings.convertall = (options & weball) != 0;
    settings.strict = (options & webstrict) != 0;
    settings.exact = (options & webexact) != 0;
    settings.quiet = (options & webquiet) != 0;
    return settings;
}

// The archive or image a run makes, as output mode would in an empty folder.
struct making {
    newtarget kind;
};

outcome makenew(void* context)
{
    bindempty(&made);
    return opennew(space, static_cast<making*>(context)->kind, made.file, kept);
}

static_assert(webprogram == static_cast<int>(inputkind::programfile)
              && webarchive == static_cast<int>(inputkind::archive)
              && webdisk == static_cast<int>(inputkind::diskimage));
static_assert(webbyaddress == static_cast<int>(basicdialect::none)
              && webdialectauto == static_cast<int>(basicdialect::automatic));
static_assert(webt64 - webt64 == static_cast<int>(newtarget::archive)
              && webd64 - webt64 == static_cast<int>(newtarget::d64)
              && webd81 - webt64 == static_cast<int>(newtarget::d81));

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
    runoptions settings = optionsof(options, dialect);
    settings.input = static_cast<inputkind>(kind);
    announce(settings, name, kept);
    const listingout out = {{writelisting, nullptr}};
    return runlist(space, settings, memoryinput(name, size), out, kept) == outcome::done ? 0 : 1;
}

int webwrite(const char* name, int size, int dialect, int options, int make)
{
    forget();
    closetarget(space);
    runoptions settings = optionsof(options, dialect);
    static programfiles files;
    runtarget target = {
        {beginprogram, writeprogram, completeprogram, abandonprogram, &files}, &runnames, name, false};
    making fresh = {static_cast<newtarget>(make - webt64)};
    bool container = make >= webt64 && make <= webd81;
    if (container) {
        settings.output = make == webt64 ? outputkind::archive : outputkind::diskimage;
        target.prepare = makenew;
        target.context = &fresh;
    }
    announce(settings, name, kept);
    outcome result = runwrite(space, settings, memoryinput(name, size), target, kept);
    // A run that ends leaves the archive or image with the programs written
    // before; a new image that a failure finds empty is not left at all.
    bool gone = settings.output == outputkind::diskimage && result == outcome::failed && !targetreceived(space);
    if (targetname(space) && !gone) keepfile(targetname(space), made.bytes.bytes, made.bytes.size);
    closetarget(space);
    return result == outcome::done ? 0 : 1;
}

int webcheck(const char* name, int size, int dialect, int options)
{
    forget();
    const messagesink placed = {keepmessage, const_cast<char*>(name)};
    return runcheck(space, optionsof(options, dialect), memoryinput(name, size), &runnames, placed) == outcome::found
               ? 1
               : 0;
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
