// What a hostile listing, a full disk or a second run at the same time must
// not break, tried as a user would: no file written outside the current
// directory, no input overwritten, no failure passed off as success, no line
// split or program wrapped without a word. Each run is the built program in
// a scratch directory, with an alarm that ends it should it ever hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "morvane/morvane.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;
#include "support.h"

namespace fs = std::filesystem;

namespace {

// Where the program's standard output goes.
constexpr int captured = 0;
constexpr int devfull = 1;
constexpr int closedoutput = 2;
constexpr int closederrors = 3;  // the standard error closed
// Far more than any of these runs takes, even through an emulator.
constexpr unsigned hangseconds = 60;

struct launch {
    int output = captured;
    long sizelimit = 0;  // bytes a file may grow to; 0 for no limit
};

std::vector<std::string> commandline(const std::vector<std::string>& args)
{
    std::vector<std::string> words;
    std::string runner = MORVANE_RUNNER;
    for (std::size_t at = 0; at < runner.size();) {
        std::size_t end = runner.find(' ', at);
        if (end == std::string::npos) end = runner.size();
        if (end > at) words.push_back(runner.substr(at, end - at));
        at = end + 1;
    }
    words.push_back(MORVANE_PROGRAM);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// Starts the program in dir. Given a pipe as gate, it waits until the pipe
// is closed, so that two runs can begin at the same moment.
pid_t start(const std::string& dir, const std::vector<std::string>& args, const launch& how,
            const std::string& out, const std::string& err, const int* gate = nullptr)
{
    std::vector<std::string> words = commandline(args);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    int in = open("/dev/null", O_RDONLY);
    int errfd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int outfd = how.output == devfull ? open("/dev/full", O_WRONLY)
                                      : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || errfd < 0 || outfd < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(outfd, 1);
    dup2(errfd, 2);
    if (how.output == closedoutput) close(1);
    if (how.output == closederrors) close(2);
    if (how.sizelimit) {
        // Past the limit a write fails with EFBIG, as on a full disk: the
        // program ignores SIGXFSZ itself, which would end it unseen.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit = {static_cast<rlim_t>(how.sizelimit), static_cast<rlim_t>(how.sizelimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (gate) {
        close(gate[1]);
        char c;
        while (read(gate[0], &c, 1) > 0) {
        }
        close(gate[0]);
    }
    alarm(hangseconds);
    execvp(argv[0], argv.data());
    _exit(127);
}

int finish(pid_t pid)
{
    int raw;
    if (waitpid(pid, &raw, 0) != pid) return -2;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;  // -1: a signal, the alarm among them
}

runresult run(const std::string& dir, const std::vector<std::string>& args, const launch& how)
{
    scratchdir capture;
    pid_t pid = start(dir, args, how, capture.file("out"), capture.file("err"));
    runresult r;
    r.status = finish(pid);
    r.out = readtext(capture.file("out"));
    r.err = readtext(capture.file("err"));
    return r;
}

// ---- The scratch directory of a case: work/, in which the program runs,
// and out/ beside it, where nothing may ever be written.

constexpr int regular = 0;
constexpr int symlinked = 1;
constexpr int fifo = 2;
constexpr int directory = 3;
constexpr int hardlinked = 4;
constexpr int diskmade = 5;  // a disk image that the program made from the listing in content

struct entry {
    int kind;
    std::string path;     // under the scratch directory
    std::string content;  // a regular file's bytes, or a link's target (a hard link's under the root)
};

void makeimage(const std::string& path, const std::string& listing)
{
    scratchdir dir;
    writetext(dir.file("l.txt"), listing);
    fs::path image(path);
    runresult r = run(image.parent_path().string(), {opt("-o"), "--disk=" + image.filename().string(), dir.file("l.txt")}, {});
    ASSERT_EQ(0, r.status) << r.err;
}

void make(const std::string& root, const entry& e)
{
    std::string path = root + "/" + e.path;
    fs::create_directories(fs::path(path).parent_path());
    if (e.kind == regular) writetext(path, e.content);
    else if (e.kind == symlinked) fs::create_symlink(e.content, path);
    else if (e.kind == hardlinked) fs::create_hard_link(root + "/" + e.content, path);
    else if (e.kind == fifo) ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
    else if (e.kind == diskmade) makeimage(path, e.content);
    else fs::create_directories(path);
}

// What a file is, without ever opening anything but a regular file: the
// checksum of its bytes, a link's target, or its kind.
std::string fingerprint(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return "missing";
    if (S_ISLNK(info.st_mode)) return "link to " + fs::read_symlink(path).string();
    if (S_ISFIFO(info.st_mode)) return "fifo";
    if (S_ISDIR(info.st_mode)) return "directory";
    std::uint64_t sum = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : readbytes(path)) sum = (sum ^ c) * 1099511628211ull;
    return std::to_string(info.st_size) + " bytes, checksum " + std::to_string(sum);
}

std::map<std::string, std::string> fingerprints(const std::string& root)
{
    std::map<std::string, std::string> all;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        all[fs::relative(e.path(), root).string()] = fingerprint(e.path().string());
    return all;
}

// ---- Listings and programs.

std::string repeated(const std::string& line, int count)
{
    std::string lines;
    for (int i = 1; i <= count; ++i) lines += std::to_string(i) + line;
    return lines;
}

// 160 lines of about 250 bytes: some 40 KB, written in one piece.
const std::string biglines = repeated(" REM" + std::string(240, 'x') + "\n", 160);
// 270 such lines reach past 0xFFFF from 0x0801.
const std::string farlines = repeated(" REM" + std::string(240, 'x') + "\n", 270);

const std::string small = chars(basicprogram(0x0801, {{10, {0x99}}}));
// Its listing is some 40 KB too.
const std::string bigprogram = chars(basicprogram(0x0801, [] {
    std::vector<std::pair<int, bytes>> lines;
    for (int i = 1; i <= 160; ++i) lines.push_back({i, bytes(240, 0x41)});
    return lines;
}()));

// A valid archive of another writer with one program in it, its data at 1024.
std::string archive()
{
    bytes data = basicprogram(0x0801, {{10, {0x99}}}, false);
    return chars(tape("C64S tape file", 30, 1, {tapeslot(1, 0x0801, 0x0809, 1024, "ONE")}, data));
}

// ---- The cases.

struct trustcase {
    const char* what;
    std::vector<entry> setup;
    std::vector<std::string> args;
    launch how;
    int status;
    std::string err;                 // all of it; "@" stands for the program as invoked
    std::vector<std::string> made;  // the files it writes; nothing else changes
};

const entry outside = {directory, "out", ""};
const entry demo = {regular, "work/g.prg", small};

const trustcase cases[] = {
    {"a directory component links outside",
     {outside, {symlinked, "work/link", "../out"}, {regular, "work/l.txt", section("link/x.prg") + section("ok.prg")}},
     {"-o", "l.txt"}, {}, 1,
     "Processing: l.txt\nTokenizing: link/x.prg\nRefusing to write outside the current directory: link/x.prg\n"
     "Tokenizing: ok.prg\n",
     {"work/ok.prg"}},
    {"the name links to a file outside",
     {{regular, "out/victim.prg", small}, {symlinked, "work/victim.prg", "../out/victim.prg"},
      {regular, "work/l.txt", section("victim.prg")}},
     {"-o", "l.txt"}, {}, 1,
     "Processing: l.txt\nTokenizing: victim.prg\nRefusing to write outside the current directory: victim.prg\n", {}},
    {"the name is a dangling link",
     {outside, {symlinked, "work/new.prg", "../out/new.prg"}, {regular, "work/l.txt", section("new.prg")}},
     {"-o", "l.txt"}, {}, 1,
     "Processing: l.txt\nTokenizing: new.prg\nRefusing to write outside the current directory: new.prg\n", {}},
    {"a link inside climbs out",
     {outside, {symlinked, "work/sub/up", "../.."}, {regular, "work/l.txt", section("sub/up/out/x.prg")}},
     {"-o", "l.txt"}, {}, 1,
     "Processing: l.txt\nTokenizing: sub/up/out/x.prg\n"
     "Refusing to write outside the current directory: sub/up/out/x.prg\n", {}},
    {".. behind a link",
     {{directory, "out/deep", ""}, {symlinked, "work/in", "../out/deep"}, {regular, "work/l.txt", section("in/../x.prg")}},
     {"-o", "l.txt"}, {}, 1,
     "Processing: l.txt\nTokenizing: in/../x.prg\nRefusing to write outside the current directory: in/../x.prg\n", {}},
    {"a link that stays inside is followed",
     {outside, {directory, "work/sub", ""}, {symlinked, "work/here", "sub"}, {regular, "work/l.txt", section("here/x.prg")}},
     {"-o", "l.txt"}, {}, 0, "Processing: l.txt\nTokenizing: here/x.prg\n", {"work/sub/x.prg"}},
    {"a section names its own listing",
     {outside, {regular, "work/self.txt", section("self.txt") + section("ok.prg")}},
     {"-o", "self.txt"}, {}, 1,
     "Processing: self.txt\nTokenizing: self.txt\nRefusing to overwrite an input file: self.txt\nTokenizing: ok.prg\n",
     {"work/ok.prg"}},
    {"a section names a later listing",
     {outside, {regular, "work/a.txt", section("b.txt")}, {regular, "work/b.txt", section("b.prg")}},
     {"-o", "a.txt", "b.txt"}, {}, 1,
     "Processing: a.txt\nTokenizing: b.txt\nRefusing to overwrite an input file: b.txt\n"
     "Processing: b.txt\nTokenizing: b.prg\n",
     {"work/b.prg"}},
    {"a section names another name of its listing",
     {outside, {regular, "work/l.txt", section("alias.prg")}, {hardlinked, "work/alias.prg", "work/l.txt"}},
     {"-o", "l.txt"}, {}, 1, "Processing: l.txt\nTokenizing: alias.prg\nRefusing to overwrite an input file: alias.prg\n",
     {}},
    {"the archive is a listing of the run",
     {outside, {regular, "work/morvane.t64", archive()}, {regular, "work/l.txt", section("x.prg")}},
     {"-o", "-t", "morvane.t64", "l.txt"}, {}, 1,
     "Processing: morvane.t64\nProcessing: l.txt\nTokenizing: x.prg\nRefusing to overwrite an input file: morvane.t64\n",
     {}},
    {"the archive is a dangling link",
     {outside, {symlinked, "work/morvane.t64", "../out/new.t64"}, {regular, "work/l.txt", section("x.prg")}},
     {"-o", "-t", "l.txt"}, {}, 1, "Processing: l.txt\nUnable to create output file morvane.t64\n", {}},
    {"-d names an input",
     {outside, demo, {regular, "work/h.prg", small}},
     {"-i", "-d", "h.prg", "g.prg", "h.prg"}, {}, 1,
     "@: Refusing to write the listing into an input file: h.prg\n", {}},
    {"standard output is full", {outside, demo}, {"-i", "g.prg"}, {devfull}, 1,
     "Processing: g.prg\n@: Unable to write output file: standard output\n", {}},
    {"standard output is closed", {outside, demo}, {"-i", "g.prg"}, {closedoutput}, 1,
     "Processing: g.prg\n@: Unable to write output file: standard output\n", {}},
    {"-d is full", {outside, demo}, {"-i", "-d", "/dev/full", "g.prg"}, {}, 1,
     "Processing: g.prg\n@: Unable to write output file: /dev/full\n", {}},
    {"a full disk under a listing file",
     {outside, {regular, "work/big.prg", bigprogram}, {regular, "work/out.txt", "kept\n"}},
     {"-i", "-d", "out.txt", "big.prg"}, {captured, 16384}, 1,
     "Processing: big.prg\n@: Unable to write output file: out.txt\n", {}},
    {"a full disk under a program file that replaces one",
     {outside, {regular, "work/big.prg", small}, {regular, "work/l.txt", section("big.prg", biglines)}},
     {"-o", "l.txt"}, {captured, 16384}, 1,
     "Processing: l.txt\nTokenizing: big.prg\nUnable to write output file: big.prg\n", {}},
    {"a full disk under an archive entry",
     {outside, {regular, "work/morvane.t64", archive()}, {regular, "work/l.txt", section("big.prg", biglines)}},
     {"-o", "-t", "l.txt"}, {captured, 16384}, 1,
     "Processing: l.txt\nTokenizing: big.prg\nUnable to write output file morvane.t64\n", {}},
    {"a full disk under a new archive", {outside, {regular, "work/l.txt", section("x.prg")}},
     {"-o", "-t", "l.txt"}, {captured, 512}, 1, "Processing: l.txt\nUnable to create output file morvane.t64\n", {}},
    {"a FIFO as a section's file",
     {outside, {fifo, "work/fifo.prg", ""}, {regular, "work/l.txt", section("fifo.prg") + section("ok.prg")}},
     {"-o", "l.txt"}, {}, 1,
     "Processing: l.txt\nTokenizing: fifo.prg\nUnable to open output file: fifo.prg\nTokenizing: ok.prg\n",
     {"work/ok.prg"}},
    {"a FIFO as the archive", {outside, {fifo, "work/morvane.t64", ""}, {regular, "work/l.txt", section("x.prg")}},
     {"-o", "-t", "l.txt"}, {}, 1, "Processing: l.txt\nUnable to open output file morvane.t64\n", {}},
    {"a directory as listing", {outside, {directory, "work/d", ""}}, {"-o", "-t", "d"}, {}, 1,
     "Processing: d\nUnable to open input file: d\n", {}},
    {"a directory as program file", {outside, {directory, "work/d", ""}}, {"-i", "d"}, {}, 1,
     "Processing: d\nUnable to open input file: d\n", {}},
    {"a directory as archive", {outside, {directory, "work/d", ""}}, {"-i", "-t", "d"}, {}, 1,
     "Processing: d\nUnable to open input file: d\n", {}},
    {"a program past ffff", {outside, {regular, "work/l.txt", section("far.prg", farlines)}}, {"-o", "l.txt"}, {}, 0,
     "Processing: l.txt\nTokenizing: far.prg\n* Program runs past address ffff, its addresses wrap: far.prg\n",
     {"work/far.prg"}},
    {"an archive entry past ffff", {outside, {regular, "work/l.txt", section("far.prg", farlines)}},
     {"-o", "-t", "l.txt"}, {}, 0,
     "Processing: l.txt\nTokenizing: far.prg\n* Program runs past address ffff, its addresses wrap: far.prg\n",
     {"work/morvane.t64"}},
    {"a line over 511 characters",
     {outside, {regular, "work/l.txt", section("x.prg", "10" + std::string(509, ' ') + "20 PRINT\n")}},
     {"-o", "l.txt"}, {}, 0,
     "Processing: l.txt\nTokenizing: x.prg\n* Line longer than 511 characters, split at line 10\n",
     {"work/x.prg"}},
    {"a continuation line over 255 characters",
     {outside, {regular, "work/l.txt", section("x.prg", "10 PRINT\\\n" + std::string(300, ' ') + "\n")}},
     {"-o", "l.txt"}, {}, 0,
     "Processing: l.txt\nTokenizing: x.prg\n* Continuation line longer than 255 characters, split at line 10\n",
     {"work/x.prg"}},
    {"a start line over 255 characters",
     {outside, {regular, "work/l.txt", section(std::string(250, 'n'), "")}}, {"-o", "l.txt"}, {}, 0,
     "Processing: l.txt\nTokenizing: " + std::string(243, 'n') + "\n* Start line longer than 255 characters, "
     "section name cut: " + std::string(243, 'n') + "\n",
     {"work/" + std::string(243, 'n')}},
    // The long options keep to the same rules.
    {"--quiet keeps the message of a split line",
     {outside, {regular, "work/l.txt", section("x.prg", "10" + std::string(509, ' ') + "20 PRINT\n")}},
     {"-o", "--quiet", "l.txt"}, {}, 0, "* Line longer than 511 characters, split at line 10\n", {"work/x.prg"}},
    {"--check opens no section's file, a FIFO neither",
     {outside, {fifo, "work/fifo.prg", ""}, {symlinked, "work/link.prg", "../out/link.prg"},
      {regular, "work/l.txt", section("fifo.prg") + section("link.prg") + section("l.txt")}},
     {"-o", "--check", "l.txt"}, {}, 0, "", {}},
    {"--check on a directory", {outside, {directory, "work/d", ""}}, {"-o", "--check", "d"}, {}, 1,
     "Unable to open input file: d\n", {}},
    {"--help to a full standard output", {outside}, {"--help"}, {devfull}, 1,
     "@: Unable to write output file: standard output\n", {}},
    {"--version to a closed standard output", {outside}, {"--version"}, {closedoutput}, 1,
     "@: Unable to write output file: standard output\n", {}},
};

bool haslongoption(const std::vector<std::string>& args)
{
    return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--", 0) == 0; });
}

// Runs a case and holds it to all it promises.
void trycase(const trustcase& c)
{
    if (optionswitch != '-' && haslongoption(c.args)) return;  // the OS/2 flavour has none
    scratchdir root;
    for (const entry& e : c.setup) make(root.path, e);
    fs::create_directories(root.file("work"));
    std::map<std::string, std::string> before = fingerprints(root.path);

    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a[0] == '-' && a.size() == 2 ? opt(a.c_str()) : a);
    runresult r = run(root.file("work"), args, c.how);
    EXPECT_EQ(c.status, r.status);
    std::string err = c.err;
    for (std::size_t at; (at = err.find('@')) != std::string::npos;) err.replace(at, 1, MORVANE_PROGRAM);
    EXPECT_EQ(err, r.err);

