// The names the sections of a run write, and the two watches on them.
#include "names.h"

#include <cstring>

namespace morvane {

namespace {

// A name as the block holds it: its kind, its place, then its characters
// up to a zero. The fields are copied in and out, so no record needs to
// stand at an aligned address.
constexpr std::size_t placeat = 1;
// The offsets add up the bare field sizes, so no padding lies between them: with 8-byte pointers
// and longs, place, line and name start at 1, 9 and 17.
constexpr std::size_t lineat = placeat + sizeof(const char*);
constexpr std::size_t nameat = lineat + sizeof(unsigned long);
constexpr std::size_t slotsize = sizeof(std::size_t);
// A power of two, and makeroom only ever doubles it: slotof wraps with slots - 1 as a mask.
constexpr std::size_t firstslots = 128;

std::size_t hashof(char kind, const char* name)
{
    // FNV-1a with its 32-bit constants, the kind mixed into the start. Kind 'p' with "t" and kind
    // 't' with "p" hash alike, so slotof has to compare the kind as well.
    std::size_t hash = 2166136261u ^ static_cast<unsigned char>(kind);
    for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
    return hash;
}

// The table's slots hold a record's offset plus 1, 0 for a free slot.
unsigned char* slotplace(const nameset& set, std::size_t slot)
{
    // The table ends where the block ends. With a room of 4096, 128 slots and 8-byte offsets, slot
    // 0 stands at 3072 and slot 127 at 4088.
    return set.block + set.room - (set.slots - slot) * slotsize;
}
std::size_t slotat(const nameset& set, std::size_t slot)
{
    std::size_t value;
    std::memcpy(&value, slotplace(set, slot), slotsize);
    return value;
}
void putslot(nameset& set, std::size_t slot, std::size_t value)
{
    std::memcpy(slotplace(set, slot), &value, slotsize);
}

// The slot of the name, or of the free slot where it would go.
std::size_t slotof(const nameset& set, char kind, const char* name)
{
    // slots must not be 0 here, or the mask would be all ones. The probe ends because makeroom
    // keeps the table at most half full, so a free slot is always met.
    std::size_t slot = hashof(kind, name) & (set.slots - 1);
    for (std::size_t held; (held = slotat(set, slot)) != 0; slot = (slot + 1) & (set.slots - 1)) {
        const unsigned char* record = set.block + held - 1;
        if (static_cast<char>(record[0]) == kind && std::strcmp(reinterpret_cast<const char*>(record + nameat), name) == 0)
            break;
    }
    return slot;
}

// The table laid out afresh at the block's end, every name in it.
void rebuild(nameset& set)
{
    // room and slots must hold their new values by now, as slotplace reckons from them.
    std::memset(slotplace(set, 0), 0, set.slots * slotsize);
    for (std::size_t at = 0; at < set.used;) {
        const unsigned char* record = set.block + at;
        const char* name = reinterpret_cast<const char*>(record + nameat);
        // No name is in the records twice, so slotof stops at a free slot here.
        putslot(set, slotof(set, static_cast<char>(record[0]), name), at + 1);
        at += nameat + std::strlen(name) + 1;
    }
}

// Room for one more name of size bytes, the table still at most half full.
bool makeroom(nameset& set, std::size_t size)
{
    // The 64th name still fits 128 slots; the 65th, with count at 64, asks for 130 and doubles
    // them to 256.
    std::size_t slots = set.slots ? set.slots : firstslots;
    while (2 * (set.count + 1) > slots) slots *= 2;
    // Records grow up from the block's start and the table lies at its end, so the sum must fit,
    // or the table would overwrite records.
    std::size_t needed = set.used + size + slots * slotsize;
    if (slots == set.slots && needed <= set.room) return true;
    std::size_t room = set.room;
    if (needed > room) {
        room = room ? 2 * room : 4096;
        while (room < needed) room *= 2;
        // resize must carry the used bytes over, since rebuild reads the records from the new
        // block. When it fails, no field of the set has been changed.
        unsigned char* block = set.resize ? set.resize(set.context, set.block, room) : nullptr;
        if (!block) return false;
        set.block = block;
    }
    set.room = room;
    set.slots = slots;
    rebuild(set);
    return true;
}

}  // namespace

bool writtenbefore(const nameset& set, char kind, const char* name, namedplace* where)
{
    // Without a table there is nothing to probe, and slotof could not take 0 slots.
    if (!set.slots) return false;
    std::size_t held = slotat(set, slotof(set, kind, name));
    // where is filled only for a name that is held; otherwise it stays as the caller left it.
    if (held && where) {
        const unsigned char* record = set.block + held - 1;
        std::memcpy(&where->path, record + placeat, sizeof where->path);
        std::memcpy(&where->line, record + lineat, sizeof where->line);
    }
    return held != 0;
}

bool remember(nameset& set, char kind, const char* name, namedplace where)
{
    // A name held already keeps the place of its first writing.
    if (writtenbefore(set, kind, name)) return true;
    std::size_t length = std::strlen(name);
    if (!makeroom(set, nameat + length + 1)) return false;
    // Taken after makeroom, which may move the block; the slot is sought after it too, as a
    // rebuild gives names other slots.
    unsigned char* record = set.block + set.used;
    record[0] = static_cast<unsigned char>(kind);
    std::memcpy(record + placeat, &where.path, sizeof where.path);
    std::memcpy(record + lineat, &where.line, sizeof where.line);
    std::memcpy(record + nameat, name, length + 1);
    // used is still this record's offset, so it moves on only after the slot is set.
    putslot(set, slotof(set, kind, name), set.used + 1);
    set.used += nameat + length + 1;
    ++set.count;
    return true;
}

void forgetnames(nameset& set)
{
    set.used = set.count = 0;
    // The block and the table's size are kept for reuse. Slots left standing would still lead to
    // the old records.
    if (set.slots) std::memset(slotplace(set, 0), 0, set.slots * slotsize);
}

void containername(char kind, const char* section, char* name)
{
    if (kind == programfilename) {
        std::strcpy(name, section);
        return;
    }
    unsigned char entry[cbmnamesize];
    cbmname(section, entry, 0x20);
    // Trailing 0x20 bytes are cut whether they are padding or the name's own, so an entry of
    // nothing else gives an empty name.
    int length = cbmnamesize;
    while (length > 0 && entry[length - 1] == 0x20) --length;
    std::memcpy(name, entry, static_cast<std::size_t>(length));
    name[length] = '\0';
}

namespace {

outcome beginwatched(void* context, const char* section, int address)
{
    auto* watched = static_cast<watchedsink*>(context);
    // Kept in watched because completewatched is not given the section's name.
    containername(watched->kind, section, watched->name);
    if (writtenbefore(*watched->names, watched->kind, watched->name)) {
        if (watched->kind == programfilename)
            say(watched->messages, messagekind::notice, 0,
                "* %s was written before in this run: this section replaces it\n", section);
        else
            say(watched->messages, messagekind::notice, 0, "* \"%s\", the name of %s, was written before in this run\n",
                watched->name, section);
    }
    return watched->sink.begin(watched->sink.context, section, address);
}

void writewatched(void* context, const unsigned char* bytes, std::size_t count)
{
    auto* watched = static_cast<watchedsink*>(context);
    watched->sink.write(watched->sink.context, bytes, count);
}

outcome completewatched(void* context, int end)
{
    auto* watched = static_cast<watchedsink*>(context);
    outcome result = watched->sink.complete(watched->sink.context, end);
    // Only a section that the sink completed is remembered, so one that failed or was abandoned
    // causes no notice later.
    if (result == outcome::done) remember(*watched->names, watched->kind, watched->name, {nullptr, 0});
    return result;
}

void abandonwatched(void* context)
{
    auto* watched = static_cast<watchedsink*>(context);
    watched->sink.abandon(watched->sink.context);
}

// Every section's names are remembered, written or not: check mode writes
// nothing, and reports what output mode would meet.
int clashes(void* context, const sectionstart& section, const messagesink& messages)
{
    auto* watch = static_cast<namewatch*>(context);
    nameset& names = *watch->names;
    int findings = 0;
    namedplace earlier;
    char name[searchlinemax + 1];
    containername(archiveentryname, section.name, name);
    // Both lookups come before the remember calls, or the section would clash with itself. The
    // else keeps it to one finding where both names match.
    if (writtenbefore(names, programfilename, section.name, &earlier)) {
        say(messages, messagekind::finding, section.line,
            "section %s is written before, at %s:%lu: its program replaces that section's\n", section.name,
            earlier.path, earlier.line);
        ++findings;
    } else if (writtenbefore(names, archiveentryname, name, &earlier)) {
        say(messages, messagekind::finding, section.line,
            "section %s takes the name \"%s\" in an archive or on a disk image, as the section at %s:%lu does\n",
            section.name, name, earlier.path, earlier.line);
        ++findings;
    }
    // The path is kept as a pointer. With three sections of one name, the third is referred to the
    // first, whose place remember leaves alone.
    remember(names, programfilename, section.name, {watch->path, section.line});
    remember(names, archiveentryname, name, {watch->path, section.line});
    return findings;
}

}  // namespace

programsink watching(watchedsink* watched)
{
    // The context is watched itself, so it must stay where it is for as long as the returned sink
    // is used.
    return {beginwatched, writewatched, completewatched, abandonwatched, watched};
}

sectionwatch watchnames(namewatch* watch) { return {clashes, watch}; }

}  // namespace morvane
