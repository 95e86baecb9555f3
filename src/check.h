// Check mode: a listing read as output mode reads it, with every fault that
// the conversion would pass over or that the machine would only meet at run
// time reported at its line, and nothing written.
#ifndef MORVANE_CHECK_H
#define MORVANE_CHECK_H

#include "stream.h"
#include "labels.h"
#include "listing.h"
#include "morvane/message.h"
#include "notation.h"
#include "tables.h"
#include "morvane/workspace.h"

namespace morvane {

// How many characters LIST shows for a tokenized line, and how many the
// screen editor takes back. The VIC-20 is told from the C64 and the PET by
// its load addresses, where the listing named the dialect it is read in
// (named): BASIC 2.0 at 0x1001 or 0x1201.
int listedlength(const unsigned char* line, int dialect);
int screenlinemax(int dialect, int address = 0x0801, bool named = false);
// The known escape nearest to an unknown brace name, as "{white}" for
// "wht", "{cm a}" for "CBM-A"; false when there is none to suggest.
constexpr int hintmax = 32;
bool namehint(const char* name, char* hint);

// Told of each section as it is found, to report what it knows of its name
// (a name written before); gives how many findings it reported.
struct sectionwatch {
    int (*named)(void* context, const sectionstart& section, const messagesink& messages);
    void* context;
};
// Reads every section of the listing twice, first for its line numbers
// and labels, then for its faults. forced, autodialect and numbering as for
// output mode, whose errors of the labels and line numbers are findings;
// watch, when given, is told of each section; the notation and the name of
// a petcat program without a header as for output mode. done when nothing
// was found, found for findings (each a message at its line), unseekable
// when the listing cannot be read twice (a pipe): not checked whole.
outcome checklisting(workspace& space, bytestream& listing, int forced, bool autodialect,
                     const messagesink& messages, const sectionwatch* watch = nullptr,
                     const linenumbering& numbering = {}, const notation& how = tok64,
                     const char* unnamed = nullptr);

}  // namespace morvane

#endif
