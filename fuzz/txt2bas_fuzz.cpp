// Any text behind the first bytes as a listing file, converted by output
// mode (the program's own files, not memory) into program files or into a
// fresh "morvane.t64", in a forced dialect or none, with --auto or without,
// with --quiet or without, in a notation, with other tools' names or
// without, its lines numbered or renumbered, as those bytes choose. The run works in a scratch directory;
// a file opened for writing, renamed, linked or removed anywhere else stops
// it, so a section name can never reach outside the directory it is
// converted in.
//
// Fatal conditions end the process by design. The only one that a listing
// can bring about with a fresh archive is a full one, so the archive is
// written only from listings with too few sections to fill it.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>

#include "fuzzsupport.h"
#include "modes.h"
#include "petcatreader.h"
#include "safefile.h"

using namespace morvane;

namespace {

// Where the converted files may go; the listing lies beside it.
const std::string& outdir()
{
    static const std::string dir = scratch() + "/out";
    return dir;
}

bool writes(const char* mode)
{
    return std::strpbrk(mode, "wa+") != nullptr;
}

// Whether a file at path, relative to the current directory, lies in outdir.
// A directory that does not exist cannot take a file, so it passes.
bool inside(const char* path)
{
    std::string name = path;
    std::size_t slash = name.rfind('/');
    std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    char resolved[PATH_MAX];
    if (!realpath(dir.c_str(), resolved)) return true;
    std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
    if (base == "..") return false;
    std::string root = outdir();
    return resolved == root || std::string(resolved).starts_with(root + "/");
}

// Set while output mode runs: libFuzzer writes its own files elsewhere.
bool guarding = false;

void check(const char* path, const char* what)
{
    if (guarding && path && !inside(path)) {
        std::fprintf(stderr, "==fuzz== write outside the scratch directory: %s (%s)\n", path, what);
        std::abort();
    }
}

void guard(const char* path, const char* mode)
{
    if (mode && writes(mode)) check(path, mode);
}

// The same for a name relative to a directory descriptor, which the system
// itself names in /proc.
void guardat(int directory, const char* path, const char* what)
{
    if (!guarding || !path) return;
    std::string full = path;
    if (directory != AT_FDCWD && path[0] != '/') full = "/proc/self/fd/" + std::to_string(directory) + "/" + full;
    check(full.c_str(), what);
}

bool writeflags(int flags)
{
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

// A fresh archive takes this many programs; one more ends the run.
constexpr std::size_t archiveslots = 30;

// Entered with the first input, not at start: a libFuzzer process that runs
// no input (the parent of -jobs) keeps its directory and its logs there.
void enteroutdir()
{
    std::string dir = outdir();
    std::string command = "mkdir -p '" + dir + "'";
    if (std::system(command.c_str()) != 0 || chdir(dir.c_str()) != 0) {
        std::perror(dir.c_str());
        std::abort();
    }
}

}  // namespace

// Every file output mode opens passes here first.
extern "C" std::FILE* fopen(const char* path, const char* mode)
{
    using openfn = std::FILE* (*)(const char*, const char*);
    static openfn real = reinterpret_cast<openfn>(dlsym(RTLD_NEXT, "fopen"));
    guard(path, mode);
    return real(path, mode);
}

extern "C" std::FILE* fopen64(const char* path, const char* mode)
{
    using openfn = std::FILE* (*)(const char*, const char*);
    static openfn real = reinterpret_cast<openfn>(dlsym(RTLD_NEXT, "fopen64"));
    guard(path, mode);
    return real(path, mode);
}

extern "C" std::FILE* freopen(const char* path, const char* mode, std::FILE* stream)
{
    using reopenfn = std::FILE* (*)(const char*, const char*, std::FILE*);
    static reopenfn real = reinterpret_cast<reopenfn>(dlsym(RTLD_NEXT, "freopen"));
    guard(path, mode);
    return real(path, mode, stream);
}

// The descriptor-level calls that can make or replace a file.
using openfn = int (*)(const char*, int, ...);
using openatfn = int (*)(int, const char*, int, ...);

// A mode comes with a file to create, named or unnamed.
mode_t modeargument(int flags, std::va_list args)
{
    bool creates = (flags & O_CREAT) != 0;
#ifdef O_TMPFILE
    creates = creates || (flags & O_TMPFILE) == O_TMPFILE;
#endif
    return creates ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

extern "C" int open(const char* path, int flags, ...)
{
    static openfn real = reinterpret_cast<openfn>(dlsym(RTLD_NEXT, "open"));
    std::va_list args;
    va_start(args, flags);
    mode_t mode = modeargument(flags, args);
    va_end(args);
    if (writeflags(flags)) guardat(AT_FDCWD, path, "open");
    return real(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    static openfn real = reinterpret_cast<openfn>(dlsym(RTLD_NEXT, "open64"));
    std::va_list args;
    va_start(args, flags);
    mode_t mode = modeargument(flags, args);
    va_end(args);
    if (writeflags(flags)) guardat(AT_FDCWD, path, "open");
    return real(path, flags, mode);
}

extern "C" int openat(int directory, const char* path, int flags, ...)
{
    static openatfn real = reinterpret_cast<openatfn>(dlsym(RTLD_NEXT, "openat"));
    std::va_list args;
    va_start(args, flags);
    mode_t mode = modeargument(flags, args);
    va_end(args);
    if (writeflags(flags)) guardat(directory, path, "openat");
    return real(directory, path, flags, mode);
}

extern "C" int openat64(int directory, const char* path, int flags, ...)
{
    static openatfn real = reinterpret_cast<openatfn>(dlsym(RTLD_NEXT, "openat64"));
    std::va_list args;
    va_start(args, flags);
    mode_t mode = modeargument(flags, args);
    va_end(args);
    if (writeflags(flags)) guardat(directory, path, "openat");
    return real(directory, path, flags, mode);
}

extern "C" int rename(const char* from, const char* to)
{
    using renamefn = int (*)(const char*, const char*);
    static renamefn real = reinterpret_cast<renamefn>(dlsym(RTLD_NEXT, "rename"));
    guardat(AT_FDCWD, to, "rename");
    return real(from, to);
}

extern "C" int renameat(int fromdirectory, const char* from, int todirectory, const char* to)
{
    using renameatfn = int (*)(int, const char*, int, const char*);
    static renameatfn real = reinterpret_cast<renameatfn>(dlsym(RTLD_NEXT, "renameat"));
    guardat(todirectory, to, "renameat");
    return real(fromdirectory, from, todirectory, to);
}

extern "C" int link(const char* from, const char* to)
{
    using linkfn = int (*)(const char*, const char*);
    static linkfn real = reinterpret_cast<linkfn>(dlsym(RTLD_NEXT, "link"));
    guardat(AT_FDCWD, to, "link");
    return real(from, to);
}

extern "C" int linkat(int fromdirectory, const char* from, int todirectory, const char* to, int flags)
{
    using linkatfn = int (*)(int, const char*, int, const char*, int);
    static linkatfn real = reinterpret_cast<linkatfn>(dlsym(RTLD_NEXT, "linkat"));
    guardat(todirectory, to, "linkat");
    return real(fromdirectory, from, todirectory, to, flags);
}

extern "C" int unlinkat(int directory, const char* path, int flags)
{
    using unlinkatfn = int (*)(int, const char*, int);
    static unlinkatfn real = reinterpret_cast<unlinkatfn>(dlsym(RTLD_NEXT, "unlinkat"));
    guardat(directory, path, "unlinkat");
    return real(directory, path, flags);
}

// At most how many sections the listing holds: a petcat program begins at
// each header line (";" first) and at the start, any other at a start line.
std::size_t sectionsatmost(const std::uint8_t* data, std::size_t size, const notation& how)
{
    if (how.kind != petcatnotation) return startlines(data, size);
    return 1 + static_cast<std::size_t>(std::count(data, data + size, ';'));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool entered = false;
    if (!entered) {
        enteroutdir();
        beginrun(nullptr, 0);
        entered = true;
    }
    const choices picks = choose(data, size, txt2basways);
    const bool archive = picks.picked[2] != 0;
    const bool quiet = picks.picked[3] != 0;
    const notation how = notationof(&picks.picked[4]);
    if (archive && sectionsatmost(picks.data, picks.size, how) > archiveslots) return 0;
    // The command line refuses a dialect that the notation has not, before any file.
    const int forced = static_cast<int>(picks.picked[0]);
    if (how.kind == petcatnotation && forced && !petcatlists(forced)) return 0;
    static const std::string path = scratch() + "/listing.txt";
    writefile(path, picks.data, picks.size);

    guarding = true;
    forgetnames();
    const linenumbering lines = numberingof(&picks.picked[7]);
    txt2bas(path.c_str(), {.output = archive ? outputkind::archive : outputkind::programfiles,
                           .dialect = static_cast<basicdialect>(forced),
                           .autodialect = picks.picked[1] != 0,
                           .notation = static_cast<listingnotation>(how.kind),
                           .charset = static_cast<characterset>(how.charset),
                           .names = how.othernames ? bracenames::other : bracenames::own,
                           .number = lines.number,
                           .renumber = lines.renumber,
                           .quiet = quiet});
    guarding = false;
    emptydirectory(outdir());
    return 0;
}
