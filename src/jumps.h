// The jump reader: where a tokenized line takes a line number. It reads
// nothing but the line's bytes and the dialect's tokens, so the tokenizer,
// labels and check mode, which all read those places, stand above it.
#ifndef MORVANE_JUMPS_H
#define MORVANE_JUMPS_H

#include "tables.h"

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

}  // namespace morvane

#endif
