// Every file the program writes goes through here: names that stay inside
// the current directory, files opened for update without waiting on them,
// new files made whole before they take their name, replacements that
// take the place of a file only once complete, locks, and the standard
// streams held open. The policy is one for every container: a symbolic
// link that leads nowhere is never followed to create a file, and a second
// writer of an archive or image waits for the first.
#ifndef MORVANE_SAFEFILE_H
#define MORVANE_SAFEFILE_H

#include <sys/stat.h>

namespace morvane {

// A standard stream that is closed would hand its descriptor to the first
// file opened, and the listing or the messages would land in that file.
void holdstandardstreams();

bool samefile(const struct stat& a, const struct stat& b);

// A run begins: the listings named on its command line, which it never
// writes into (their identities are taken once, at the first question),
// and the current directory, opened once at its first use.
void beginrun(char* const* paths, int count);
// Which of them the file described by info is, -1 for none.
int inputindex(const struct stat& info);

// The current directory, opened once for the run; -1 when it cannot be.
int workdirectory();

// Opens, component by component from the current directory, the directory in
// which the file that name names lies, and leaves name at its last component.
// A component that is a symbolic link is followed only to a directory inside
// the current one; outside tells when one leads elsewhere. -1 when no
// directory is opened; the current directory itself is never to be closed
// (closedirectory knows it).
int opendirectory(const char** name, bool* outside);
void closedirectory(int directory);

// Opens a file that is there for reading and writing, without waiting on
// it: anything but a regular file is never written (a FIFO would never
// answer). The descriptor, in blocking mode again; -1 with errno when it
// cannot be opened (ENOENT: there is none), -2 when it is no regular file.
int openforupdate(const char* path);
// Waits until no other run holds the file. Where the file system has no
// locks, a run goes on alone.
void lockfile(int fd);
// Lets the next run have it.
void unlockfile(int fd);

// The name of a file being written before it takes its own: hidden, with the
// process number and a serial number that is counted on while one is taken.
// Where the system offers unnamed files (O_TMPFILE), a file is written as one
// and takes a name only once it is whole, so that even a run killed at once
// leaves no temporary file behind; a temporary name is the way where it does not.
constexpr int temporarymax = 48;
// Creates a file of a fresh temporary name in directory for reading and
// writing, known to the signal handler until it is renamed or removed
// (forgettemporary); -1, with name empty, when none can be made.
int createtemporary(int directory, char* name);
void forgettemporary(int directory, const char* name);

// Opens an archive or image for update, or creates it when there is none:
// made whole by fill as an unnamed file (or under a temporary name) beside
// it, locked, then given its name, never over one that another run made
// meanwhile (that one is opened instead). A provisional one goes again when
// the run fails or is ended before keepimage. A file that is removed while
// this run waits for its lock is not taken: the name is opened anew. The
// descriptor, locked, or one of the failures below. created tells whether
// fill made it.
constexpr int updatemissing = -1;    // there is none and create was not asked
constexpr int updateunopened = -2;   // there is one, but it cannot be opened or is no regular file
constexpr int updateuncreated = -3;  // there is none and none could be made
int openorcreate(const char* path, bool create, bool (*fill)(int fd, void* context), void* context,
                 bool provisional, bool* created);

// A program file while it is written: an unnamed file (or one under a
// temporary name) in the directory of its target, that takes the target's
// name once complete.
struct replacement {
    int directory;
    const char* name;  // the target, in directory
    char temporary[temporarymax];  // "" while the file has no name
    int fd;
    bool replaces;  // a file of the name was there when it began
};
// Why a file is not replaced; the message goes before its name.
constexpr int replaceready = 0;
constexpr int replaceoutside = 1;
constexpr int replaceinput = 2;
constexpr int replaceunusable = 3;
constexpr int replaceexecutable = 4;  // the file there has an execute bit
constexpr int replaceunlike = 5;      // the file there is no program file
extern const char* const replacemessages[];
// Makes ready the program file that path, a section's name, names, or
// tells why not. The name has passed the rules of a listing's names (no
// absolute path, no "..", no control character, no part that begins with a
// dot), which the run holds it to; a file that is there is replaced only when it
// is a regular file without an execute bit that is empty or has the shape
// of a program file (programshape). extra: one more file that it may not
// be (the listing being read), or null. A file that replaces one takes its
// read and write bits only, never an execute, setuid, setgid or sticky
// bit; a new one has 0666 less the umask.
int beginreplace(replacement* file, const char* path, const struct stat* extra);
// Gives the complete file its name: false, with the temporary file gone and
// the target as it was, when it could not.
bool finishreplace(replacement* file);
// A file that is not to be: its temporary file goes.
void dropreplace(replacement* file);

// ---- A run ended early. SIGINT, SIGTERM, SIGHUP and SIGPIPE end the run as
// they always do, with the signal's status, but the handler first takes
// back what the run had not completed: the temporary files go, the listing
// loses what this run wrote of the section it was appending, the archive
// goes back to its last complete program, and a provisional image goes.
// SIGXFSZ is ignored, so that a write past the size limit fails like one on
// a full disk, with its message. A signal ignored when the run began stays
// ignored. A run that fails (exit status 1) takes back the temporary files,
// the listing's section and the provisional image too.
void catchsignals();
// While a file is completed, and while what the handler takes back
// changes, signals wait: the handler finds each file as it was before or
// complete. Held again inside, released by the outermost.
void holdsignals();
void releasesignals();
// The listing file, cut back to length should the run be ended or fail
// (only while this run holds its lock: after it goes, other runs append);
// fd -1 for none.
void keeplisting(int fd, off_t length);
// The archive being appended to, cut back to length; fd -1 for none.
void keeparchive(int fd, off_t length);
// The provisional image has a file now, or the run ended well: it stays.
void keepimage();

// Cuts a file back to length, a failed write's part of it with it.
void cutback(int fd, off_t length);

}  // namespace morvane

#endif