    // What was there is there as it was, and only what the run writes is new:
    // no temporary file is left behind either.
    std::map<std::string, std::string> after = fingerprints(root.path);
    for (const auto& [path, print] : before) EXPECT_EQ(print, after[path]) << path;
    for (const std::string& path : c.made) EXPECT_TRUE(after.count(path)) << path;
    for (const auto& [path, print] : after) {
        bool expected = before.count(path) || std::find(c.made.begin(), c.made.end(), path) != c.made.end();
        EXPECT_TRUE(expected) << "new: " << path;
    }
}

TEST(Trust, NothingOutsideNoInputLostNoFailureUnreported)
{
    for (const trustcase& c : cases) {
        SCOPED_TRACE(c.what);
        trycase(c);
    }
}

// Disk images under the archive's rules: never a listing of the run, never
// anything but a regular file, not made through a link that leads nowhere,
// not made at all when it cannot be whole or the first listing cannot be read.
const trustcase diskcases[] = {
    {"the disk image is a listing of the run",
     {outside, {diskmade, "work/x.d64", section("old.prg")}, {regular, "work/l.txt", section("x.prg")}},
     {"-o", "--disk=x.d64", "x.d64", "l.txt"}, {}, 1,
     "Processing: x.d64\nProcessing: l.txt\nTokenizing: x.prg\nRefusing to overwrite an input file: x.d64\n", {}},
    {"a FIFO as the disk image", {outside, {fifo, "work/x.d64", ""}, {regular, "work/l.txt", section("x.prg")}},
     {"-o", "--disk=x.d64", "l.txt"}, {}, 1, "Unable to open output file: x.d64\n", {}},
    {"a directory as the disk image", {outside, {directory, "work/x.d64", ""}, {regular, "work/l.txt", section("x.prg")}},
     {"-o", "--disk=x.d64", "l.txt"}, {}, 1, "Unable to open output file: x.d64\n", {}},
    {"the disk image is a dangling link",
     {outside, {symlinked, "work/x.d64", "../out/x.d64"}, {regular, "work/l.txt", section("x.prg")}},
     {"-o", "--disk=x.d64", "l.txt"}, {}, 1, "Processing: l.txt\nUnable to create output file: x.d64\n", {}},
    {"a full disk under a new image", {outside, {regular, "work/l.txt", section("x.prg")}},
     {"-o", "--disk=x.d64", "l.txt"}, {captured, 16384}, 1, "Processing: l.txt\nUnable to create output file: x.d64\n",
     {}},
    {"a listing that cannot be read makes no image", {outside, {directory, "work/d", ""}},
     {"-o", "--disk=x.d64", "d"}, {}, 1, "Processing: d\nUnable to open input file: d\n", {}},
    {"a directory as an image to list", {outside, {directory, "work/d.d64", ""}}, {"-i", "--disk", "d.d64"}, {}, 1,
     "Processing: d.d64\nUnable to open input file: d.d64\n", {}},
    {"-d names an image to list", {outside, {diskmade, "work/x.d64", section("old.prg")}},
     {"-i", "--disk", "-d", "x.d64", "x.d64"}, {}, 1, "@: Refusing to write the listing into an input file: x.d64\n",
     {}},
    {"a disk file past ffff", {outside, {regular, "work/l.txt", section("far.prg", farlines)}},
     {"-o", "--disk=x.d64", "l.txt"}, {}, 0,
     "Processing: l.txt\nTokenizing: far.prg\n* Program runs past address ffff, its addresses wrap: far.prg\n",
     {"work/x.d64"}},
};

