// The modes at the program's edge: the files of the command line opened,
// bound to the core's sources and sinks, and the run ended where a file
// cannot be read or written.
#ifndef MORVANE_MODES_H
#define MORVANE_MODES_H

#include <cstdio>

#include "fileio.h"
#include "rooms.h"
#include "t64.h"
#include "runnames.h"

namespace morvane {

// The name that stands for the standard input, for program files and listings.
constexpr char standardinput[] = "-";

// Input mode: one program file, T64 archive or disk image, as options.input
// says, listed; 1 when it gave no program section at all.
int listinput(const char* path, const runoptions& options, std::FILE* listing);
// The same into a listing that learns where each program's section ends.
int listinput(const char* path, const runoptions& options, const listingout& listing);

// The image that output mode adds programs to, open and locked for the
// run; the run's workspace holds it as the target it writes into.
struct outputdisk {
    const char* path;
    descriptorfile file;
    bool open;
    bool created;
};
// Opens it when it is there (create: or makes it blank, of the kind its
// extension names), and checks it; ends the run when it cannot be used.
void opendisk(outputdisk* disk, bool create);
void closedisk(outputdisk* disk);

// Output mode: one listing tokenized into program files, the archive or
// the image (disk, open for the run, when options.output names one); 1 when
// a section of it was not written whole, also for errors of its labels or
// line numbers.
int txt2bas(const char* path, const runoptions& options, outputdisk* disk = nullptr);

// Opens "morvane.t64" for appending, or creates it when there is none, and
// holds it locked until it is closed. An archive that is there but cannot be
// opened for update, that is no regular file, or that fails its tests, ends
// the run untouched.
void openarchive(descriptorfile* file, t64writer* archive, const messagesink& messages);

// A listing that cannot be read twice (a pipe) is kept up to this size to
// be read again: whole in check mode, a section at a time in output mode.
constexpr std::size_t pipedlistingmax = 16 * 1024 * 1024;

// Check mode on one listing: 1 when it found anything.
int findfaults(const char* path, const runoptions& options);

// The name of the program of a petcat listing without a header: the
// listing's base name, its extension replaced by ".prg" ("hello.bas" gives
// "hello.prg"; the standard input, "-", "stdin.prg").
constexpr int unnamedmax = 256;
void unnamedprogram(const char* path, char* name);

}  // namespace morvane

#endif
