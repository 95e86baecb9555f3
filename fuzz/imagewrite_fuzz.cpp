// A listing written into a real image, changed sector by sector as the
// input says (see imagewrite.h), with or without --replace. An image that
// the writer's checks refuse is left alone. One they pass must come out of
// each program's write as sound as it went in: the same size, passing the checks
// again, the tests' own reader of images finding no fault where it found
// none before, and every file that no section of the listing was written
// as holding the bytes it held, however the files shared their sectors.
// With MORVANE_FUZZ_CBMCONVERT set and cbmconvert on the PATH, cbmconvert
// must take out of the image written every file it took out before.
#include <map>
#include <string>
#include <sys/stat.h>

#include "diskaudit.h"
#include "fuzzsupport.h"
#include "imagewrite.h"
#include "diskcheck.h"
#include "diskgeometry.h"
#include "diskwrite.h"

using namespace morvane;

namespace {

// What the sink was given, by the name on the disk of each program it took,
// and the image as it was before.
struct recording {
    programsink inner;
    std::string name;
    std::vector<unsigned char> program;
    std::map<std::string, std::vector<unsigned char>> written;
    memoryfile* disk;
    const char* image;
    std::size_t size;
    bool sound;  // the tests' reader found no fault in it
    std::map<std::string, std::vector<unsigned char>> files;
};

void requiresound(const recording& r);

std::string diskname(const char* section)
{
    unsigned char name[cbmnamesize];
    cbmname(section, name, 0xA0);
    std::string text(name, name + cbmnamesize);
    while (!text.empty() && static_cast<unsigned char>(text.back()) == 0xA0) text.pop_back();
    return text;
}

outcome beginrecorded(void* context, const char* section, int address)
{
    auto* r = static_cast<recording*>(context);
    r->name = diskname(section);
    r->program = {static_cast<unsigned char>(address & 0xFF), static_cast<unsigned char>(address >> 8 & 0xFF)};
    return r->inner.begin(r->inner.context, section, address);
}

void writerecorded(void* context, const unsigned char* bytes, std::size_t count)
{
    auto* r = static_cast<recording*>(context);
    r->program.insert(r->program.end(), bytes, bytes + count);
    r->inner.write(r->inner.context, bytes, count);
}

outcome completerecorded(void* context, int end)
{
    auto* r = static_cast<recording*>(context);
    outcome result = r->inner.complete(r->inner.context, end);
    if (result == outcome::done) r->written[r->name] = r->program;
    requiresound(*r);
    return result;
}

void abandonrecorded(void* context)
{
    auto* r = static_cast<recording*>(context);
    r->inner.abandon(r->inner.context);
}

bool passes(memoryfile* disk, const char* name)
{
    bindmemory(disk, true);
    diskimage image;
    char reason[160];
    bool passed =
        identifydisk(&image, &disk->file, name, anymessages) == 0 && checkdisk(&image, reason, sizeof reason) == 0;
    bindmemory(disk, false);
    return passed;
}

// The image as each program left it, written or not: its size, its checks,
// the tests' reader, and the files of the names not written as they were.
void requiresound(const recording& r)
{
    require(r.disk->data.size() == r.size, "the image keeps its size");
    require(passes(r.disk, r.image), "an image written to passes its checks");
    if (r.sound) {
        std::string fault = auditdisk(r.disk->data);
        if (!fault.empty()) std::fprintf(stderr, "==fuzz== %s\n", fault.c_str());
        require(fault.empty(), "the tests' reader finds the image as sound as before");
    }
    const std::map<std::string, std::vector<unsigned char>> now = diskfiles(r.disk->data);
    for (const auto& [file, content] : r.files) {
        if (r.written.count(file)) continue;
        auto found = now.find(file);
        if (found == now.end() || found->second != content) std::fprintf(stderr, "==fuzz== %s\n", file.c_str());
        require(found != now.end() && found->second == content, "every file not written holds what it held");
    }
    for (const auto& [file, content] : r.written) {
        auto found = now.find(file);
        require(found != now.end() && found->second == content, "every program written is a file of its name");
    }
}

// The files cbmconvert takes out of an image by the names it gives them, or
// false when it refuses the image.
bool cbmconverted(const std::vector<unsigned char>& image, const char* kind,
                  std::map<std::string, std::vector<unsigned char>>* files)
{
    std::string dir = scratch() + "/out";
    mkdir(dir.c_str(), 0700);
    emptydirectory(dir);
    std::string path = scratch() + "/image" + kind;
    writefile(path, image.data(), image.size());
    std::string command = "cd '" + dir + "' && cbmconvert -N -d '" + path + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    DIR* d = opendir(dir.c_str());
    require(d != nullptr, "cbmconvert's folder is read");
    while (dirent* entry = readdir(d)) {
        std::string file = dir + "/" + entry->d_name;
        std::FILE* f = entry->d_name[0] == '.' ? nullptr : std::fopen(file.c_str(), "rb");
        if (!f) continue;
        std::vector<unsigned char>& content = (*files)[entry->d_name];
        for (int c; (c = std::getc(f)) != EOF;) content.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
    }
    closedir(d);
    return true;
}

bool withcbmconvert()
{
    static const bool asked = std::getenv("MORVANE_FUZZ_CBMCONVERT") != nullptr
                              && std::system("command -v cbmconvert >/dev/null 2>&1") == 0;
    return asked;
}

// The name cbmconvert gives a file of a name of capitals and digits, up to
// its type: the name in lower case. Other characters it maps in ways of its
// own: "" for a name that has any.
std::string cbmconvertname(const std::string& name)
{
    std::string host;
    for (char c : name) {
        if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) return "";
        host += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return host;
}

// cbmconvert takes out every file it took out before, with the same bytes,
// but those of the names written.
void requirecbmconvert(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after,
                       const disklayout& layout, const std::map<std::string, std::vector<unsigned char>>& written)
{
    // cbmconvert reads the images without error bytes only.
    if (layout.errorbytes || !withcbmconvert()) return;
    std::vector<std::string> names;
    for (const auto& [name, content] : written) {
        names.push_back(cbmconvertname(name));
        if (names.back().empty()) return;
    }
    const char* kind = layout.drive == drive1541 ? ".d64" : layout.drive == drive1571 ? ".d71" : ".d81";
    std::map<std::string, std::vector<unsigned char>> old;
    if (!cbmconverted(before, kind, &old)) return;
    std::map<std::string, std::vector<unsigned char>> now;
    require(cbmconverted(after, kind, &now), "cbmconvert takes the image written as it took it before");
    for (const auto& [file, content] : old) {
        std::string stem = file.substr(0, file.rfind('.'));
        if (std::find(names.begin(), names.end(), stem) != names.end()) continue;
        bool kept = false;
        for (const auto& [other, bytes] : now) kept = kept || bytes == content;
        if (!kept) std::fprintf(stderr, "==fuzz== cbmconvert: %s\n", file.c_str());
        require(kept, "cbmconvert takes out every file it took out before");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static memoryfile disk;
    static diskwriter writer;
    static bytestream listing;
    if (size < imageheadsize) return 0;
    const disklayout& layout = disklayouts[data[0] & imagelayoutmask];
    const char* name = imagename(layout);
    std::size_t text;
    disk.data = imageofinput(data, size, &text);
    if (!passes(&disk, name)) return 0;
    const std::vector<unsigned char> before = disk.data;

    diskimage image;
    char reason[160];
    require(
        identifydisk(&image, &disk.file, name, anymessages) == 0 && checkdisk(&image, reason, sizeof reason) == 0,
        "an image that passed its checks passes them again");
    recording r = {disksink(&writer, &image, (data[0] & imagereplace) != 0),
                   {},
                   {},
                   {},
                   &disk,
                   name,
                   before.size(),
                   auditdisk(before).empty(),
                   diskfiles(before)};
    const programsink sink = {beginrecorded, writerecorded, completerecorded, abandonrecorded, &r};
    memoryspan span = {data + text, size - text};
    openstream(listing, memoryreader(&span));
    tokenizelisting(fuzzspace(), listing, {0, false, true}, sink, anymessages);
    requiresound(r);
    requirecbmconvert(before, disk.data, layout, r.written);
    return 0;
}
