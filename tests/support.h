// Helpers shared by the tests: scratch directories, whole files as bytes,
// a run of the built program with everything it printed, the fixtures and
// the corpus; the inputs they build come from builders.h.
#ifndef MORVANE_TEST_SUPPORT_H
#define MORVANE_TEST_SUPPORT_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builders.h"
#include "morvane/workspace.h"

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

// One line through detokenize, detokenizeexact (with its result) and tokenize.
// The workspace of the tests' runs, which run one at a time.
morvane::workspace& testspace();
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

// A peer as the test run built it ("petcat", "cbmbasic"), or "" where
// there is none; then skipped says why, for the test that skips.
std::string peerprogram(const char* peer, std::string* skipped);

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

// One end-to-end case, a line of a table: the files of a fresh scratch
// directory, the arguments, and all that the run must give: its exit
// status, standard output and standard error, and the files the directory
// then holds, every one of them (by its path in the directory) with its bytes.
struct runcase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // before the run: name, content
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::vector<std::pair<std::string, std::string>> after;
    std::string piped = "";  // the standard input, a pipe from this text, when given
};
// Runs the program on the case and checks all of it.
void expectrun(const runcase& c);

// The same where the files' permission bits count: each file before and
// after with its bytes and its mode (the bits of 07777), and the run made
// under the umask given. A file's folders are made for it (0755).
struct modedfile {
    std::string name;
    std::string content;
    unsigned mode;
};
struct modedcase {
    const char* what;
    std::vector<modedfile> files;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::vector<modedfile> after;
    unsigned umask = 022;
};
void expectmodedrun(const modedcase& c);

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
struct sectionfound {
    std::string start;
    std::vector<std::string> lines;
};
std::vector<sectionfound> sections(const std::string& listing);

// The fixtures in tests/data, written for the project.
std::string datafile(const std::string& name);
// The corpus of real programs, or "" when it is not where the build says.
std::string corpusdir();
std::vector<std::string> corpusfiles(const std::string& sub);  // sorted paths

#endif