// With the standard error closed, the messages' descriptor is held by
// /dev/null: nothing of them lands in a file the run writes.
TEST(Trust, ClosedStandardErrorTakesNoFileOfTheRun)
{
    scratchdir root;
    fs::create_directories(root.file("work"));
    writetext(root.file("work/l.txt"), section("x.prg") + section("y.prg"));
    runresult open = run(root.file("work"), {opt("-o"), "l.txt"}, {});
    ASSERT_EQ(0, open.status) << open.err;
    bytes x = readbytes(root.file("work/x.prg"));
    bytes y = readbytes(root.file("work/y.prg"));
    fs::remove(root.file("work/x.prg"));
    fs::remove(root.file("work/y.prg"));
    runresult closed = run(root.file("work"), {opt("-o"), "l.txt"}, {closederrors});
    EXPECT_EQ(0, closed.status);
    EXPECT_EQ(x, readbytes(root.file("work/x.prg")));
    EXPECT_EQ(y, readbytes(root.file("work/y.prg")));
    EXPECT_EQ(section("x.prg") + section("y.prg"), readtext(root.file("work/l.txt")));
}

TEST(Trust, DiskImagesAsTheArchiveIs)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const trustcase& c : diskcases) {
        SCOPED_TRACE(c.what);
        trycase(c);
    }
}

