// Runs killed at every instant that counts: the program is traced, and for
// each of its calls that changes a file (write, pwrite, rename, link,
// unlink, ftruncate, an open that creates, and the like) it runs once
// more, stopped just before that call, once by SIGKILL and once by SIGTERM.
// Whatever was there before is there as it was; an image has no block of a
// file free and none in two files (the tests' own reader, and cbmconvert);
// the same run again succeeds. After SIGTERM (and SIGINT, SIGHUP, SIGPIPE
// for some runs), which the program catches, no
// temporary file is left, the listing is cut back, and the archive and the
// image are as their last complete program left them. The host build only:
// the tracer knows the system calls of Linux on x86-64, and the emulator
// and the sanitizers make calls of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__linux__) && defined(__x86_64__)
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#endif

#include "morvane/morvane.h"
#include "platform.h"

using namespace morvane;
#include "diskaudit.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

#if defined(__linux__) && defined(__x86_64__)
constexpr bool traceable = true;
#else
constexpr bool traceable = false;
#endif

// Why the tracer cannot run here, or "" when it can.
std::string untraceable()
{
    if (!traceable) return "the tracer knows Linux on x86-64 only";
    if (sanitized) return "the sanitizers make system calls of their own";
    if (std::string(MORVANE_RUNNER).size() > 0) return "the emulator makes system calls of its own";
    return "";
}

struct traced {
    int calls = 0;       // write-type calls made, the stopped one among them
    int status = 0;      // as waitpid gives it
    long stoppedat = -1; // the system call the run was stopped before
    bool untraced = false;  // the system did not let the run be traced
};

constexpr int untracedexit = 126;

#if defined(__linux__) && defined(__x86_64__)

bool writetype(const user_regs_struct& regs)
{
    long flags = -1;
    switch (static_cast<long>(regs.orig_rax)) {
    case SYS_write: case SYS_pwrite64: case SYS_writev: case SYS_pwritev: case SYS_pwritev2:
    case SYS_rename: case SYS_renameat: case SYS_renameat2: case SYS_link: case SYS_linkat:
    case SYS_unlink: case SYS_unlinkat: case SYS_ftruncate: case SYS_truncate: case SYS_fallocate:
    case SYS_chmod: case SYS_fchmod: case SYS_fchmodat: case SYS_symlink: case SYS_symlinkat:
    case SYS_mkdir: case SYS_mkdirat: case SYS_creat: case SYS_sendfile: case SYS_copy_file_range:
        return true;
    case SYS_open: flags = static_cast<long>(regs.rsi); break;
    case SYS_openat: flags = static_cast<long>(regs.rdx); break;
    default: return false;
    }
    return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// Runs the program in dir, its output into out and err. Stopped by signal
// just before its write-type call number stopat (from 1); with stopat 0 it
// runs to its end and its calls are counted.
traced tracedrun(const std::string& dir, const std::vector<std::string>& args, int stopat, int signal)
{
    std::vector<std::string> words = {MORVANE_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string out = dir + "/../run.out";
    std::string err = dir + "/../run.err";
    traced t;
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int outfd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int errfd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || outfd < 0 || errfd < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(outfd, 1);
        dup2(errfd, 2);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(untracedexit);
        alarm(60);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status;
    waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status)) {
        t.untraced = WIFEXITED(status) && WEXITSTATUS(status) == untracedexit;
        t.status = status;
        return t;
    }
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    bool entering = true;
    int deliver = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
        deliver = 0;
        if (waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);
            continue;
        }
        bool entry = entering;
        entering = !entering;
        if (!entry) continue;
        user_regs_struct regs;
        ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
        if (!writetype(regs) || ++t.calls != stopat) continue;
        t.stoppedat = static_cast<long>(regs.orig_rax);
        if (signal == SIGKILL) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        // The call is put off, as the kernel puts off a call that a signal
        // interrupts: made no call now, the instruction made again once the
        // signal is delivered, and the handler runs before it.
        regs.orig_rax = static_cast<unsigned long long>(-1);
        ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
        ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
        waitpid(pid, &status, 0);
        user_regs_struct after;
        ptrace(PTRACE_GETREGS, pid, nullptr, &after);
        after.rax = static_cast<unsigned long long>(t.stoppedat);
        after.rip -= 2;  // the syscall instruction
        ptrace(PTRACE_SETREGS, pid, nullptr, &after);
        kill(pid, signal);
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        waitpid(pid, &status, 0);
        break;
    }
    t.status = status;
    return t;
}

