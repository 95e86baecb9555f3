// What the fuzz targets share: a scratch directory of their own, removed at
// the end of the run, a check that stops the run at once, and the core's
// readers and sinks bound to memory.
#ifndef MORVANE_FUZZSUPPORT_H
#define MORVANE_FUZZSUPPORT_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "diskformat.h"
#include "diskgeometry.h"
#include "rooms.h"

// The workspace of a target's runs, which run one at a time.
inline morvane::workspace& fuzzspace()
{
    static morvane::workspace space;
    return space;
}

// Empties dir of the files a run left in it; subdirectories stay.
inline void emptydirectory(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") unlink((dir + "/" + name).c_str());
    }
    closedir(d);
}

inline std::string& scratchroot()
{
    static std::string root;
    return root;
}

inline void removescratch()
{
    std::string root = scratchroot();
    if (root.empty()) return;
    std::string command = "rm -rf '" + root + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", root.c_str());
}

// A fresh directory under $TMPDIR (or /tmp) for this process. Most of a
// run's time goes into its files, so a memory file system suits it best.
inline const std::string& scratch()
{
    std::string& root = scratchroot();
    if (root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/morvane-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        root = pattern;
        std::atexit(removescratch);
    }
    return root;
}

// How many times "start" stands in the input, in any case: at most that many
// sections, so a target can pass over inputs with more than its output holds.
inline std::size_t startlines(const std::uint8_t* data, std::size_t size)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i + 5 <= size; ++i)
        if (std::tolower(data[i]) == 's' && std::tolower(data[i + 1]) == 't' && std::tolower(data[i + 2]) == 'a'
            && std::tolower(data[i + 3]) == 'r' && std::tolower(data[i + 4]) == 't')
            ++count;
    return count;
}

// A broken promise of the code under test: reported like a crash.
inline void require(bool holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "==fuzz== requirement failed: %s\n", what);
    std::abort();
}

// The options a target varies come from the input's first bytes: each
// input runs one way, and libFuzzer reaches every other way by changing
// those bytes as it changes the rest. A target gives how many ways each of
// its options goes, in the order it takes them (its ways, below); a seed
// carries its own choices in front of it (choicesof). Missing bytes count
// as zeros.
template <std::size_t count>
using ways = std::array<unsigned, count>;

template <std::size_t first, std::size_t second>
constexpr ways<first + second> joinways(const ways<first>& head, const ways<second>& tail)
{
    ways<first + second> all = {};
    std::copy(head.begin(), head.end(), all.begin());
    std::copy(tail.begin(), tail.end(), all.begin() + first);
    return all;
}

template <std::size_t count>
constexpr std::size_t choicebytes(const ways<count>& counts)
{
    unsigned long long product = 1;
    for (unsigned n : counts) product *= n;
    std::size_t bytes = 0;
    for (unsigned long long reach = 1; reach < product; reach *= 256) ++bytes;
    return bytes;
}

template <std::size_t count>
struct choices {
    ways<count> picked;
    const std::uint8_t* data;  // the input behind the bytes that chose
    std::size_t size;
};

template <std::size_t count>
choices<count> choose(const std::uint8_t* data, std::size_t size, const ways<count>& counts)
{
    std::size_t used = std::min(choicebytes(counts), size);
    unsigned long long value = 0;
    for (std::size_t i = 0; i < used; ++i) value |= static_cast<unsigned long long>(data[i]) << (8 * i);
    choices<count> result;
    for (std::size_t i = 0; i < count; ++i) {
        result.picked[i] = static_cast<unsigned>(value % counts[i]);
        value /= counts[i];
    }
    result.data = data + used;
    result.size = size - used;
    return result;
}

