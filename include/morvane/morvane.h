// morvane: tokenized Commodore BASIC programs to listings and back. A run
// of a mode over one input, as the program makes one of each file argument:
// the caller binds the input, the listing, the programs and the messages
// to whatever it has (files, pipes, memory), and owns the workspace that
// holds all that the run changes.
#ifndef MORVANE_MORVANE_H
#define MORVANE_MORVANE_H

#include <cstdint>

#include "morvane/io.h"
#include "morvane/message.h"
#include "morvane/runoptions.h"
#include "morvane/workspace.h"

namespace morvane {

// The library's version, as --version shows it.
constexpr const char* version = "1.0";

// "Processing:" and the input's name, unless options.quiet: what a caller
// says before it opens each input of input and output mode, so that a
// file it cannot open is named after it.
void announce(const runoptions& options, const char* name, messagesink messages);

// A file of the run as its caller has it, read through reader.
struct runinput {
    const char* name;  // as the messages name it
    blockreader reader;
    std::int64_t size = -1;  // a regular file's size; -1 where it has none (a pipe, a device)
    bool seekable = true;    // false for one read once, in order (a pipe)
    // Input mode: the name a program file's program is listed by (null:
    // name). Output and check mode: that of a petcat program without a
    // header line (null: none).
    const char* program = nullptr;
    // Input mode: the options that read an archive and an image, as the
    // caller spells them, for the hint about a program file that gave no
    // program (null: none to name); the program's own by default.
    const char* archiveoption = "-t";
    const char* diskoption = "--disk";
};

// The listing of input mode; ended, when given, is called behind each
// program's section.
struct listingout {
    textsink text;
    void (*ended)(void* context) = nullptr;
    void* context = nullptr;
};

// Input mode: the programs of the input, a program file, an archive or an
// image as options.input says, listed in order. done when it gave a
// section; incomplete when none, with the hint of what the file is where
// that leaves no doubt; failed when the input is no container of its
// kind; unreadable when a read failed (the listing holds what was read).
[[nodiscard]] outcome runlist(workspace& space, const runoptions& options, const runinput& input,
                              const listingout& listing, messagesink messages);

// Where output mode's programs go, beside options.output. The names of the
// sections are held to the rules of a listing's names first (no absolute
// name, none with "..", a control character or a part that begins with a
// dot, none that is ownname); files takes those that pass, and a program it
// fails to complete is said to be unwritten.
struct runtarget {
    programsink files = {};         // outputkind::programfiles
    nameset* names = nullptr;       // the names the run has written, for its warnings; null for none
    const char* ownname = nullptr;  // the listing's name where the caller cannot tell files apart by more
    bool folders = true;            // false: a name with a folder in it cannot be opened
    char separator = '/';           // the caller's separator of a path's parts besides '/'
    // When given, called once the listing's first block is read, before
    // any section: the caller opens the archive or image there (opentarget,
    // opennew). done goes on; refused: the target is a listing of the run,
    // every program is refused; any other ends the run with it.
    outcome (*prepare)(void* context) = nullptr;
    // When given, wraps the sink the run writes into, as the caller wants
    // to see each program begun, completed or abandoned.
    programsink (*around)(void* context, const programsink& inner) = nullptr;
    void* context = nullptr;
};

// Output mode: the listing's sections tokenized, in order, into the target.
// done when every section was written whole; incomplete when one was not
// (refused, or with faults: *unwhole counts them, when given); failed when
// the sink ended the run; unreadable when the listing could not be read to
// its end (the program at hand abandoned); unseekable when numbering is
// asked of a listing that cannot be read twice (nothing read).
[[nodiscard]] outcome runwrite(workspace& space, const runoptions& options, const runinput& input,
                               const runtarget& target, messagesink messages, unsigned long* unwhole = nullptr);

// Check mode: the listing read as output mode reads it, every fault a
// message at its line, nothing written; names, when given, the names the
// run's sections write. done when nothing was found, found when anything.
[[nodiscard]] outcome runcheck(workspace& space, const runoptions& options, const runinput& input, nameset* names,
                               messagesink messages);

// The archive or the image that output mode writes into, open in the
// workspace from this call to closetarget or the next opentarget: checked
// first (an archive whose directory would be lost, an image that is none
// or that fails its checks is refused, with its message: failed).
[[nodiscard]] outcome opentarget(workspace& space, outputkind kind, blockfile file, const char* name,
                                 messagesink messages);
// Makes the empty file a blank archive, or a blank image of the kind its
// name's extension names (.d64, .d71, .d81): false when it could not be
// written, or the name names no image.
[[nodiscard]] bool formattarget(outputkind kind, blockfile file, const char* name);
// The new archive or image a caller with no folder makes (the web page),
// blank and opened as opentarget opens it, named morvane.t64, morvane.d64,
// .d71 or .d81.
enum class newtarget : unsigned char { archive, d64, d71, d81 };
[[nodiscard]] outcome opennew(workspace& space, newtarget kind, blockfile file, messagesink messages);
// Where the run's reading of its input stands: nothing before it is read
// again once a section is begun, written or given up.
std::uint64_t inputoffset(const workspace& space);

// The name of the target open, its size as the writes have left it, and
// whether a program went into it whole since it was opened.
const char* targetname(const workspace& space);
std::uint64_t targetsize(const workspace& space);
bool targetreceived(const workspace& space);
void closetarget(workspace& space);

}  // namespace morvane

#endif
