// The one way the program makes, replaces and updates files.
#include "safefile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "fileio.h"
#include "container.h"
#include "lister.h"
#include "platform.h"

namespace morvane {

namespace {

// The serial number of a temporary name is counted on this far while one is taken.
constexpr int temporaryattempts = 1000;

struct fileid {
    dev_t device;
    ino_t inode;
};

char* const* inputpaths;
int inputcount;
// Taken once a run, as many as the command line names: the one block the
// program asks for, with the C library's allocator (no C++ runtime needed).
fileid* inputids;
bool inputsknown;

int workdir = -2;  // not opened yet
long process;      // the process number, asked once

}  // namespace

void holdstandardstreams()
{
    // /dev/null, opened for reading only, holds the place: a write to it
    // fails as the write to a closed stream would, and is seen.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDONLY) != fd) return;
}

bool samefile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void beginrun(char* const* paths, int count)
{
    inputpaths = paths;
    inputcount = count;
    inputsknown = false;
    if (workdir >= 0) close(workdir);
    workdir = -2;
}

int inputindex(const struct stat& info)
{
    if (!inputsknown) {
        std::free(inputids);
        inputids = static_cast<fileid*>(std::calloc(inputcount > 0 ? static_cast<std::size_t>(inputcount) : 1, sizeof *inputids));
        if (!inputids) inputcount = 0;
        struct stat input;
        for (int i = 0; i < inputcount; ++i)
            if (stat(inputpaths[i], &input) == 0) inputids[i] = {input.st_dev, input.st_ino};
        inputsknown = true;
    }
    for (int i = 0; i < inputcount; ++i) {
        const fileid& id = inputids[i];
        if ((id.device != 0 || id.inode != 0) && id.device == info.st_dev && id.inode == info.st_ino) return i;
    }
    return -1;
}

int workdirectory()
{
    if (workdir == -2) workdir = open(".", O_RDONLY | O_DIRECTORY);
    return workdir;
}

namespace {

// Whether the directory open at fd lies inside home, found by walking up its
// ".." entries: a symbolic link can name any place, but the directory it
// leads to has one parent only.
bool within(int fd, const struct stat& home)
{
    int current = dup(fd);
    struct stat info;
    while (current >= 0 && fstat(current, &info) == 0) {
        if (samefile(info, home)) {
            close(current);
            return true;
        }
        int parent = openat(current, "..", O_RDONLY | O_DIRECTORY);
        close(current);
        struct stat above;
        // The root is its own parent: home was not on the way.
        if (parent < 0 || fstat(parent, &above) != 0 || samefile(above, info)) {
            if (parent >= 0) close(parent);
            return false;
        }
        current = parent;
    }
    if (current >= 0) close(current);
    return false;
}

// A component longer than any section name's.
constexpr std::size_t componentmax = 255;

}  // namespace

int opendirectory(const char** name, bool* outside)
{
    *outside = false;
    int directory = workdirectory();
    if (directory < 0) return -1;
    const char* part = *name;
    struct stat home;
    bool homeknown = false;
    for (const char* end; (end = std::strchr(part, '/')) != nullptr; part = end + 1) {
        std::size_t size = static_cast<std::size_t>(end - part);
        if (size == 0) continue;
        char component[componentmax + 1];
        if (size > componentmax) {
            closedirectory(directory);
            return -1;
        }
        std::memcpy(component, part, size);
        component[size] = '\0';
        int next = openat(directory, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        struct stat info;
        if (next < 0 && fstatat(directory, component, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
            if (!homeknown) homeknown = fstat(workdirectory(), &home) == 0;
            next = openat(directory, component, O_RDONLY | O_DIRECTORY);
            if (next < 0 || !homeknown || !within(next, home)) {
                if (next >= 0) close(next);
                next = -1;
                *outside = true;
            }
        }
        closedirectory(directory);
        if (next < 0) return -1;
        directory = next;
    }
    *name = part;
    return directory;
}

void closedirectory(int directory)
{
    if (directory >= 0 && directory != workdir) close(directory);
}

int openforupdate(const char* path)
{
    int fd = open(path, O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -2;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void lockfile(int fd)
{
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void unlockfile(int fd) { flock(fd, LOCK_UN); }

// ---- What a signal takes back, and the files of the run it must know.

namespace {

constexpr int endingsignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Named temporary files at once: a replacement, or a new archive or image,
// and the copy of one whose unnamed file could take no name.
constexpr int temporarieskept = 4;
struct namedtemporary {
    bool used;
    int directory;
    char name[temporarymax];
};
namedtemporary temporaries[temporarieskept];

struct cutfile {
    int fd;
    off_t length;
};
cutfile listingkept = {-1, 0};
cutfile archivekept = {-1, 0};

// The provisional image: its path (a command-line argument) and identity.
const char* imagepath;
dev_t imagedevice;
ino_t imageinode;

int holds;
sigset_t heldmask;  // the mask before the outermost hold

sigset_t endingset()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : endingsignals) sigaddset(&set, signal);
    return set;
}

void remembertemporary(int directory, const char* name)
{
    for (namedtemporary& t : temporaries) {
        if (t.used) continue;
        t.directory = directory;
        std::snprintf(t.name, sizeof t.name, "%s", name);
        t.used = true;
        return;
    }
}

// What a failed or ended run leaves of the files it had not completed. Only
// calls that a signal handler may make.
void removetemporaries()
{
    for (namedtemporary& t : temporaries) {
        if (t.used) unlinkat(t.directory, t.name, 0);
        t.used = false;
    }
}

void removeimage()
{
    struct stat info;
    if (imagepath && lstat(imagepath, &info) == 0 && info.st_dev == imagedevice && info.st_ino == imageinode)
        unlink(imagepath);
    imagepath = nullptr;
}

void takebackonexit()
{
    removetemporaries();
    if (listingkept.fd >= 0) ftruncate(listingkept.fd, listingkept.length);
    removeimage();
}

// The archive and the listing go back to their last whole program and
// listing; then the signal ends the run as it would have.
void endrun(int signal)
{
    removetemporaries();
    if (listingkept.fd >= 0) ftruncate(listingkept.fd, listingkept.length);
    if (archivekept.fd >= 0) ftruncate(archivekept.fd, archivekept.length);
    removeimage();
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
}

}  // namespace

void catchsignals()
{
    std::atexit(takebackonexit);
    struct sigaction ending = {};
    ending.sa_handler = endrun;
    ending.sa_mask = endingset();
    for (int signal : endingsignals) {
        struct sigaction before;
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(signal, &ending, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

void holdsignals()
{
    if (holds++ > 0) return;
    sigset_t set = endingset();
    sigprocmask(SIG_BLOCK, &set, &heldmask);
}

void releasesignals()
{
    if (--holds > 0) return;
    sigprocmask(SIG_SETMASK, &heldmask, nullptr);
}

void keeplisting(int fd, off_t length)
{
    holdsignals();
    listingkept = {fd, length};
    releasesignals();
}

void keeparchive(int fd, off_t length)
{
    holdsignals();
    archivekept = {fd, length};
    releasesignals();
}

void keepimage()
{
    holdsignals();
    imagepath = nullptr;
    releasesignals();
}

namespace {

void provisionalimage(int fd, const char* path)
{
    struct stat info;
    if (fstat(fd, &info) != 0) return;
    imagedevice = info.st_dev;
    imageinode = info.st_ino;
    imagepath = path;
}

// ---- Temporary files, unnamed where the system offers them.

// Set once unnamed files failed: the rest of the run goes by names.
bool unnamedfail;
#ifdef AT_EMPTY_PATH
bool emptypathfails;  // linking by descriptor takes a privilege
#endif

// An unnamed file in directory for reading and writing; -1 where the system
// or the file system has none.
int createunnamed(int directory)
{
#ifdef O_TMPFILE
    if (unnamedfiles && !unnamedfail) {
        int fd = openat(directory, ".", O_TMPFILE | O_RDWR, 0666);
        if (fd >= 0) return fd;
        unnamedfail = true;
    }
#else
    (void)directory;
#endif
    return -1;
}

// Gives an unnamed file a name in directory: 0, or the errno of the failure
// (EEXIST: there is a file of that name).
int nameunnamed(int fd, int directory, const char* name)
{
#ifdef AT_EMPTY_PATH
    if (!emptypathfails) {
        if (linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno == EEXIST) return EEXIST;
        emptypathfails = true;
    }
#endif
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

void temporaryname(char* name, int serial)
{
    if (!process) process = static_cast<long>(getpid());
    std::snprintf(name, temporarymax, ".morvane-%ld-%d", process, serial);
}

// Gives an unnamed file a fresh temporary name in directory, known to the
// signal handler: false when it can take none.
bool nametemporary(int fd, int directory, char* name)
{
    for (int serial = 0; serial < temporaryattempts; ++serial) {
        temporaryname(name, serial);
        holdsignals();
        int error = nameunnamed(fd, directory, name);
        if (error == 0) remembertemporary(directory, name);
        releasesignals();
        if (error == 0) return true;
        if (error != EEXIST) break;
    }
    name[0] = '\0';
    return false;
}

// An unnamed file that can take no name is copied into a named temporary
// one, which takes its place; false when that cannot be made either.
bool copytonamed(int* fd, int directory, char* name)
{
    unnamedfail = true;
    int named = createtemporary(directory, name);
    if (named < 0) return false;
    unsigned char block[16384];
    bool copied = true;
    for (off_t at = 0;;) {
        ssize_t got = pread(*fd, block, sizeof block, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (!writeall(named, block, static_cast<std::size_t>(got))) {
            copied = false;
            break;
        }
        at += got;
    }
    if (!copied) {
        close(named);
        unlinkat(directory, name, 0);
        forgettemporary(directory, name);
        return false;
    }
    close(*fd);
    *fd = named;
    return true;
}

}  // namespace

int createtemporary(int directory, char* name)
{
    for (int serial = 0; serial < temporaryattempts; ++serial) {
        temporaryname(name, serial);
        holdsignals();
        int fd = openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666);
        if (fd >= 0) remembertemporary(directory, name);
        releasesignals();
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    // The name tried last is none of this run's: nothing may remove it.
    name[0] = '\0';
    return -1;
}

void forgettemporary(int directory, const char* name)
{
    holdsignals();
    for (namedtemporary& t : temporaries)
        if (t.used && t.directory == directory && std::strcmp(t.name, name) == 0) t.used = false;
    releasesignals();
}

namespace {

// Removes a temporary file the run made and no longer needs.
void removetemporary(int directory, const char* name)
{
    holdsignals();
    unlinkat(directory, name, 0);
    forgettemporary(directory, name);
    releasesignals();
}

// Gives a complete temporary file in directory the name it was made for,
// never over a file of that name that another run made meanwhile: 0, or
// the errno of the failure (EEXIST: there is one).
int claimname(int directory, const char* temporary, const char* name)
{
    if (linkat(directory, temporary, directory, name, 0) == 0) return 0;
    int error = errno;
    // A file system without hard links takes the file by renaming, where
    // only the test just before can tell that no other run made one.
    struct stat info;
    if (error != EEXIST && fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT
        && renameat(directory, temporary, directory, name) == 0)
        return 0;
    return error;
}

// The folder a path lies in, opened; the folder of a plain name is the
// current directory.
int folderof(const char* path, const char* base)
{
    if (base == path) return workdirectory();
    char folder[4096];
    std::size_t length = base - path == 1 ? 1 : static_cast<std::size_t>(base - path - 1);
    if (length >= sizeof folder) return -1;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    return open(folder, O_RDONLY | O_DIRECTORY);
}

// Gives the new file made whole at fd its name: 0, or the errno (EEXIST:
// another run made one first). temporary holds its temporary name, or ""
// for an unnamed file.
int claimwhole(int* fd, int folder, char* temporary, const char* base)
{
    if (!temporary[0]) {
        int error = nameunnamed(*fd, folder, base);
        if (error == 0 || error == EEXIST) return error;
        if (!copytonamed(fd, folder, temporary)) return error;
        lockfile(*fd);
    }
    int error = claimname(folder, temporary, base);
    removetemporary(folder, temporary);  // after a link; a rename left none
    return error;
}

// A new file is made whole beside it, unnamed or under a temporary name,
// and locked, before it takes its own, so a run that finds it finds it
// complete and waits for this one, and a run that fails leaves none. The
// descriptor; updatemissing when another run made one first: that is the
// one to open.
int createwhole(const char* path, bool (*fill)(int fd, void* context), void* context, bool provisional)
{
    const char* base = basenameof(path);
    int folder = folderof(path, base);
    char temporary[temporarymax] = "";
    int fd = folder >= 0 ? createunnamed(folder) : -1;
    if (fd < 0 && folder >= 0) fd = createtemporary(folder, temporary);
    if (fd < 0) {
        closedirectory(folder);
        return updateuncreated;
    }
    lockfile(fd);
    bool made = fill(fd, context);
    holdsignals();
    int error = 0;
    if (made) {
        error = claimwhole(&fd, folder, temporary, base);
        made = error == 0;
    } else if (temporary[0]) {
        removetemporary(folder, temporary);
    }
    if (made && provisional) provisionalimage(fd, path);
    releasesignals();
    closedirectory(folder);
    if (made) return fd;
    close(fd);
    return error == EEXIST ? updatemissing : updateuncreated;
}

// Whether the file locked at fd is still the one path names: a run that
// made it and failed before it held anything removes it again.
bool stillnamed(int fd, const char* path)
{
    struct stat locked;
    struct stat named;
    return fstat(fd, &locked) == 0 && locked.st_nlink > 0 && stat(path, &named) == 0 && samefile(locked, named);
}

}  // namespace

int openorcreate(const char* path, bool create, bool (*fill)(int fd, void* context), void* context,
                 bool provisional, bool* created)
{
    *created = false;
    for (;;) {
        int fd = openforupdate(path);
        if (fd == -1 && errno == ENOENT) {
            if (!create) return updatemissing;
            // A symbolic link that leads nowhere is not followed to make a file
            // where it points.
            struct stat info;
            if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) return updateuncreated;
            fd = createwhole(path, fill, context, provisional);
            if (fd >= 0) {
                *created = true;
                return fd;
            }
            if (fd != updatemissing) return fd;
            continue;
        }
        if (fd < 0) return updateunopened;
        lockfile(fd);
        if (stillnamed(fd, path)) return fd;
        close(fd);
    }
}

const char* const replacemessages[] = {"",
                                       "Refusing to write outside the current directory: ",
                                       "Refusing to overwrite an input file: ",
                                       "Unable to open output file: ",
                                       "Refusing to replace an executable file: ",
                                       "Refusing to replace a file that is not a program file: "};

namespace {

// A P00 file: its signature, then the program's name and a record size,
// and the program file behind them.
constexpr unsigned char p00signature[] = {'C', '6', '4', 'F', 'i', 'l', 'e', '\0'};
constexpr std::size_t p00header = 26;

// What a file that is there shows, opened for reading.
constexpr int shapeprogram = 0;
constexpr int shapeother = 1;
constexpr int shapeunread = 2;
bytestream existing;

// Whether the file that is there is one a listing may replace: empty, or
// with the shape of a program file, a load address and a chain of lines
// that reaches its end marker as input mode with -a follows it, from the
// file's first byte or behind a P00 header. Bytes behind the end marker do
// not count; the chain is read, never more than the 64 KB it can span.
int programshape(const replacement* file, const struct stat& info)
{
    int fd = openat(file->directory, file->name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat opened;
    if (fd < 0 || fstat(fd, &opened) != 0 || !samefile(opened, info) || !S_ISREG(opened.st_mode)) {
        if (fd >= 0) close(fd);
        return shapeunread;
    }
    if (opened.st_size == 0) {
        close(fd);
        return shapeprogram;
    }
    unsigned char header[p00header];
    ssize_t got = pread(fd, header, sizeof header, 0);
    bool p00 =
        got == static_cast<ssize_t>(sizeof header) && std::memcmp(header, p00signature, sizeof p00signature) == 0;
    openstream(existing, descriptorreader(&fd), p00 ? p00header : 0);
    bool shaped = chainends(existing);
    bool failed = existing.failed;
    close(fd);
    return failed ? shapeunread : shaped ? shapeprogram : shapeother;
}

// Looks at what the name names already: a symbolic link is refused however
// it points, anything but a regular file is never opened (a FIFO would
// never answer), a file that cannot be written stays as it is, and so does
// one that runs or that is no program file. A file of the user's that is
// replaced lends its read and write bits to the new one, but nothing else:
// the new file is the run's, whoever owned the old one, and a program file
// does not run.
int inspecttarget(replacement* file, const struct stat* extra, mode_t* mode)
{
    struct stat info;
    if (fstatat(file->directory, file->name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? replaceready : replaceunusable;
    if (S_ISLNK(info.st_mode)) return replaceoutside;
    if (!S_ISREG(info.st_mode)) return replaceunusable;
    if (faccessat(file->directory, file->name, W_OK, 0) != 0) return replaceunusable;
    if ((extra && samefile(info, *extra)) || inputindex(info) >= 0) return replaceinput;
    if (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return replaceexecutable;
    int shape = programshape(file, info);
    if (shape != shapeprogram) return shape == shapeother ? replaceunlike : replaceunusable;
    file->replaces = true;
    *mode = info.st_mode & (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
    return replaceready;
}

}  // namespace

int beginreplace(replacement* file, const char* path, const struct stat* extra)
{
    file->name = path;
    file->replaces = false;
    file->temporary[0] = '\0';
    bool outside;
    file->directory = opendirectory(&file->name, &outside);
    if (file->directory < 0) return outside ? replaceoutside : replaceunusable;
    mode_t mode = 0;
    int target = *file->name ? inspecttarget(file, extra, &mode) : replaceunusable;
    file->fd = -1;
    if (target == replaceready) {
        file->fd = createunnamed(file->directory);
        if (file->fd < 0) file->fd = createtemporary(file->directory, file->temporary);
    }
    if (file->fd >= 0 && (!file->replaces || fchmod(file->fd, mode) == 0)) return replaceready;
    if (file->fd >= 0) close(file->fd);
    if (file->temporary[0]) removetemporary(file->directory, file->temporary);
    closedirectory(file->directory);
    return target == replaceready ? replaceunusable : target;
}

namespace {

// An unnamed file takes the target's name itself where there is none; one
// that replaces a file takes a temporary name, to be renamed over it. 0 when
// it has the target's name, 1 when a temporary one, -1 when none.
int namereplacement(replacement* file)
{
    if (!file->replaces) {
        int error = nameunnamed(file->fd, file->directory, file->name);
        if (error == 0) return 0;
        if (error == EEXIST && nametemporary(file->fd, file->directory, file->temporary)) return 1;
    } else if (nametemporary(file->fd, file->directory, file->temporary)) {
        return 1;
    }
    return copytonamed(&file->fd, file->directory, file->temporary) ? 1 : -1;
}

}  // namespace

// The file takes its name only once all of it is written; on any failure
// the temporary file goes and the target stays as it was. It is not synced
// to the disk first: that costs seven times the run where a listing
// replaces its programs, and the common file systems keep a file that
// replaces another by renaming whole across a crash anyway.
bool finishreplace(replacement* file)
{
    holdsignals();
    int named = file->temporary[0] ? 1 : namereplacement(file);
    bool written = named >= 0 && close(file->fd) == 0;
    if (named < 0) close(file->fd);
    if (named == 0 && !written) unlinkat(file->directory, file->name, 0);
    if (named == 1) {
        written = written && renameat(file->directory, file->temporary, file->directory, file->name) == 0;
        if (!written) unlinkat(file->directory, file->temporary, 0);
        forgettemporary(file->directory, file->temporary);
    }
    releasesignals();
    closedirectory(file->directory);
    return written;
}

void dropreplace(replacement* file)
{
    close(file->fd);
    if (file->temporary[0]) removetemporary(file->directory, file->temporary);
    closedirectory(file->directory);
}

void cutback(int fd, off_t length)
{
    while (ftruncate(fd, length) != 0 && errno == EINTR) {
    }
}

}  // namespace morvane
