// Any bytes as a program file, listed through bas2txt and inconvert with
// every load address accepted, plain, strict and exact: the section they
// append is complete, its lines are printable and fit the text area,
// whatever the links.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "morvane.h"

namespace {

// The listing of one run, read back from its stream and emptied for the next.
std::string takelisting(std::FILE* listing)
{
    std::fflush(listing);
    long size = std::ftell(listing);
    std::string text(static_cast<std::size_t>(size), '\0');
    std::rewind(listing);
    require(std::fread(text.data(), 1, text.size(), listing) == text.size(), "the listing reads back");
    std::rewind(listing);
    require(ftruncate(fileno(listing), 0) == 0, "the listing empties");
    return text;
}

bool endswith(const std::string& text, const char* tail)
{
    std::size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

void checksection(const std::string& text)
{
    require(!text.empty() && text[0] == '\n', "the section opens with an empty line");
    require(endswith(text, "stop tok64\n(morvane 1.0)\n") || endswith(text, "stop tok128\n(morvane 1.0)\n"),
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
    static const std::string path = scratch() + "/prog.prg";
    static std::FILE* listing = std::fopen((scratch() + "/listing.txt").c_str(), "w+b");
    writefile(path, data, size);
    for (int strict = 0; strict <= 1; ++strict) {
        for (int exact = 0; exact <= 1; ++exact) {
            bas2txt(path.c_str(), listing, 1, strict, exact);
            checksection(takelisting(listing));
        }
    }
    return 0;
}
