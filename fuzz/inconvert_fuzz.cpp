// Any bytes as a program file, listed from memory as input mode lists a
// file, with every load address accepted, plain, strict and exact, without
// labels and with them: the section is complete, its lines are printable
// and fit the text area, whatever the links. With labels, the listing reads
// back as the plain one does renumbered, where renumbering takes it and
// the plain one reads back whole (no line longer than output mode reads);
// where renumbering does not take it, it has no labels.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzsupport.h"

using namespace morvane;

namespace {

bool endswith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void checksection(const std::string& text)
{
    const std::string stop = markers[stopmarker];
    require(!text.empty() && text[0] == '\n', "the section opens with an empty line");
    require(endswith(text, stop + "64\n" + listingtrailer) || endswith(text, stop + "128\n" + listingtrailer),
            "the section ends with its stop and trailer lines");
    std::size_t length = 0;
    for (char c : text) {
        if (c == '\n') {
            length = 0;
            continue;
        }
        require(c >= 0x20 && c < 0x7F, "listing lines are printable");
        require(++length < static_cast<std::size_t>(linetextmax), "a listing line fits the text area");
    }
}

// The programs of a listing read back from memory, as output mode reads it
// with --auto; a refused section gives none.
struct programs {
    std::string done;
    std::string current;
    int count;
};

int beginkept(void* context, const char*, int)
{
    static_cast<programs*>(context)->current.clear();
    return sinkready;
}

void writekept(void* context, const unsigned char* bytes, std::size_t count)
{
    static_cast<programs*>(context)->current.append(reinterpret_cast<const char*>(bytes), count);
}

int completekept(void* context, int)
{
    auto* kept = static_cast<programs*>(context);
    kept->done += kept->current;
    ++kept->count;
    return sinkready;
}

void abandonkept(void* context) { static_cast<programs*>(context)->current.clear(); }

// Whether a line of the listing is longer than output mode reads in one.
bool haslong(const std::string& listing)
{
    std::size_t length = 0;
    for (char c : listing) {
        length = c == '\n' ? 0 : length + 1;
        if (length > static_cast<std::size_t>(listinglinemax)) return true;
    }
    return false;
}

programs readback(const std::string& listing, const linenumbering& numbering)
{
    static bytestream stream;
    memoryspan span = {reinterpret_cast<const unsigned char*>(listing.data()), listing.size()};
    openstream(stream, memoryreader(&span));
    programs kept = {};
    tokenizelisting(stream, {0, true, true, numbering}, {beginkept, writekept, completekept, abandonkept, &kept},
                    anymessages);
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // By the load address, and by auto or a dialect's name as the size
    // chooses: at 1001, auto reads the lines ahead of the listing.
    int dialect = static_cast<int>(size % (dialectlast + 1)) - 1;
    for (int strict = 0; strict <= 1; ++strict)
        for (int exact = 0; exact <= 1; ++exact)
            for (int named : {0, dialect ? dialect : basic65})
                checksection(listingof(data, size, "prog.prg", {true, strict != 0, exact != 0, false, named}));
    bool exact = size % 2 != 0;
    int named = size / 2 % 2 != 0 ? dialect : 0;
    std::string plain = listingof(data, size, "prog.prg", {true, false, exact, false, named});
    std::string said;
    std::string labeled = listingof(data, size, "prog.prg", {true, false, exact, false, named, labelsrenumbered}, &said);
    std::string kept = listingof(data, size, "prog.prg", {true, false, exact, false, named, labelskept});
    checksection(labeled);
    checksection(kept);
    const linenumbering none = {{false, 0, 0}, {false, 0, 0}};
    programs renumbered = readback(plain, {{false, 0, 0}, {true, numberingstart, numberingstep}});
    programs back = readback(labeled, none);
    // A line that output mode reads in pieces, in the plain listing or
    // renumbered, has no listing that reads back.
    if (renumbered.count == 1 && !haslong(plain) && said.find("longer than output mode reads") == std::string::npos)
        require(back.count == 1 && back.done == renumbered.done, "labels read back renumbered");
    else if (renumbered.count == 0)
        require(labeled.find("\n@l") == std::string::npos, "what renumbering refuses is listed without labels");
    programs asis = readback(plain, none);
    require(readback(kept, none).done == asis.done, "labels that keep the numbers read back as the plain listing");
    return 0;
}
