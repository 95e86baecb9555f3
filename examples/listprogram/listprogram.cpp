// Lists one program file as morvane -i does, with the core library: the
// file is read into memory here, and the core lists it from there, its
// listing and its messages coming back through callbacks.
#include <cstdio>

#include "morvane/morvane.h"

namespace {

// A load address and the 64 KB of memory behind it, and one byte more to
// tell a file that is too long.
constexpr std::size_t programmax = 2 + 65536;
unsigned char program[programmax + 1];
morvane::workspace space;  // too large for the stack

bool writelisting(void*, const char* text, std::size_t size) { return std::fwrite(text, 1, size, stdout) == size; }

void printmessage(void*, const morvane::message& said) { std::fputs(said.text, stderr); }

const char* basenameof(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') base = p + 1;
    return base;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: listprogram file.prg\n", stderr);
        return 2;
    }
    const char* path = argv[1];
    std::FILE* in = std::fopen(path, "rb");
    if (!in) {
        std::fprintf(stderr, "Unable to open input file: %s\n", path);
        return 1;
    }
    std::size_t size = std::fread(program, 1, sizeof program, in);
    bool failed = std::ferror(in);
    std::fclose(in);
    if (failed || size > programmax) {
        std::fprintf(stderr, "Unable to read a program from: %s\n", path);
        return 1;
    }

    morvane::memoryspan bytes = {program, size};
    // Listed as morvane -i lists without options: the five load addresses
    // of BASIC only, neither strict nor exact.
    const morvane::runinput input = {path, morvane::memoryreader(&bytes), static_cast<std::int64_t>(size), true,
                                     basenameof(path)};
    morvane::outcome listed =
        morvane::runlist(space, {}, input, {{writelisting, nullptr}}, {printmessage, nullptr});
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("Unable to write the listing\n", stderr);
        return 1;
    }
    return listed == morvane::outcome::done ? 0 : 1;
}
