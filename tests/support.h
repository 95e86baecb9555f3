// Helpers shared by the tests: scratch directories, whole files as bytes,
// a run of the built program with everything it printed, the fixtures and
// the corpus, and the one source of random programs.
#ifndef MORVANE_TEST_SUPPORT_H
#define MORVANE_TEST_SUPPORT_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;

// A fresh directory that is removed, with all it holds, when this goes.
struct scratchdir {
    scratchdir();
    ~scratchdir();
    scratchdir(const scratchdir&) = delete;
    scratchdir& operator=(const scratchdir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs in another working directory for as long as it lives: output mode
// writes each program into the current directory.
struct workingin {
    std::filesystem::path saved = std::filesystem::current_path();
    explicit workingin(const std::string& dir) { std::filesystem::current_path(dir); }
    ~workingin() { std::filesystem::current_path(saved); }
    workingin(const workingin&) = delete;
    workingin& operator=(const workingin&) = delete;
};

// A program as its file holds it: the load address (left out when asked),
// each tokenized line (line number, body, terminator) behind its link, and
// the end marker.
bytes linkedlines(int address, const std::vector<bytes>& lines, bool withaddress = true);
// The same from line numbers and bodies.
bytes basicprogram(int address, const std::vector<std::pair<int, bytes>>& lines, bool withaddress = true);
bytes joined(bytes a, const bytes& b);
// A tokenized line: line number (low byte first), body, terminator.
bytes lineof(unsigned number, const bytes& body);

// One line through detokenize, detokenizeexact (with its result) and tokenize.
std::string plaintext(const bytes& line, int dialect, int strict = 0);
std::string exacttext(const bytes& line, int dialect, int strict = 0, int* result = nullptr);
struct tokenizedline {
    bytes line;  // all that was produced
    std::string messages;
};
tokenizedline tokenizeline(const std::string& text, int dialect);

bytes readbytes(const std::string& path);
std::string readtext(const std::string& path);
void writebytes(const std::string& path, const bytes& data);
void writetext(const std::string& path, const std::string& text);
bool exists(const std::string& path);
std::string basename(const std::string& path);
std::string hex(const bytes& b);

// The independent readers of archives and images: whether tool is on the
// PATH, and every file "cbmconvert -N <flag> <file>" takes out, in any order.
bool installed(const char* tool);
std::vector<bytes> cbmconverted(const char* flag, const std::string& file);
// The same files, in any order.
bool samefiles(const std::vector<bytes>& expected, std::vector<bytes> files);

// A word for the shell, in single quotes, whatever it holds.
std::string shellquoted(const std::string& arg);

// A build with AddressSanitizer, whose runs take memory and make system
// calls of their own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizedbuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitizedbuild = true;
#else
constexpr bool sanitizedbuild = false;
#endif
#else
constexpr bool sanitizedbuild = false;
#endif

// An option as the build writes it: "-i" here, "/i" in the OS/2 flavour.
std::string opt(const char* letters);

struct runresult {
    int status;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};
// Runs the program in dir with the given arguments (each passed as it is);
// its standard input a pipe from the file piped, when given.
runresult runmorvane(const std::string& dir, const std::vector<std::string>& args, const std::string& piped = "");

// Captures what a function writes to stderr while it runs.
std::string capturestderr(const std::function<void()>& body);

// Input mode on one program file or archive, in-process, named from its
// own directory: the section name is then the file's name in every flavour.
struct listed {
    std::string listing;
    std::string messages;
};
listed listfile(const std::string& path, bool archive, int exact, int convertall = 0);
// Output mode on a listing, in dir; gives what it printed.
std::string readlisting(const std::string& listingpath, int forced, int t64, const std::string& dir);

// A program section of a listing: its start line and the lines up to its stop line.
struct section {
    std::string start;
    std::vector<std::string> lines;
};
std::vector<section> sections(const std::string& listing);

// The fixtures in tests/data, written for the project.
std::string datafile(const std::string& name);
// The corpus of real programs, or "" when it is not where the build says.
std::string corpusdir();
std::vector<std::string> corpusfiles(const std::string& sub);  // sorted paths

// The one generator of the random tests: splitmix64, fixed by its integer
// arithmetic alone, so that every host and library draws the same values.
struct generator {
    explicit generator(std::uint64_t seed) : state(seed) {}
    std::uint64_t next();
    int below(int n);  // 0 to n - 1
    unsigned char byte() { return static_cast<unsigned char>(1 + below(255)); }  // never 0
    std::uint64_t state;
};
// A line body of at most 250 bytes, none 0, made of what listings find hard:
// any byte, tokens (C128 prefix pairs among them), letters, signs, quotes,
// colons, runs, REM and DATA, tokens that spell longer keywords, blanks in front.
bytes anybody(generator& random);
// A line number, one in ten of them above 63999.
unsigned anynumber(generator& random);

#endif