// A write into an image that fails once the file's data is out: the
// directory and the BAM go back to what they were, so that no entry names
// sectors the BAM calls free. On a D71 the file goes to track 17 and the BAM
// of the second side lies far behind the directory track, where a size
// limit lets every write before it through.
constexpr long d71sector = 256;
constexpr long d71track17 = 16 * 21 * d71sector;  // where track 17 begins
constexpr long d71track18 = 17 * 21 * d71sector;  // 18/0, the BAM of side one; 18/1, the first directory sector
constexpr long d71secondbam = (683 + 17 * 21) * d71sector;  // 53/0: behind side one's 683 sectors and tracks 36-52

// The image made from listing, before and after new.prg was added to it
// with every write from the second BAM on failing.
struct failedwrite {
    bytes before;
    bytes after;
};
failedwrite failingdiskwrite(const scratchdir& dir, const std::string& listing)
{
    makeimage(dir.file("x.d71"), listing);
    failedwrite w;
    w.before = readbytes(dir.file("x.d71"));
    writetext(dir.file("l.txt"), section("new.prg"));
    runresult r = run(dir.path, {opt("-o"), "--disk=x.d71", "l.txt"}, {captured, d71secondbam});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Processing: l.txt\nTokenizing: new.prg\nUnable to write disk image: x.d71\n", r.err);
    w.after = readbytes(dir.file("x.d71"));
    EXPECT_EQ(w.before.size(), w.after.size());
    return w;
}

