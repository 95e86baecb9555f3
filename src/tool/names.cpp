// The names the sections of a run have written.
#include "names.h"

#include <cstdlib>
#include <cstring>

#include "morvane/container.h"

namespace morvane {

namespace {

// The names the sections of the run have written, each with the kind of
// container it names a file of, so that a later section that writes one
// again is told so. Held for the run, in the C library's memory.
struct nameset {
    char** names;     // each: the kind, then the name
    namedplace* places;
    std::size_t* slots;  // indexes into names, plus 1; 0 for a free slot
    std::size_t count;
    std::size_t room;  // slots, a power of two, at least twice count
};
nameset written;

std::size_t hashof(char kind, const char* name)
{
    std::size_t hash = 2166136261u ^ static_cast<unsigned char>(kind);
    for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
    return hash;
}

// The slot of the name, or of the free slot where it would go.
std::size_t slotof(char kind, const char* name)
{
    std::size_t slot = hashof(kind, name) & (written.room - 1);
    for (; written.slots[slot]; slot = (slot + 1) & (written.room - 1)) {
        const char* held = written.names[written.slots[slot] - 1];
        if (held[0] == kind && std::strcmp(held + 1, name) == 0) break;
    }
    return slot;
}

}  // namespace

bool writtenbefore(char kind, const char* name, namedplace* where)
{
    if (!written.room) return false;
    std::size_t slot = written.slots[slotof(kind, name)];
    if (slot && where) *where = written.places[slot - 1];
    return slot != 0;
}

namespace {

// Grows the table to room slots; false when there is no memory for it.
bool grow(std::size_t room)
{
    auto* names = static_cast<char**>(std::realloc(written.names, room / 2 * sizeof(char*)));
    if (names) written.names = names;
    auto* places = static_cast<namedplace*>(std::realloc(written.places, room / 2 * sizeof(namedplace)));
    if (places) written.places = places;
    auto* slots = static_cast<std::size_t*>(std::calloc(room, sizeof(std::size_t)));
    if (!names || !places || !slots) {
        std::free(slots);
        return false;
    }
    std::free(written.slots);
    written.slots = slots;
    written.room = room;
    for (std::size_t i = 0; i < written.count; ++i) written.slots[slotof(written.names[i][0], written.names[i] + 1)] = i + 1;
    return true;
}

}  // namespace

void remember(char kind, const char* name, namedplace where)
{
    if (writtenbefore(kind, name)) return;
    if (2 * (written.count + 1) > written.room && !grow(written.room ? 2 * written.room : 128)) return;
    std::size_t length = std::strlen(name);
    auto* copy = static_cast<char*>(std::malloc(length + 2));
    if (!copy) return;
    copy[0] = kind;
    std::memcpy(copy + 1, name, length + 1);
    written.names[written.count] = copy;
    written.places[written.count] = where;
    written.slots[slotof(kind, name)] = ++written.count;
}

void forgetnames()
{
    for (std::size_t i = 0; i < written.count; ++i) std::free(written.names[i]);
    if (written.room) std::memset(written.slots, 0, written.room * sizeof(std::size_t));
    written.count = 0;
}

// A section's name as the container it goes to knows it: the file's name,
// or the 16 characters of the entry, without their padding.
void containername(char kind, const char* section, char* name)
{
    if (kind == programfilename) {
        std::strcpy(name, section);
        return;
    }
    unsigned char entry[cbmnamesize];
    cbmname(section, entry, 0x20);
    int length = cbmnamesize;
    while (length > 0 && entry[length - 1] == 0x20) --length;
    std::memcpy(name, entry, static_cast<std::size_t>(length));
    name[length] = '\0';
}


}  // namespace morvane
