/*
 * Gives the test suites their common ground: scratch directories, whole-file reads and writes,
 * calls of the converter inside the test process, and runs of the built program as a child
 * process. A full case goes through expectrun, which lays out files, starts the program by way of
 * runmorvane, and compares exit status, both output streams and the directory left behind. Output
 * is captured in files of a scratch directory that goes away with its object, so it is read back
 * before the helper returns. The umask and stderr belong to the whole process and are changed and
 * put back around a call, so such helpers must not overlap in threads.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rooms.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;

namespace fs = std::filesystem;

scratchdir::scratchdir()
{
    std::string pattern = (fs::temp_directory_path() / "morvane-XXXXXX").string();
    // mkdtemp writes the chosen letters over the X's in pattern itself, so pattern is the real
    // path afterwards.
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
}

scratchdir::~scratchdir()
{
    // With an error_code, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// One workspace serves the whole test process, made at the first call; callers share whatever
// state it holds.
morvane::workspace& testspace()
{
    static morvane::workspace space;
    return space;
}

// No length is passed on, so line must carry its own end. The result stops at the first zero byte
// in the buffer.
std::string plaintext(const bytes& line, int dialect, int strict)
{
    std::vector<char> text(linetextmax);
    detokenize(line.data(), text.data(), dialect, strict);
    return text.data();
}

// Hands the return value of detokenizeexact to result, which may be null when the caller has no
// use for it.
std::string exacttext(const bytes& line, int dialect, int strict, int* result)
{
    std::vector<char> text(linetextmax);
    int lost = detokenizeexact(line.data(), text.data(), dialect, strict);
    if (result) *result = lost;
    return text.data();
}

tokenizedline tokenizeline(const std::string& text, int dialect)
{
    unsigned char area[tokenizedmax];
    int length = 0;
    tokenizedline result;
    // The lambda captures nothing, so that it can serve as a plain function; the string to append
    // to travels as the context pointer. Several messages end up joined in the order they were
    // said.
    const messagesink messages = {[](void* context, const message& said) { *static_cast<std::string*>(context) += said.text; },
                                  &result.messages};
    tokenize(text.c_str(), area, &length, dialect, messages);
    result.line.assign(area, area + length);
    return result;
}

// A file that cannot be opened reads as empty, just like one of no bytes; a test that must tell
// them apart asks exists first.
bytes readbytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readtext(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writebytes(const std::string& path, const bytes& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void writetext(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool exists(const std::string& path) { return fs::exists(path); }

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string basename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The name goes to the shell unquoted, so it must be a plain command name.
bool installed(const char* tool)
{
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs cbmconvert inside an empty scratch directory, so whatever regular files are there
// afterwards are its output. Because of the cd, file must be an absolute path. A failed command is
// recorded as a test failure, and the files it did leave are still returned.
std::vector<bytes> cbmconverted(const char* flag, const std::string& file)
{
    scratchdir dir;
    std::string command = "cd " + shellquoted(dir.path) + " && cbmconvert -N " + flag + " " + shellquoted(file) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir.path))
        if (entry.is_regular_file()) names.push_back(entry.path().string());
    // Directory order is unspecified; sorting by name makes the result the same on each run.
    std::sort(names.begin(), names.end());
    std::vector<bytes> files;
    for (const std::string& name : names) files.push_back(readbytes(name));
    return files;
}

// Compares without regard to order but counts duplicates: each match is erased from the copy, so
// A, A against A, B fails at the second A. A file left over at the end also makes it false.
bool samefiles(const std::vector<bytes>& expected, std::vector<bytes> files)
{
    for (const bytes& file : expected) {
        auto at = std::find(files.begin(), files.end(), file);
        if (at == files.end()) return false;
        files.erase(at);
    }
    return files.empty();
}

std::string hex(const bytes& b)
{
    std::string text;
    // Room for two digits, the space and the ending zero.
    char digits[4];
    for (unsigned char c : b) {
        std::snprintf(digits, sizeof digits, "%02X ", c);
        text += digits;
    }
    // Drops the space after the last byte; an empty string has none, and pop_back on it would be
    // undefined.
    if (!text.empty()) text.pop_back();
    return text;
}

// Returns the peer's path, or "" with the reason in *skipped for the test to show. skipped must
// not be null; it is left alone when the peer is found.
std::string peerprogram(const char* peer, std::string* skipped)
{
    const std::string path = std::string(peer) == "petcat"     ? MORVANE_PETCAT
                             : std::string(peer) == "cbmbasic" ? MORVANE_CBMBASIC
                                                               : "";
    if (path.empty()) *skipped = std::string("no sources of ") + peer + " among the peers";
    else if (!fs::is_regular_file(path))
        *skipped = std::string(peer) + " is not built: the suite's test \"peers\" builds it where it can";
    else return path;
    return "";
}

// Single quotes keep every byte of an argument as it is, for the shell.
std::string shellquoted(const std::string& arg)
{
    std::string q = "'";
    for (char c : arg) {
        // A single quote cannot stand inside single quotes, so the string is closed, an escaped
        // quote added, and the string opened again: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Only the first character is replaced: where optionswitch is a slash, "-d" becomes "/d". letters
// must hold at least one character.
std::string opt(const char* letters)
{
    std::string option = letters;
    option[0] = optionswitch;
    return option;
}

namespace {

// Far more than any run of the suite takes, even through an emulator and
// under the sanitizers, and less than the test's own time limit in CI.
constexpr unsigned hangseconds = 240;

// The emulator's words, when the build is for another machine, then the program's.
std::vector<std::string> commandline(const std::vector<std::string>& args)
{
    std::vector<std::string> words;
    std::string runner = MORVANE_RUNNER;
    // Splits at spaces and drops empty words, so an empty runner adds nothing and two spaces in a
    // row do no harm. There is no quoting: a path with a space in it would come apart.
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

// Copies the file into the pipe, as cat does: a program that stops
// reading ends it by SIGPIPE.
[[noreturn]] void feed(const std::string& path, int pipe)
{
    int in = open(path.c_str(), O_RDONLY);
    char buffer[16384];
    ssize_t count;
    // A write to a pipe may take only part of the block, so the inner loop goes on from done until
    // the block is out.
    while (in >= 0 && (count = read(in, buffer, sizeof buffer)) > 0)
        for (ssize_t done = 0, put; done < count; done += put)
            if ((put = write(pipe, buffer + done, static_cast<std::size_t>(count - done))) <= 0) _exit(1);
    _exit(in >= 0 ? 0 : 127);
}

}  // namespace

// Forks the program, and a feeder for its input if there is any, and returns without waiting. The
// caller passes the result to finishmorvane, which collects both children. With a gate, a pipe of
// the caller's, the program holds back until the gate's write end is closed, so that several runs
// can be let go together.
started startmorvane(const std::string& dir, const std::vector<std::string>& args, const launch& how,
                     const int* gate)
{
    std::vector<std::string> words = commandline(args);
    // argv points into the strings of words, which must therefore stay alive and unchanged until
    // execvp.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    started run = {-1, -1};
    int input[2] = {-1, -1};
    if (!how.piped.empty()) {
        if (pipe(input) != 0) return run;
        run.feeder = fork();
        if (run.feeder == 0) {
            // If the feeder kept this read end, its writes would block on a full pipe after the
            // program had gone, instead of ending it by SIGPIPE.
            close(input[0]);
            feed(how.piped, input[1]);
        }
    }
    run.program = fork();
    if (run.program != 0) {
        // The parent lets go of both ends: its write end would keep the program from seeing the
        // end of its input, its read end would keep the feeder from SIGPIPE.
        if (input[0] >= 0) {
            close(input[0]);
            close(input[1]);
        }
        return run;
    }
    int in = how.piped.empty() ? open("/dev/null", O_RDONLY) : input[0];
    // The program's own copy of the write end would likewise keep its input from ever ending.
    if (!how.piped.empty()) close(input[1]);
    int errfd = open(how.err.empty() ? "/dev/null" : how.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // /dev/full accepts the open and fails each write with ENOSPC, which stands for a full disk.
    int outfd = how.output == streams::outputfull
                    ? open("/dev/full", O_WRONLY)
                    : open(how.out.empty() ? "/dev/null" : how.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // The files are opened before chdir, so relative capture paths count from the caller's
    // directory. _exit leaves without flushing the stdio buffers copied from the test process,
    // which would print their text twice.
    if (in < 0 || errfd < 0 || outfd < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(outfd, 1);
    dup2(errfd, 2);
    if (how.output == streams::outputclosed) close(1);
    if (how.output == streams::errorsclosed) close(2);
    if (how.sizelimit) {
        // Past the limit a write fails with EFBIG, as on a full disk: the
        // program ignores SIGXFSZ itself, which would end it unseen.
        std::signal(SIGXFSZ, SIG_DFL);
        // The limit is in bytes and holds for each file the program writes, the captured output
        // and errors among them.
        rlimit limit = {static_cast<rlim_t>(how.sizelimit), static_cast<rlim_t>(how.sizelimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (gate) {
        // While this copy of the write end is open, the read below could not come to an end.
        close(gate[1]);
        char c;
        // Bytes sent through the gate are dropped; only its closing, where read returns 0, lets
        // the run go on.
        while (read(gate[0], &c, 1) > 0) {
        }
        close(gate[0]);
    }
    // A pending alarm outlives exec, so SIGALRM ends a program that hangs. It is set after the
    // gate, so waiting there does not count.
    alarm(hangseconds);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Gives the exit status, -1 for a run ended by a signal, or -2 when the program could not be
// forked or waited for. A program that could not be executed shows as 127. The feeder may be
// waited for first, since it ends once its file is sent or the program has stopped reading.
int finishmorvane(const started& run)
{
    int raw;
    if (run.feeder > 0) waitpid(run.feeder, &raw, 0);
    if (run.program < 0 || waitpid(run.program, &raw, 0) != run.program) return -2;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;  // -1: a signal, the alarm among them
}

runresult runmorvane(const std::string& dir, const std::vector<std::string>& args, const std::string& piped,
                     streams output, long sizelimit)
{
    // Kept apart from dir, so the captured files do not turn up among those the run is checked
    // for.
    scratchdir capture;
    runresult result;
    result.status = finishmorvane(
        startmorvane(dir, args, {piped, capture.file("out"), capture.file("err"), output, sizelimit}));
    result.out = readtext(capture.file("out"));
    result.err = readtext(capture.file("err"));
    return result;
}

namespace {

// What a file of a case's directory is, as a text to compare: its kind,
// its mode where it counts, its bytes or its link's target.
struct filestate {
    filekind kind;
    std::string content;
    // Permission bits, or anymode where they are not to be compared.
    unsigned mode;
};

// Puts a state into one string, so that a mismatch in kind, mode or content shows in a single
// readable comparison. A link's mode is left out.
std::string described(const filestate& f)
{
    char mode[16] = "";
    if (f.mode != anymode) std::snprintf(mode, sizeof mode, " mode %04o", f.mode);
    switch (f.kind) {
    case filekind::regular:
        return std::string("file") + mode + ", " + std::to_string(f.content.size()) + " bytes: " + f.content;
    case filekind::link: return "link to " + f.content;
    case filekind::fifo: return std::string("fifo") + mode;
    case filekind::directory: return std::string("directory") + mode;
    case filekind::written: return std::string("file") + mode + " that the run wrote";
    // filesunder finds a hard link as a regular file, so a case expects it as one, with its bytes.
    case filekind::hardlink: break;
    }
    return "a hard link";
}

// Every entry under root as it is, links not followed.
std::map<std::string, filestate> filesunder(const std::string& root)
{
    std::map<std::string, filestate> all;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        struct stat info;
        if (lstat(entry.path().c_str(), &info) != 0) continue;
        // The mask keeps the permissions with setuid, setgid and sticky, and cuts off the file
        // type.
        filestate f = {filekind::regular, "", info.st_mode & 07777u};
        // Links are told apart by lstat, so a dangling one is listed too. Only what is no link,
        // fifo or directory gets read: opening a fifo without a writer would block.
        if (S_ISLNK(info.st_mode)) f = {filekind::link, fs::read_symlink(entry.path()).string(), anymode};
        else if (S_ISFIFO(info.st_mode)) f.kind = filekind::fifo;
        else if (S_ISDIR(info.st_mode)) f.kind = filekind::directory;
        else f.content = readtext(entry.path().string());
        all[fs::relative(entry.path(), root).string()] = f;
    }
    return all;
}

// Creates one entry of a case, along with the folders above it. A hard link's target must stand
// earlier in the case's list, while a symbolic link may point to nothing.
void makefile(const std::string& root, const runfile& file, unsigned umask)
{
    fs::path path = fs::path(root) / file.name;
    fs::create_directories(path.parent_path());
    unsigned mode = file.mode;
    switch (file.kind) {
    case filekind::link: fs::create_symlink(file.content, path); return;
    case filekind::hardlink: fs::create_hard_link(fs::path(root) / file.content, path); return;
    case filekind::fifo: ASSERT_EQ(0, mkfifo(path.c_str(), 0666 & ~umask)); break;
    case filekind::directory:
        fs::create_directories(path);
        if (mode == anymode) return;
        break;
    case filekind::regular:
    case filekind::written:
        writetext(path.string(), file.content);
        // A regular file with no mode asked for gets what the case's umask would leave, 0644 for
        // 022, whatever umask the test process has.
        if (mode == anymode) mode = 0666 & ~umask;
        break;
    }
    // chmod sets the mode exactly, whereas a mode given at creation is cut by the process's umask.
    if (mode != anymode) {
        ASSERT_EQ(0, chmod(path.c_str(), static_cast<mode_t>(mode)));
    }
}

// The folders that hold name, each a path in the case's directory.
void addfolders(std::map<std::string, filestate>& files, const std::string& name)
{
    // For a/b/c.txt this adds a/b and a. insert leaves an entry that is already there, so a folder
    // whose mode the case states keeps it.
    for (fs::path folder = fs::path(name).parent_path(); !folder.empty(); folder = folder.parent_path())
        files.insert({folder.string(), {filekind::directory, "", anymode}});
}

bool haslongoption(const std::vector<std::string>& args)
{
    return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--", 0) == 0; });
}

}  // namespace

void expectrun(const runcase& c)
{
    SCOPED_TRACE(c.what);
    // Long options go with the dash as switch; elsewhere a case using them is passed over without
    // a run, unless its arguments are to be taken as given.
    if (!c.setup.asgiven && optionswitch != '-' && haslongoption(c.args)) return;
    scratchdir root;
    for (const runfile& file : c.files) makefile(root.path, file, c.setup.umask);
    std::string in = *c.setup.in ? root.file(c.setup.in) : root.path;
    fs::create_directories(in);
    std::map<std::string, filestate> before = filesunder(root.path);

    std::vector<std::string> args = c.args;
    // Only a dash with one other character is turned into the local switch; a lone "-", which
    // names the piped input, and "--" stay as they are.
    if (!c.setup.asgiven)
        for (std::string& arg : args)
            if (arg.size() == 2 && arg[0] == '-' && arg[1] != '-') arg = opt(arg.c_str());
    scratchdir feed;
    if (!c.piped.empty()) writetext(feed.file("in"), c.piped);
    // Set only after the case's files are made, and inherited by the program; the old value comes
    // back before anything is compared.
    mode_t saved = umask(static_cast<mode_t>(c.setup.umask));
    runresult r = runmorvane(in, args, c.piped.empty() ? "" : feed.file("in"), c.setup.output, c.setup.sizelimit);
    umask(saved);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);

    std::map<std::string, filestate> expected;
    // With onlychanges the case lists just what the run changes, and a file that vanishes is
    // reported missing. Otherwise after must name everything left, untouched input files included.
    if (c.setup.onlychanges) expected = before;
    // The added "/." makes the parent of the path the folder itself, so the starting folder is
    // expected as well as those above it.
    if (*c.setup.in) addfolders(expected, std::string(c.setup.in) + "/.");
    for (const runfile& file : c.after) {
        expected[file.name] = {file.kind, file.content, file.mode};
        addfolders(expected, file.name);
    }
    std::map<std::string, filestate> found = filesunder(root.path);
    // What a case leaves open is taken from what is there.
    for (auto& [name, file] : found) {
        auto wanted = expected.find(name);
        if (wanted == expected.end()) continue;
        // Copying anymode over the found mode makes the two descriptions agree on it; the same is
        // done below for a file whose content is left open.
        if (wanted->second.mode == anymode) file.mode = anymode;
        if (wanted->second.kind == filekind::written && file.kind == filekind::regular) {
            file.kind = filekind::written;
            file.content.clear();
        }
    }
    // Two passes are needed: this one finds entries missing or different, the next one entries
    // that nobody expected.
    for (const auto& [name, file] : expected) {
        auto there = found.find(name);
        EXPECT_EQ(described(file), there == found.end() ? "missing" : described(there->second)) << name;
    }
    for (const auto& [name, file] : found)
        if (!expected.count(name)) ADD_FAILURE() << "not expected: " << name << ", " << described(file);
}

// Redirects the descriptor rather than the stream, so direct writes to it and child processes are
// caught as well. body has to return normally, because stderr is put back by the lines after it.
std::string capturestderr(const std::function<void()>& body)
{
    std::fflush(stderr);
    scratchdir capture;
    std::string path = capture.file("err");
    int saved = dup(fileno(stderr));
    std::FILE* sink = std::fopen(path.c_str(), "wb");
    dup2(fileno(sink), fileno(stderr));
    body();
    // Text still buffered must go out before the descriptor is switched back, or it would land on
    // the real stderr.
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::fclose(sink);
    return readtext(path);
}

// Lists one file inside the test process and returns both the listing and what went to stderr.
// listinput gets the bare name, so messages do not depend on where the file lies.
listed listfile(const std::string& path, bool archive, int exact, int convertall)
{
    listed result;
    scratchdir capture;
    std::string listingpath = capture.file("listing.txt");
    result.messages = capturestderr([&] {
        std::FILE* listing = std::fopen(listingpath.c_str(), "w");
        workingin here(path.substr(0, path.rfind('/') + 1));
        std::string name = basename(path);
        listinput(name.c_str(),
                  {.input = archive ? inputkind::archive : inputkind::programfile,
                   .convertall = convertall != 0,
                   .exact = exact != 0},
                  listing);
        // Closing flushes the listing, which is read back right after the capture.
        std::fclose(listing);
    });
    result.listing = readtext(listingpath);
    return result;
}

// Returns only the messages; the programs, or the archive if t64 is not 0, are left as files for
// the caller to look at.
std::string readlisting(const std::string& listingpath, int forced, int t64, const std::string& dir)
{
    return capturestderr([&] {
        workingin here(dir);
        beginrun(nullptr, 0);
        forgetnames();
        txt2bas(listingpath.c_str(), {.output = t64 ? outputkind::archive : outputkind::programfiles,
                                      .dialect = static_cast<basicdialect>(forced)});
    });
}

// Splits a listing into its sections, each with its start line and the lines up to the stop line,
// which is not kept. Text between sections is skipped. A section cut off before its stop line is
// still returned, so counting sections alone does not show that they are whole.
std::vector<sectionfound> sections(const std::string& listing)
{
    std::vector<sectionfound> found;
    bool inside = false;
    for (std::size_t at = 0; at < listing.size();) {
        std::size_t end = listing.find('\n', at);
        // The last line may lack its newline and then runs to the end of the text.
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(at, end - at);
        at = end + 1;
        if (!inside) {
            inside = line.rfind("start tok64 ", 0) == 0 || line.rfind("start tok128 ", 0) == 0;
            if (inside) found.push_back({line, {}});
        } else if (line.rfind("stop tok", 0) == 0) {
            inside = false;
        } else {
            // found is not empty here, since inside becomes true only together with a push_back.
            found.back().lines.push_back(line);
        }
    }
    return found;
}

std::string datafile(const std::string& name) { return std::string(MORVANE_TESTDATA) + "/" + name; }

// An empty string means that there is no corpus directory, and corpusfiles then returns an empty
// list.
std::string corpusdir()
{
    return fs::is_directory(MORVANE_CORPUS) ? std::string(MORVANE_CORPUS) : std::string();
}

std::vector<std::string> corpusfiles(const std::string& sub)
{
    std::vector<std::string> files;
    std::string root = corpusdir();
    if (root.empty() || !fs::is_directory(root + "/" + sub)) return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(root + "/" + sub))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    // Sorted, so that tests go through the corpus in the same order on each machine.
    std::sort(files.begin(), files.end());
    return files;
}