// The bytes that make choose pick the given ways: what a seed begins with.
template <std::size_t count>
std::string choicesof(const ways<count>& counts, const ways<count>& picked)
{
    unsigned long long value = 0;
    for (std::size_t i = count; i-- > 0;) value = value * counts[i] + picked[i] % counts[i];
    std::string bytes;
    for (std::size_t i = 0; i < choicebytes(counts); ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

// A notation of every kind, in either set, with other tools' names or
// without: three ways, picked in a row from first.
constexpr ways<3> notationways = {morvane::notationcount, morvane::charsetcount, 2};
inline morvane::notation notationof(const unsigned* first)
{
    return {static_cast<int>(first[0]), static_cast<int>(first[1]), first[2] != 0, morvane::madein(fuzzspace())};
}

// --number and --renumber: neither, either or both, from starts and by
// steps that soon pass 63999; four ways, picked in a row from first.
constexpr ways<4> numberingways = {2, 2, 3, 4};
inline morvane::linenumbering numberingof(const unsigned* first)
{
    const morvane::numbering given = {true, first[2] * 31990, 1 + first[3] * 333};
    const morvane::numbering none = {false, 0, 0};
    return {first[0] ? given : none, first[1] ? given : none};
}

// How input mode takes a program's dialect: by its load address (0), any
// dialect by name, or auto (the last way).
constexpr unsigned listdialectways = morvane::dialectlast + 2;
constexpr int listdialectof(unsigned picked)
{
    return picked <= static_cast<unsigned>(morvane::dialectlast) ? static_cast<int>(picked) : morvane::dialectauto;
}

// Each target's ways, which its seeds choose too.
// inconvert: the dialect as input mode takes it, exact, and the listing:
// plain, in strict names, with labels renumbered or with labels kept.
constexpr unsigned inconvertplain = 0;
constexpr unsigned inconvertstrict = 1;
constexpr unsigned inconvertrenumbered = 2;
constexpr unsigned inconvertkept = 3;
constexpr ways<3> inconvertways = {listdialectways, 2, 4};
// tokenize: the notation, the dialect (0 for none), and the labels (as ever;
// a line of a section with labels, its number in its text or given).
constexpr ways<5> tokenizeways = joinways(notationways, ways<2>{morvane::dialectlast + 1, 3});
// detokenize: the dialect from the first, and how the line is listed: in
// tok64's notation with the usual names or the strict ones, in petcat's,
// in Unicode in either set.
constexpr unsigned detokenizelistings = 5;
constexpr ways<2> detokenizeways = {morvane::dialectlast, detokenizelistings};
// check, txt2bas and diskwrite: the dialect forced (0 for none) and auto; for
// txt2bas whether into an archive and quiet, for diskwrite first which kind
// of image; then the notation and the numbering.
constexpr ways<2> forcedways = {morvane::dialectlast + 1, 2};
constexpr ways<9> checkways = joinways(joinways(forcedways, notationways), numberingways);
constexpr ways<11> txt2basways =
    joinways(joinways(joinways(forcedways, ways<2>{2, 2}), notationways), numberingways);
constexpr unsigned diskwritekinds = 3;
constexpr ways<10> diskwriteways =
    joinways(joinways(joinways(ways<1>{diskwritekinds}, forcedways), notationways), numberingways);
// t642txt: the dialect as input mode takes it, and exact.
constexpr ways<2> t642txtways = {listdialectways, 2};

// The input as a file for the converter to read: written over what the file
// holds, which costs less than a new file each time.
inline void writefile(const std::string& path, const unsigned char* data, std::size_t size,
                      const char* mode = "wb")
{
    std::FILE* file = std::fopen(path.c_str(), mode);
    require(file && std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0, "the input is written");
}

// An input of the disk2txt target and its seeds: its first byte picks one
// of the image layouts, the rest of it lies over the image from the header
// sector on, where every walk of the directory begins.
constexpr int disklayoutcount = static_cast<int>(std::size(morvane::disklayouts));
constexpr long d64header = 357 * 256L;   // track 18: 17 tracks of 21 sectors before it
constexpr long d81header = 1560 * 256L;  // track 40: 39 tracks of 40 sectors before it
constexpr long headersector(const morvane::disklayout& layout)
{
    return layout.drive == morvane::drive1581 ? d81header : d64header;
}
// disk2txt: the layout, exact, and the dialect as input mode takes it.
constexpr ways<3> disk2txtways = {disklayoutcount, 2, listdialectways};

// A name whose extension names the layout's kind.
constexpr const char* imagename(const morvane::disklayout& layout)
{
    return layout.drive == morvane::drive1541 ? "a.d64" : layout.drive == morvane::drive1571 ? "a.d71" : "a.d81";
}

// A listing the core writes, kept whole or dropped.
inline bool appendtext(void* context, const char* text, std::size_t size)
{
    static_cast<std::string*>(context)->append(text, size);
    return true;
}
inline morvane::textsink stringsink(std::string* text) { return {appendtext, text}; }
inline bool droptext(void*, const char*, std::size_t) { return true; }
constexpr morvane::textsink notext = {droptext, nullptr};

// Messages are formatted as the program would print them, then dropped:
// nomessages would pass over the formatting. Each is one whole text.
inline void takemessage(void*, const morvane::message& said)
{
    require(said.text != nullptr && std::strlen(said.text) < static_cast<std::size_t>(morvane::messagemax),
            "a message is one text within its area");
}
constexpr morvane::messagesink anymessages = {takemessage, nullptr};

// An archive or disk image in memory, read and written at offsets. A
// read-only one takes no write: listing an image changes nothing in it.
struct memoryfile {
    std::vector<unsigned char> data;
    bool readonly;
    morvane::blockfile file;
};
inline long readmemoryfile(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    auto* memory = static_cast<memoryfile*>(context);
    if (offset >= memory->data.size()) return 0;
    std::size_t part = std::min(count, memory->data.size() - static_cast<std::size_t>(offset));
    std::memcpy(bytes, memory->data.data() + offset, part);
    return static_cast<long>(part);
}
inline bool writememoryfile(void* context, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    auto* memory = static_cast<memoryfile*>(context);
    require(!memory->readonly, "a file only read is not written");
    if (offset + count > memory->data.size()) memory->data.resize(static_cast<std::size_t>(offset + count));
    std::memcpy(memory->data.data() + offset, bytes, count);
    return true;
}
inline bool resizememoryfile(void* context, std::uint64_t size)
{
    auto* memory = static_cast<memoryfile*>(context);
    require(!memory->readonly, "a file only read is not resized");
    memory->data.resize(static_cast<std::size_t>(size));
    return true;
}
// Binds the file's callbacks to what data holds now.
inline void bindmemory(memoryfile* memory, bool readonly)
{
    memory->readonly = readonly;
    memory->file = {{readmemoryfile, memory}, writememoryfile, resizememoryfile, memory, memory->data.size()};
}

// A blank disk image of the kind that name's extension names, as output
// mode makes it.
inline std::vector<unsigned char> formatteddisk(const char* name)
{
    memoryfile disk;
    bindmemory(&disk, false);
    require(morvane::formatdisk(&disk.file, morvane::diskdrive(name), name), "a blank image is made");
    return disk.data;
}

// The section that input mode lists a program file as, from the bytes of
// the file: its load address, then the program.
// said, when given, gathers its messages.
inline void keepmessage(void* context, const morvane::message& said)
{
    takemessage(nullptr, said);
    static_cast<std::string*>(context)->append(said.text);
}
inline std::string listingof(const unsigned char* file, std::size_t size, const char* name,
                             const morvane::listoptions& options, std::string* said = nullptr)
{
    static morvane::bytestream stream;
    static morvane::programfile program;
    morvane::memoryspan span = {file, size};
    morvane::openstream(stream, morvane::memoryreader(&span));
    std::string text;
    const morvane::messagesink messages = said ? morvane::messagesink{keepmessage, said} : anymessages;
    morvane::listprograms(fuzzspace(), morvane::programfilesource(&program, &stream, name), options,
                          stringsink(&text), messages);
    return text;
}

#endif
