// The built program run under the tests' own tracer, Linux on x86-64 only:
// stopped just before a call that changes a file, or its peak memory taken
// as it exits.
#ifndef MORVANE_TEST_TRACER_H
#define MORVANE_TEST_TRACER_H

#include <functional>
#include <string>
#include <vector>

// Why the tracer cannot run here ("" when it can): another system, or a
// build whose runs go through the emulator or the sanitizers, which make
// system calls and take memory of their own.
std::string untraceable();

struct traced {
    int calls = 0;          // write-type calls made, the stopped one among them
    int status = 0;         // as waitpid gives it
    long stoppedat = -1;    // the system call the run was stopped before
    bool untraced = false;  // the system did not let the run be traced
};
// Runs the program in dir, its output into run.out and run.err beside dir.
// Stopped by signal just before its write-type call number stopat (from
// 1): write, pwrite, rename, link, unlink, ftruncate, an open that creates,
// and the like. With stopat 0 it runs to its end and its calls are counted.
// A signal other than SIGKILL is delivered as the system delivers one that
// interrupts a call: the call is made again once the handler returns.
// stopped, when given, is called with the number of each write-type call
// while the run waits before it, up to the one it is stopped at.
traced tracedrun(const std::string& dir, const std::vector<std::string>& args, int stopat, int signal,
                 const std::function<void(int call)>& stopped = {});
// Whether the system call number is a rename.
bool isrename(long call);

// The peak resident memory of a run of the program in dir, in kilobytes, as
// the system counts it for the program alone; -1 when it cannot be traced.
// Its exit status into status.
long peakkilobytes(const std::string& dir, const std::vector<std::string>& args, int* status);

#endif