TEST(Trust, AFailedDiskWriteTakesBackTheEntryAndTheBam)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    failedwrite w = failingdiskwrite(dir, section("old.prg"));
    ASSERT_EQ(w.before.size(), w.after.size());
    const bytes& before = w.before;
    const bytes& after = w.after;
    // The data went out, into sectors that were free and are again.
    EXPECT_FALSE(std::equal(before.begin() + d71track17, before.begin() + d71track18, after.begin() + d71track17));
    EXPECT_TRUE(std::equal(before.begin() + d71track18, before.end(), after.begin() + d71track18));
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + d71track17, after.begin()));
    std::map<std::string, std::string> left = fingerprints(dir.path);
    EXPECT_EQ((std::vector<std::string>{"l.txt", "x.d71"}), [&] {
        std::vector<std::string> names;
        for (const auto& [path, print] : left) names.push_back(path);
        return names;
    }());
}

// A file that needs a new directory sector: that sector is free again in
// the BAM, and the directory ends where it did.
TEST(Trust, AFailedDiskWriteTakesBackANewDirectorySector)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    std::string eight;
    for (char c = '1'; c <= '8'; ++c) eight += section(std::string("old") + c + ".prg");
    failedwrite w = failingdiskwrite(dir, eight);
    ASSERT_EQ(w.before.size(), w.after.size());
    EXPECT_TRUE(std::equal(w.before.begin() + d71track18, w.before.begin() + d71track18 + 2 * d71sector,
                           w.after.begin() + d71track18));
}

