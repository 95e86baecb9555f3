// Helpers shared by the tests: scratch directories, whole files as bytes,
// and a run of the built program with everything it printed.
#ifndef MORVANE_TEST_SUPPORT_H
#define MORVANE_TEST_SUPPORT_H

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

// A program as its file holds it: the load address (left out when asked),
// each tokenized line (line number, body, terminator) behind its link, and
// the end marker.
bytes linkedlines(int address, const std::vector<bytes>& lines, bool withaddress = true);
// The same from line numbers and bodies.
bytes basicprogram(int address, const std::vector<std::pair<int, bytes>>& lines, bool withaddress = true);

bytes readbytes(const std::string& path);
std::string readtext(const std::string& path);
void writebytes(const std::string& path, const bytes& data);
void writetext(const std::string& path, const std::string& text);
bool exists(const std::string& path);

// An option as the build writes it: "-i" here, "/i" in the OS/2 flavour.
std::string opt(const char* letters);

struct runresult {
    int status;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};
// Runs the program in dir with the given arguments (each passed as it is).
runresult runmorvane(const std::string& dir, const std::vector<std::string>& args);

// Captures what a function writes to stderr while it runs.
std::string capturestderr(const std::function<void()>& body);

// The corpus of real programs, or "" when it is not beside the project.
std::string corpusdir();
std::vector<std::string> corpusfiles(const std::string& sub);  // sorted paths

#endif
