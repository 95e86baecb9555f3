// Check mode: a listing read as output mode reads it, with every fault that
// the conversion would pass over or that the machine would only meet at run
// time reported at its line, and nothing written.
#ifndef MORVANE_CHECK_H
#define MORVANE_CHECK_H

#include "morvane/io.h"
#include "morvane/labels.h"
#include "morvane/listing.h"
#include "morvane/message.h"
#include "morvane/notation.h"
#include "morvane/tables.h"
#include "morvane/workspace.h"

namespace morvane {

// A place of a tokenized line where the dialect takes a line number, outside
// strings, REM and DATA: behind GOTO, GO TO, GOSUB, THEN and RUN, at each
// entry of an ON ... GOTO or ON ... GOSUB list and, in C128 BASIC, behind
// ELSE, TRAP, RESUME and RESTORE and as the line of COLLISION. Whether digits
// stand there or not, this is the one reading of those places: check mode,
// renumbering and labels all take it.
struct jumpplace {
    const char* keyword;  // as a finding names it: "GOTO", "ON ... GOSUB", "COLLISION"
    int at;               // where the number begins, behind the blanks before it
    int end;              // behind its last digit; at when no digit stands there
    unsigned target;      // as written (blanks among the digits skipped, as BASIC skips them), or the
                          // largest unsigned value past it
    bool found;           // digits stand there
    bool required;        // nothing but a line number may stand there: GOTO, GO TO, GOSUB and the ON lists
    bool listed;          // an entry of an ON list, which a comma may leave empty
    bool bare;            // required, and nothing stands there: the end of the statement, or the
                          // comma behind an empty entry of an ON list. The machine reads it as
                          // line 0 (GOTO with no number goes to line 0), so its target is 0
};
// Calls visit for every such place of the line, in order.
void visitjumps(const unsigned char* line, int dialect, void (*visit)(void* context, const jumpplace& place),
                void* context);

// A line number that a keyword of a tokenized line refers to.
struct linejump {
    const char* keyword;  // as a finding names it: "GOTO", "ON ... GOSUB", "COLLISION"
    unsigned target;      // as written, or the largest unsigned value past it
    bool bare;            // nothing written: line 0, as the machine reads it
    bool listed;          // an entry of an ON list
    int at;               // as the place's
};
// The finding for a jump whose target is no line of the program: a format
// taking the keyword and the target, which for a bare place is line 0.
const char* unlistedtarget(bool bare, bool listed);
constexpr int linejumpsmax = tokenizedmax;  // each takes a byte at least: its keyword or its comma
// The line numbers that the jumps of a tokenized line go to: the places
// where digits stand, and the bare ones. Gives how many.
int findjumps(const unsigned char* line, int dialect, linejump* jumps);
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

// What checklisting found.
constexpr int checkclean = 0;     // nothing
constexpr int checkfound = 1;     // findings, each a message at its line
constexpr int checkunseekable = 2;  // the listing cannot be read twice (a pipe): not checked whole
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
// a petcat program without a header as for output mode.
int checklisting(workspace& space, bytestream& listing, int forced, bool autodialect, const messagesink& messages,
                 const sectionwatch* watch = nullptr, const linenumbering& numbering = {},
                 const notation& how = tok64, const char* unnamed = nullptr);

}  // namespace morvane

#endif
