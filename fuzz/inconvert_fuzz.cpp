// Any bytes behind the first as a program file, listed from memory as input
// mode lists a file, with every load address accepted, in a dialect, exact
// or not, plain, in strict names or with labels, as the first byte chooses: the section is complete, its lines are
// printable and fit the text area, whatever the links. With labels, a program that the lister lists without them
// ("* Listed without labels") is listed as the plain one is; any other reads back as the plain listing does with
// --renumber (labels that keep the numbers: without), wherever output mode reads each line of the plain listing
// whole and writes its program whole.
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

outcome beginkept(void* context, const char*, int)
{
    static_cast<programs*>(context)->current.clear();
    return outcome::done;
}

void writekept(void* context, const unsigned char* bytes, std::size_t count)
{
    static_cast<programs*>(context)->current.append(reinterpret_cast<const char*>(bytes), count);
}

outcome completekept(void* context, int)
{
    auto* kept = static_cast<programs*>(context);
    kept->done += kept->current;
    ++kept->count;
    return outcome::done;
}

void abandonkept(void* context) { static_cast<programs*>(context)->current.clear(); }

// A listing read back from memory, as output mode reads it with --auto;
// unwhole: the core's count of the sections it did not write whole (with a
// fault of the tokenizer, of the labels or of the numbers).
struct readresult {
    programs kept;
    unsigned long unwhole;
};

readresult readback(const std::string& listing, const linenumbering& numbering)
{
    static bytestream stream;
    memoryspan span = {reinterpret_cast<const unsigned char*>(listing.data()), listing.size()};
    openstream(stream, memoryreader(&span));
    readresult result = {};
    tokenizelisting(fuzzspace(), stream, {0, true, true, numbering},
                    {beginkept, writekept, completekept, abandonkept, &result.kept}, anymessages, &result.unwhole);
    return result;
}

bool says(const std::string& said, const char* text) { return said.find(text) != std::string::npos; }

// The lister's own verdicts on a listing with labels and on the plain one.
constexpr const char withoutlabels[] = "* Listed without labels: ";
constexpr const char notwhole[] = "they do not read back whole";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const choices picks = choose(data, size, inconvertways);
    const int dialect = listdialectof(picks.picked[0]);
    const bool exact = picks.picked[1] != 0;
    const unsigned listing = picks.picked[2];
    const unsigned char* file = picks.data;
    if (listing == inconvertplain || listing == inconvertstrict) {
        checksection(
            listingof(file, picks.size, "prog.prg", {true, listing == inconvertstrict, exact, false, dialect}));
        return 0;
    }
    const int labels = listing == inconvertrenumbered ? labelsrenumbered : labelskept;
    // Labels are listed in tok64's usual names.
    std::string plainsaid;
    std::string plain = listingof(file, picks.size, "prog.prg", {true, false, exact, false, dialect}, &plainsaid);
    std::string said;
    std::string labeled =
        listingof(file, picks.size, "prog.prg", {true, false, exact, false, dialect, labels}, &said);
    checksection(labeled);
    if (says(said, withoutlabels)) {
        require(labeled == plain, "what is listed without labels is the plain listing");
        return 0;
    }
    // Output mode takes the plain listing as the labels promise to be read:
    // renumbered, or as it stands. Where it reads every line whole and writes
    // the program whole (no fault of the tokenizer or of the numbers), the
    // listing with labels reads back whole to the same program.
    if (says(plainsaid, notwhole)) return 0;
    const linenumbering none = {{false, 0, 0}, {false, 0, 0}};
    const linenumbering renumbering = {{false, 0, 0}, {true, numberingstart, numberingstep}};
    readresult expected = readback(plain, labels == labelsrenumbered ? renumbering : none);
    require(expected.kept.count == 1 || labels == labelskept,
            "what output mode does not renumber is listed without labels");
    if (expected.kept.count != 1 || expected.unwhole != 0) return 0;
    readresult back = readback(labeled, none);
    require(back.kept.count == 1 && back.unwhole == 0 && back.kept.done == expected.kept.done,
            "labels read back whole as the plain listing does renumbered or kept");
    return 0;
}