bool isrename(long call) { return call == SYS_rename || call == SYS_renameat || call == SYS_renameat2; }

#else

traced tracedrun(const std::string&, const std::vector<std::string>&, int, int) { return {}; }
bool isrename(long) { return false; }

#endif

// The files a run leaves of its own: temporary files.
std::vector<std::string> litter(const std::string& dir)
{
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.rfind(".morvane-", 0) == 0) found.push_back(name);
    }
    return found;
}

std::map<std::string, bytes> snapshot(const std::string& dir)
{
    std::map<std::string, bytes> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().filename().string()] = readbytes(e.path().string());
    return files;
}

void restore(const std::string& dir, const std::map<std::string, bytes>& files)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [name, content] : files) writebytes(dir + "/" + name, content);
}

// A scenario: the files of the directory before the run, its command line,
// and what must hold after a kill and after the run made again.
struct scenario {
    std::map<std::string, bytes> before;
    std::vector<std::string> args;
    // dir after the killed run: signal is SIGKILL, or one the program catches.
    std::function<void(const std::string& dir, int signal)> killed;
    // dir after the same run made again.
    std::function<void(const std::string& dir)> again;
    // Each run is stopped by each of these in turn; all but SIGKILL are caught.
    std::vector<int> signals = {SIGKILL, SIGTERM};
};

std::string signalname(int signal)
{
    switch (signal) {
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    default: return std::to_string(signal);
    }
}

void killeverywhere(const scenario& s)
{
    scratchdir root;
    std::string dir = root.file("work");
    restore(dir, s.before);
    traced whole = tracedrun(dir, s.args, 0, 0);
    if (whole.untraced) GTEST_SKIP() << "the system does not let a run be traced";
    ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << readtext(root.file("run.err"));
    ASSERT_GT(whole.calls, 0);
    for (int n = 1; n <= whole.calls; ++n) {
        for (int signal : s.signals) {
            SCOPED_TRACE("stopped before write-type call " + std::to_string(n) + " of " + std::to_string(whole.calls)
                         + " by " + signalname(signal));
            restore(dir, s.before);
            traced t = tracedrun(dir, s.args, n, signal);
            ASSERT_EQ(n, t.calls);
            ASSERT_TRUE(WIFSIGNALED(t.status)) << readtext(root.file("run.err"));
            EXPECT_EQ(signal, WTERMSIG(t.status));
            std::vector<std::string> left = litter(dir);
            // With unnamed files, only a file renamed over the one it
            // replaces has a temporary name, from its link to the rename.
            if (signal != SIGKILL || (unnamedfiles && !isrename(t.stoppedat))) {
                EXPECT_TRUE(left.empty()) << left.front();
            }
            for (const std::string& name : left) fs::remove(dir + "/" + name);
            s.killed(dir, signal);
            runresult r = runmorvane(dir, s.args);
            EXPECT_EQ(0, r.status) << r.err;
            s.again(dir);
        }
    }
}

std::string section(const std::string& name, const std::string& lines)
{
    return "start tok64 " + name + "\n" + lines + "stop tok64\n";
}

// A few lines, several sectors of a disk long, of the program's own text.
std::string lines(const std::string& text, int count)
{
    std::string all;
    for (int i = 1; i <= count; ++i) all += std::to_string(i) + " PRINT\"" + text + std::string(static_cast<std::size_t>(30 + i % 20), '*') + "\"\n";
    return all;
}

// The files that output mode writes from listing, made in a directory of
// their own: name to bytes.
std::map<std::string, bytes> written(const std::string& listing, const std::vector<std::string>& args,
                                     const std::map<std::string, bytes>& before = {})
{
    scratchdir dir;
    restore(dir.path, before);
    writetext(dir.file("l.txt"), listing);
    std::vector<std::string> all = args;
    all.push_back("l.txt");
    runresult r = runmorvane(dir.path, all);
    EXPECT_EQ(0, r.status) << r.err;
    std::map<std::string, bytes> files = snapshot(dir.path);
    files.erase("l.txt");
    return files;
}

bool oneof(const bytes& found, const std::vector<bytes>& allowed)
{
    return std::find(allowed.begin(), allowed.end(), found) != allowed.end();
}

