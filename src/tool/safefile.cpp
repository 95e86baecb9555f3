// The one way the program makes, replaces and updates files.
#include "safefile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

bool staysinside(const char* name)
{
    auto separator = [](char c) { return c == '/' || c == pathseparator; };
    if (separator(name[0])) return false;
    if (pathseparator == '\\' && name[0] && name[1] == ':') return false;  // a drive
    for (const char* part = name; *part;) {
        const char* end = part;
        while (*end && !separator(*end)) ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.') return false;
        part = *end ? end + 1 : end;
    }
    return true;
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

int createtemporary(int directory, char* name)
{
    if (!process) process = static_cast<long>(getpid());
    for (int serial = 0; serial < temporaryattempts; ++serial) {
        std::snprintf(name, temporarymax, ".morvane-%ld-%d", process, serial);
        int fd = openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

namespace {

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

// A new file is made whole under a temporary name beside it, and locked,
// before it takes its own, so a run that finds it finds it complete and
// waits for this one, and a run that fails leaves none. The descriptor;
// updatemissing when another run made one first: that is the one to open.
int createwhole(const char* path, bool (*fill)(int fd, void* context), void* context)
{
    const char* base = basenameof(path);
    int folder = folderof(path, base);
    char temporary[temporarymax];
    int fd = folder >= 0 ? createtemporary(folder, temporary) : -1;
    if (fd < 0) {
        closedirectory(folder);
        return updateuncreated;
    }
    lockfile(fd);
    bool made = fill(fd, context);
    int error = made ? claimname(folder, temporary, base) : 0;
    made = made && error == 0;
    unlinkat(folder, temporary, 0);  // after a link; a rename left none
    closedirectory(folder);
    if (made) return fd;
    close(fd);
    return error == EEXIST ? updatemissing : updateuncreated;
}

}  // namespace

int openorcreate(const char* path, bool create, bool (*fill)(int fd, void* context), void* context,
                 bool* created)
{
    *created = false;
    int fd;
    while ((fd = openforupdate(path)) == -1 && errno == ENOENT) {
        if (!create) return updatemissing;
        // A symbolic link that leads nowhere is not followed to make a file
        // where it points.
        struct stat info;
        if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) return updateuncreated;
        fd = createwhole(path, fill, context);
        if (fd >= 0) {
            *created = true;
            return fd;
        }
        if (fd != updatemissing) return fd;
    }
    if (fd < 0) return updateunopened;
    lockfile(fd);
    return fd;
}

const char* const replacemessages[] = {"", "Refusing to write outside the current directory: ",
                                       "Refusing to overwrite an input file: ", "Unable to open output file: "};

namespace {

// Looks at what the name names already: a symbolic link is refused however
// it points, anything but a regular file is never opened (a FIFO would
// never answer), and a file that cannot be written stays as it is. A file
// of the user's that is replaced lends its permission bits to the new one.
int inspecttarget(replacement* file, const struct stat* extra, bool* replaces, mode_t* mode)
{
    struct stat info;
    if (fstatat(file->directory, file->name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? replaceready : replaceunusable;
    if (S_ISLNK(info.st_mode)) return replaceoutside;
    if (!S_ISREG(info.st_mode)) return replaceunusable;
    if (faccessat(file->directory, file->name, W_OK, 0) != 0) return replaceunusable;
    if ((extra && samefile(info, *extra)) || inputindex(info) >= 0) return replaceinput;
    *replaces = true;
    *mode = info.st_mode & 07777;
    return replaceready;
}

}  // namespace

int beginreplace(replacement* file, const char* path, const struct stat* extra)
{
    if (!staysinside(path)) return replaceoutside;
    file->name = path;
    bool outside;
    file->directory = opendirectory(&file->name, &outside);
    if (file->directory < 0) return outside ? replaceoutside : replaceunusable;
    bool replaces = false;
    mode_t mode = 0;
    int target = *file->name ? inspecttarget(file, extra, &replaces, &mode) : replaceunusable;
    file->fd = target == replaceready ? createtemporary(file->directory, file->temporary) : -1;
    if (file->fd >= 0 && (!replaces || fchmod(file->fd, mode) == 0)) return replaceready;
    if (file->fd >= 0) {
        close(file->fd);
        unlinkat(file->directory, file->temporary, 0);
    }
    closedirectory(file->directory);
    return target == replaceready ? replaceunusable : target;
}

// The file takes its name only once all of it is written; on any failure
// the temporary file goes and the target stays as it was. It is not synced
// to the disk first: that costs seven times the run where a listing
// replaces its programs, and the common file systems keep a file that
// replaces another by renaming whole across a crash anyway.
bool finishreplace(replacement* file)
{
    bool written = close(file->fd) == 0;
    written = written && renameat(file->directory, file->temporary, file->directory, file->name) == 0;
    if (!written) unlinkat(file->directory, file->temporary, 0);
    closedirectory(file->directory);
    return written;
}

void dropreplace(replacement* file)
{
    close(file->fd);
    unlinkat(file->directory, file->temporary, 0);
    closedirectory(file->directory);
}

void cutback(int fd, off_t length)
{
    while (ftruncate(fd, length) != 0 && errno == EINTR) {
    }
}

}  // namespace morvane
