/*
 * Runs the program as a traced child, either to kill or signal it at a chosen file-changing system
 * call or to read its peak memory as it exits. Both ways fork into the same child setup and wait
 * for the stop that a traced exec causes; from then on the parent resumes the child from stop to
 * stop. Elsewhere than Linux on x86-64 the functions are stubs, and untraceable gives the reason.
 */
#include "tracer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__) && defined(__x86_64__)
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#endif

#include "support.h"

namespace {

#if defined(__linux__) && defined(__x86_64__)
constexpr bool traceable = true;
#else
constexpr bool traceable = false;
#endif

#if defined(__linux__) && defined(__x86_64__)
// Kept apart from the 127 of a failed setup or exec, so that the parent can tell when tracing
// itself was refused.
constexpr int untracedexit = 126;

// The child's side: its files, then traced, then the program.
[[noreturn]] void tracedchild(const std::string& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> words = {MORVANE_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into words, which must not grow or go away before the exec.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string out = dir + "/../run.out";
    std::string err = dir + "/../run.err";
    // The files are opened before chdir, so a relative dir still resolves from the old working
    // directory. They lie beside dir, which keeps them out of the run's own directory.
    int in = open("/dev/null", O_RDONLY);
    int outfd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int errfd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // _exit skips the exit handlers and stdio buffers that the fork copied from the test process.
    if (in < 0 || outfd < 0 || errfd < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(outfd, 1);
    dup2(errfd, 2);
    // What the test process ignores is no concern of the run's.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) std::signal(signal, SIG_DFL);
    // From here a successful exec stops the child with SIGTRAP, which the parent's first waitpid
    // collects.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(untracedexit);
    // A pending alarm survives the exec, so it also limits a program that hangs.
    alarm(60);
    execv(argv[0], argv.data());
    _exit(127);
}
#endif

}  // namespace

std::string untraceable()
{
    if (!traceable) return "the tracer knows Linux on x86-64 only";
    if (sanitizedbuild) return "the sanitizers make system calls and take memory of their own";
    if (std::string(MORVANE_RUNNER).size() > 0) return "the emulator makes system calls and takes memory of its own";
    return "";
}

#if defined(__linux__) && defined(__x86_64__)

namespace {

// Goes by the call number, and for opens by the flags; neither the path nor the descriptor is
// looked at, so writes to standard output count too.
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
    // openat has a directory descriptor in front, which moves its flags from the second argument
    // to the third.
    case SYS_open: flags = static_cast<long>(regs.rsi); break;
    case SYS_openat: flags = static_cast<long>(regs.rdx); break;
    default: return false;
    }
    // O_TMPFILE includes the bit of O_DIRECTORY, so the whole value is compared; otherwise opening
    // a directory would count.
    return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

}  // namespace

// Calls are counted from 1, so a stopat of 0 lets the program run to its end and yields the total.
traced tracedrun(const std::string& dir, const std::vector<std::string>& args, int stopat, int signal,
                 const std::function<void(int call)>& stopped)
{
    traced t;
    pid_t pid = fork();
    if (pid == 0) tracedchild(dir, args);
    int status;
    waitpid(pid, &status, 0);
    // No stop means that the child ended before its exec succeeded.
    if (!WIFSTOPPED(status)) {
        t.untraced = WIFEXITED(status) && WEXITSTATUS(status) == untracedexit;
        t.status = status;
        return t;
    }
    // TRACESYSGOOD adds 0x80 to the signal of a system call stop, which tells it from a real
    // SIGTRAP; EXITKILL ends the child if the tracer dies.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    // System calls stop in pairs, at entry and at exit, and only this flag tells which. Signal
    // stops must leave it alone.
    bool entering = true;
    int deliver = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
        deliver = 0;
        if (waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A stop holds the signal back; unless it is handed over at the next resume, the
            // program never gets it.
            deliver = WSTOPSIG(status);
            continue;
        }
        bool entry = entering;
        entering = !entering;
        if (!entry) continue;
        user_regs_struct regs;
        ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
        if (!writetype(regs)) continue;
        ++t.calls;
        // The child is held at the entry, so the callback sees the files as they were before this
        // call.
        if (stopped && t.calls <= stopat) stopped(t.calls);
        if (t.calls != stopat) continue;
        t.stoppedat = static_cast<long>(regs.orig_rax);
        if (signal == SIGKILL) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        // The call is put off, as the kernel puts off a call that a signal
        // interrupts: no call is made now, the instruction is made again
        // once the signal is delivered, and the handler runs before it.
        regs.orig_rax = static_cast<unsigned long long>(-1);
        ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
        // Resumes to the exit stop of the skipped call, where the registers can be set for the
        // repeat.
        ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
        waitpid(pid, &status, 0);
        user_regs_struct after;
        ptrace(PTRACE_GETREGS, pid, nullptr, &after);
        // The result has overwritten the call number in rax, and the repeated instruction needs it
        // there again.
        after.rax = static_cast<unsigned long long>(t.stoppedat);
        after.rip -= 2;  // the syscall instruction
        ptrace(PTRACE_SETREGS, pid, nullptr, &after);
        // Sent while the child is still stopped, so that the signal is pending once the detach
        // lets it go on.
        kill(pid, signal);
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        waitpid(pid, &status, 0);
        break;
    }
    t.status = status;
    return t;
}

bool isrename(long call) { return call == SYS_rename || call == SYS_renameat || call == SYS_renameat2; }

// Gives -1 when the program never started or no peak was read; status receives the last wait
// status.
long peakkilobytes(const std::string& dir, const std::vector<std::string>& args, int* status)
{
    pid_t pid = fork();
    if (pid == 0) tracedchild(dir, args);
    waitpid(pid, status, 0);
    if (!WIFSTOPPED(*status)) return -1;
    // TRACEEXIT adds a stop during the exit, before the memory is released.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    long peak = -1;
    for (int deliver = 0;;) {
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
        deliver = 0;
        if (waitpid(pid, status, 0) != pid || WIFEXITED(*status) || WIFSIGNALED(*status)) break;
        // An event stop carries its event number above the SIGTRAP; other stops are signals to
        // pass on.
        if (*status >> 8 != (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
            deliver = WSTOPSIG(*status);
            continue;
        }
        // At its exit the program's memory is still its own: the high-water
        // mark of it, which a count taken by the parent would mix with the
        // memory of the process that forked it.
        std::FILE* info = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
        char line[256];
        while (info && std::fgets(line, sizeof line, info))
            if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::atol(line + 6);
        if (info) std::fclose(info);
    }
    return peak;
}

#else

traced tracedrun(const std::string&, const std::vector<std::string>&, int, int, const std::function<void(int)>&)
{
    return {};
}
bool isrename(long) { return false; }
// The status is left unwritten here.
long peakkilobytes(const std::string&, const std::vector<std::string>&, int*) { return -1; }

#endif