TEST(Kill, ReplacingProgramFiles)
{
    std::string why = untraceable();
    if (!why.empty()) GTEST_SKIP() << why;
    const char* names[] = {"one.prg", "two.prg", "three.prg"};
    std::string listing;
    for (const char* name : names) listing += section(name, lines(name, 12));
    std::map<std::string, bytes> fresh = written(listing, {opt("-o"), opt("-2")});
    scenario s;
    for (const char* name : names) s.before[name] = basicprogram(0x0801, {{10, {0x80}}});
    s.before["l.txt"] = bytes(listing.begin(), listing.end());
    s.args = {opt("-o"), opt("-2"), "l.txt"};
    s.killed = [&](const std::string& dir, int) {
        for (const char* name : names)
            EXPECT_TRUE(oneof(readbytes(dir + "/" + name), {s.before[name], fresh[name]})) << name;
    };
    s.again = [&](const std::string& dir) {
        for (const char* name : names) EXPECT_EQ(fresh[name], readbytes(dir + "/" + name)) << name;
    };
    killeverywhere(s);
}

TEST(Kill, AppendingToAnArchive)
{
    std::string why = untraceable();
    if (!why.empty()) GTEST_SKIP() << why;
    std::string old = section("old1.prg", lines("OLD1", 5)) + section("old2.prg", lines("OLD2", 9));
    // The first new program goes out in several writes (its blocks are
    // 16 KB), so that a kill can fall between them.
    std::string first = section("new1.prg", lines("NEW1", 400));
    std::string listing = first + section("new2.prg", lines("NEW2", 11));
    std::vector<std::string> t64 = {opt("-o"), opt("-t"), opt("-2")};
    bytes holding = written(old, t64)[archivename];
    std::vector<bytes> complete = {holding, written(first, t64, {{archivename, holding}})[archivename],
                                   written(listing, t64, {{archivename, holding}})[archivename]};
    std::vector<bytes> oldfiles;
    if (installed("cbmconvert")) {
        scratchdir dir;
        writebytes(dir.file("old.t64"), holding);
        oldfiles = cbmconverted("-t", dir.file("old.t64"));
    }
    scenario s;
    s.before = {{archivename, holding}, {"l.txt", bytes(listing.begin(), listing.end())}};
    s.args = t64;
    s.args.push_back("l.txt");
    s.killed = [&](const std::string& dir, int signal) {
        bytes now = readbytes(dir + "/" + archivename);
        if (signal != SIGKILL) {
            EXPECT_TRUE(oneof(now, complete));
        }
        // The header but its used count, the old entries and their data.
        ASSERT_GE(now.size(), holding.size());
        EXPECT_TRUE(std::equal(holding.begin(), holding.begin() + t64used, now.begin()));
        EXPECT_TRUE(std::equal(holding.begin() + t64used + 2, holding.begin() + t64slot(2), now.begin() + t64used + 2));
        EXPECT_TRUE(std::equal(holding.begin() + t64slot(30), holding.end(), now.begin() + t64slot(30)));
    };
    s.again = [&](const std::string& dir) {
        bytes now = readbytes(dir + "/" + archivename);
        ASSERT_GE(now.size(), holding.size());
        EXPECT_TRUE(std::equal(holding.begin() + t64slot(0), holding.begin() + t64slot(2), now.begin() + t64slot(0)));
        EXPECT_GE(getfield(now.data() + t64used, 2), 4u);
        if (!oldfiles.empty()) {
            std::vector<bytes> files = cbmconverted("-t", dir + "/" + archivename);
            for (const bytes& file : oldfiles) EXPECT_TRUE(oneof(file, files));
        }
    };
    killeverywhere(s);
}

