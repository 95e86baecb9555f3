// Helpers shared by the tests: scratch directories, whole files as bytes,
// a run of the built program with everything it printed, the fixtures and
// the corpus; the inputs they build come from builders.h.
#ifndef MORVANE_TEST_SUPPORT_H
#define MORVANE_TEST_SUPPORT_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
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

// Where the standard output and error of a run go: into files to read
// afterwards, or to a full device, or closed.
enum class streams { captured, outputfull, outputclosed, errorsclosed };
// How a run is started: its standard input a pipe from the file piped, or
// /dev/null when that is ""; its output and errors into the files named;
// sizelimit: the bytes a file may grow to (a write past it fails as on a
// full disk), 0 for no limit.
struct launch {
    std::string piped = "";
    std::string out = "";
    std::string err = "";
    streams output = streams::captured;
    long sizelimit = 0;
};
// A run started, until finishmorvane is told of it: the program's process
// and the one that feeds its pipe.
struct started {
    pid_t program;
    pid_t feeder;  // -1 for none
};
// Starts the program in dir with the given arguments (each passed as it
// is). Given a pipe as gate, the program waits until the pipe is closed, so
// that two runs can begin at the same moment. A run that hangs is ended
// after some minutes, and then did not exit normally.
started startmorvane(const std::string& dir, const std::vector<std::string>& args, const launch& how,
                     const int* gate = nullptr);
// Waits for the run to end: its exit status, or -1.
int finishmorvane(const started& run);
// The whole of a run: started, waited for, its output and errors read.
runresult runmorvane(const std::string& dir, const std::vector<std::string>& args, const std::string& piped = "",
                     streams output = streams::captured, long sizelimit = 0);

// One end-to-end case, a line of a table: the files of a fresh scratch
// directory, the arguments, and all that the run must give: its exit
// status, standard output and standard error, and the files the directory
// then holds, every one of them (by its path in the directory) with its
// bytes, and with its permission bits where the case states them.
enum class filekind {
    regular,    // content: its bytes
    link,       // a symbolic link, content its target
    fifo,       // no content
    directory,  // no content; those that hold a case's files need not be named, before or after
    hardlink,   // before the run only: another name of the file that content names
    written,    // after the run only: a regular file the run wrote, whose bytes other tests hold
};
constexpr unsigned anymode = 010000;  // the permission bits are not compared
struct runfile {
    std::string name;  // its path in the case's directory
    std::string content = "";
    unsigned mode = anymode;  // the bits of 07777; a file made with anymode has the umask's
    filekind kind = filekind::regular;
};
struct runsetup {
    const char* in = "";  // the folder of the case's directory the program runs in ("" for the directory)
    // after names only the files the run writes or changes: every other
    // one of before is there after it as it was, bytes, mode and all.
    bool onlychanges = false;
    unsigned umask = 022;  // the run's, and that of the files made with anymode
    streams output = streams::captured;
    long sizelimit = 0;
    // The arguments as they are: otherwise a dash and one character is the
    // option as the build writes it ("/o" in the OS/2 flavour), and a case
    // with a long option is left out in the OS/2 flavour, which has none.
    bool asgiven = false;
};
struct runcase {
    const char* what;
    std::vector<runfile> files;  // before the run
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::vector<runfile> after;
    std::string piped = "";  // the standard input, a pipe from this text, when given
    runsetup setup = {};
};
// Runs the program on the case and checks all of it.
void expectrun(const runcase& c);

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