// A file that is replaced keeps its permission bits; a new one has those
// the umask leaves.
TEST(Trust, ReplacedProgramKeepsItsMode)
{
    scratchdir dir;
    writetext(dir.file("l.txt"), section("old.prg") + section("new.prg"));
    writetext(dir.file("old.prg"), small);
    ASSERT_EQ(0, chmod(dir.file("old.prg").c_str(), 0640));
    runresult r = run(dir.path, {opt("-o"), "l.txt"}, {});
    EXPECT_EQ(0, r.status);
    mode_t mask = umask(0);
    umask(mask);
    struct stat info;
    ASSERT_EQ(0, stat(dir.file("old.prg").c_str(), &info));
    EXPECT_EQ(0640u, info.st_mode & 07777);
    EXPECT_EQ(linkedlines(0x0801, {{0x0A, 0x00, 0x80, 0x00}}), readbytes(dir.file("old.prg")));
    ASSERT_EQ(0, stat(dir.file("new.prg").c_str(), &info));
    EXPECT_EQ(0666u & ~mask, info.st_mode & 07777);
}

// Nor a setuid, setgid or sticky bit: the new file is the run's, whoever
// owned the one it replaces. (A file with an execute bit is not replaced at
// all.)
TEST(Trust, ReplacedProgramTakesNoSetuidSetgidOrStickyBit)
{
    const mode_t modes[] = {04644, 02640, 01644, 07666, 06600};
    for (mode_t mode : modes) {
        SCOPED_TRACE(mode);
        scratchdir dir;
        writetext(dir.file("l.txt"), section("old.prg"));
        writetext(dir.file("old.prg"), small);
        ASSERT_EQ(0, chmod(dir.file("old.prg").c_str(), mode));
        struct stat info;
        ASSERT_EQ(0, stat(dir.file("old.prg").c_str(), &info));
        // A bit that the system would not give this user is none to pass on.
        mode_t given = info.st_mode & 07777;
        EXPECT_EQ(mode & 0777, given & 0777);
        runresult r = run(dir.path, {opt("-o"), "l.txt"}, {});
        EXPECT_EQ(0, r.status) << r.err;
        ASSERT_EQ(0, stat(dir.file("old.prg").c_str(), &info));
        EXPECT_EQ(mode & 0666, info.st_mode & 07777);
        EXPECT_EQ(linkedlines(0x0801, {{0x0A, 0x00, 0x80, 0x00}}), readbytes(dir.file("old.prg")));
    }
}

