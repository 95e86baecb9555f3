// The conversions of the modes, on sources and sinks only: the programs of
// a container to a listing, and a listing to programs in a container.
#ifndef MORVANE_CONVERT_H
#define MORVANE_CONVERT_H

#include "container.h"
#include "stream.h"
#include "labels.h"
#include "lister.h"
#include "listing.h"
#include "morvane/message.h"
#include "morvane/workspace.h"

namespace morvane {

// Lists every program that the source yields, in its order; gives how many
// sections it wrote.
unsigned long listprograms(workspace& space, const programsource& source, const listoptions& options, const textsink& listing,
                  const messagesink& messages);

// A file read as a program file that gave no program, where it leaves no
// doubt of what it is: an archive by its header (start: its first count
// bytes), an image by its size (0 when it has none, as a pipe). The hint
// names the option that reads it, as the caller spells it; null for an
// option it lacks.
void hintcontainer(const unsigned char* start, std::size_t count, std::uint64_t size, const char* name,
                   const char* archiveoption, const char* diskoption, const messagesink& messages);

// How output mode reads a listing. forced: the dialect of every section, 0
// for none; autodialect: as findsection takes it; quiet: no progress
// messages; numbering: --number and --renumber; how: its notation;
// unnamed: the name of a petcat program that has no header line.
struct tokenizeoptions {
    int forced;
    bool autodialect;
    bool quiet;
    linenumbering numbering = {};
    notation how = tok64;
    const char* unnamed = nullptr;
};
// What tokenizelisting comes to: done; unreadable when the listing could
// not be read to its end (the program at hand abandoned); failed when the
// sink ended the run (its message said why); unseekable when numbering is
// asked for of a listing that cannot be read twice (nothing read).
//
// Tokenizes every program section of the listing into the sink, in order.
// Each section is read twice, first for its label lines, from a listing
// that can go back; one that cannot (a pipe) is read as ever, without
// labels or numbering. A section with errors of the labels or the line
// numbers is abandoned, with "Not written" behind its findings. unwhole,
// when given, counts on the sections that were not written whole: refused
// by the sink or for such errors, or written with the tokenizer's summary
// of errors.
outcome tokenizelisting(workspace& space, bytestream& listing, const tokenizeoptions& options,
                        const programsink& sink, const messagesink& messages, unsigned long* unwhole = nullptr);

// A sink that takes no program: each is refused with "prefix name" (the
// program's own name where name is null). The texts stay the caller's; the
// sink is a copy.
struct refusingsink {
    const char* prefix;
    const char* name;
    messagesink messages;
};
programsink refusing(refusingsink* refusal);

}  // namespace morvane

#endif
