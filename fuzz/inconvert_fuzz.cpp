// Any bytes as a program file, listed from memory as input mode lists a
// file, with every load address accepted, plain, strict and exact: the
// section is complete, its lines are printable and fit the text area,
// whatever the links.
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
    return 0;
}