// ---- Two runs on one archive at once.

constexpr int pairs = 20;
constexpr int sectionsperrun = 5;

// Five programs of a run, each of its own bytes.
std::string runlisting(char who)
{
    std::string listing;
    for (int i = 1; i <= sectionsperrun; ++i) {
        std::string name = std::string(1, who) + std::to_string(i);
        listing += section(name + ".prg", repeated(" PRINT\"" + name + "\"\n", 20 * i));
    }
    return listing;
}

TEST(Trust, TwoRunsAtOnceBothKeepAllTheirEntries)
{
    scratchdir listings;
    writetext(listings.file("a.txt"), runlisting('a'));
    writetext(listings.file("b.txt"), runlisting('b'));
    // Each program's data, from a run that writes program files.
    std::map<std::string, bytes> expected;
    for (const char* listing : {"a.txt", "b.txt"})
        ASSERT_EQ(0, run(listings.path, {opt("-o"), listing}, {}).status);
    for (char who : {'a', 'b'})
        for (int i = 1; i <= sectionsperrun; ++i) {
            std::string name = std::string(1, who) + std::to_string(i);
            bytes prg = readbytes(listings.file(name + ".prg"));
            ASSERT_GT(prg.size(), 2u);
            std::string entryname = name;
            for (char& ch : entryname) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            expected[entryname + std::string(16 - entryname.size(), ' ')] = bytes(prg.begin() + 2, prg.end());
        }

    for (int p = 0; p < pairs; ++p) {
        SCOPED_TRACE("pair " + std::to_string(p));
        // The listings lie beside the archive: an absolute path would read as
        // options in the OS/2 flavour.
        scratchdir dir;
        writetext(dir.file("a.txt"), runlisting('a'));
        writetext(dir.file("b.txt"), runlisting('b'));
        int gate[2];
        ASSERT_EQ(0, pipe(gate));
        pid_t first = start(dir.path, {opt("-o"), opt("-t"), "a.txt"}, {}, dir.file("a.out"), dir.file("a.err"), gate);
        pid_t second = start(dir.path, {opt("-o"), opt("-t"), "b.txt"}, {}, dir.file("b.out"), dir.file("b.err"), gate);
        close(gate[0]);
        close(gate[1]);  // both go
        EXPECT_EQ(0, finish(first));
        EXPECT_EQ(0, finish(second));

        bytes t64 = readbytes(dir.file(archivename));
        ASSERT_GE(t64.size(), 1024u);
        ASSERT_EQ(2u * sectionsperrun, getfield(t64.data() + t64used, 2));
        std::map<std::string, bytes> found;
        for (unsigned slot = 0; slot < 2 * sectionsperrun; ++slot) {
            const unsigned char* e = t64.data() + t64slot(slot);
            EXPECT_EQ(1, e[t64entrytype]);
            unsigned long offset = getfield(e + t64offset, 4);
            unsigned long length = (getfield(e + t64end, 2) - getfield(e + t64start, 2)) & 0xFFFF;
            ASSERT_LE(offset + length, t64.size());
            found[std::string(e + t64filename, e + t64filename + 16)] =
                bytes(t64.begin() + static_cast<long>(offset), t64.begin() + static_cast<long>(offset + length));
        }
        EXPECT_EQ(expected, found);
    }
}

}  // namespace