// Into an image that holds files, or a new one: the image is sound after
// any kill, and after SIGTERM its BAM, directory and files are those of an
// image the run left after its last complete program.
void killimage(const char* image, bool holding)
{
    std::string why = untraceable();
    if (!why.empty()) GTEST_SKIP() << why;
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    std::string old = section("old1.prg", lines("OLD1", 8)) + section("old2.prg", lines("OLD2", 20));
    std::string first = section("new1.prg", lines("NEW1", 9));
    std::string listing = first + section("new2.prg", lines("NEW2", 14));
    std::vector<std::string> args = {"-o", "-2", std::string("--disk=") + image};
    std::map<std::string, bytes> before;
    if (holding) before[image] = written(old, args)[image];
    std::map<std::string, std::map<std::string, bytes>> files;
    std::vector<bytes> complete;
    if (holding) complete.push_back(diskbookkeeping(before[image]));
    for (const std::string* l : {&first, &listing}) complete.push_back(diskbookkeeping(written(*l, args, before)[image]));
    std::map<std::string, bytes> all = diskfiles(written(listing, args, before)[image]);
    std::map<std::string, bytes> oldfiles = holding ? diskfiles(before[image]) : std::map<std::string, bytes>();
    std::vector<bytes> extracted;
    bool cbm = installed("cbmconvert") && holding;
    if (cbm) {
        scratchdir dir;
        writebytes(dir.file(image), before[image]);
        extracted = cbmconverted("-d", dir.file(image));
    }
    scenario s;
    s.before = before;
    s.before["l.txt"] = bytes(listing.begin(), listing.end());
    s.args = args;
    s.args.push_back("l.txt");
    auto sound = [&](const std::string& dir) {
        bytes now = readbytes(dir + "/" + image);
        EXPECT_EQ("", auditdisk(now));
        std::map<std::string, bytes> found = diskfiles(now);
        for (const auto& [name, content] : oldfiles) EXPECT_EQ(content, found[name]) << name;
        for (const auto& [name, content] : found) EXPECT_EQ(all[name], content) << name;
        if (cbm) {
            std::vector<bytes> files = cbmconverted("-d", dir + "/" + image);
            for (const bytes& file : extracted) EXPECT_TRUE(oneof(file, files));
        }
    };
    // A new image goes again on every signal that ends the run.
    if (!holding) s.signals = {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGPIPE};
    s.killed = [&](const std::string& dir, int signal) {
        if (!exists(dir + "/" + image)) {
            // Only a new image goes, and only while it has no file.
            EXPECT_FALSE(holding);
            return;
        }
        sound(dir);
        if (signal != SIGKILL) {
            EXPECT_TRUE(oneof(diskbookkeeping(readbytes(dir + "/" + image)), complete));
        }
    };
    s.again = [&](const std::string& dir) {
        sound(dir);
        EXPECT_EQ(all, diskfiles(readbytes(dir + "/" + image)));
    };
    killeverywhere(s);
}

TEST(Kill, WritingIntoAD64) { killimage("x.d64", true); }
TEST(Kill, WritingIntoAD71) { killimage("x.d71", true); }
TEST(Kill, WritingIntoAD81) { killimage("x.d81", true); }
TEST(Kill, CreatingAnImage) { killimage("x.d64", false); }

TEST(Kill, AppendingToAListing)
{
    std::string why = untraceable();
    if (!why.empty()) GTEST_SKIP() << why;
    std::string kept = "kept\n";
    scenario s;
    // The first program's listing goes out in several writes.
    std::vector<std::pair<int, bytes>> many;
    for (int i = 1; i <= 200; ++i) many.push_back({i, bytes(60, 0xA6)});
    s.before = {{"a.prg", basicprogram(0x0801, many)},
                {"b.prg", basicprogram(0x0801, {{10, {0x80}}})},
                {"out.txt", bytes(kept.begin(), kept.end())}};
    s.args = {opt("-i"), opt("-d"), "out.txt", "a.prg", "b.prg"};
    s.signals = {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGPIPE};
    std::vector<bytes> complete;
    for (const std::vector<std::string>& inputs : std::vector<std::vector<std::string>>{{}, {"a.prg"}, {"a.prg", "b.prg"}}) {
        scratchdir dir;
        restore(dir.path, s.before);
        if (!inputs.empty()) {
            std::vector<std::string> args = {opt("-i"), opt("-d"), "out.txt"};
            args.insert(args.end(), inputs.begin(), inputs.end());
            ASSERT_EQ(0, runmorvane(dir.path, args).status);
        }
        complete.push_back(readbytes(dir.file("out.txt")));
    }
    s.killed = [&](const std::string& dir, int signal) {
        bytes now = readbytes(dir + "/out.txt");
        if (signal != SIGKILL) {
            EXPECT_TRUE(oneof(now, complete)) << std::string(now.begin(), now.end());
        }
        ASSERT_GE(now.size(), kept.size());
        EXPECT_EQ(kept, std::string(now.begin(), now.begin() + static_cast<long>(kept.size())));
        // Reruns append: the listing starts afresh.
        writetext(dir + "/out.txt", kept);
    };
    s.again = [&](const std::string& dir) { EXPECT_EQ(complete.back(), readbytes(dir + "/out.txt")); };
    killeverywhere(s);
}

}  // namespace
