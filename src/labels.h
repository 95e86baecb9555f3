// Writing BASIC without line numbers: label lines that name the BASIC line
// after them, lines numbered by rule, renumbering with every jump target,
// and listings with labels at the jump targets. Every place where a line
// number goes is read by the jump reader (visitjumps), as check mode reads it.
#ifndef MORVANE_LABELS_H
#define MORVANE_LABELS_H

#include "stream.h"
#include "listing.h"
#include "morvane/message.h"
#include "notation.h"
#include "morvane/runoptions.h"
#include "tables.h"
#include "tokenizer.h"

namespace morvane {

constexpr unsigned numberingstart = 10;
constexpr unsigned numberingstep = 10;
// "START,STEP", or "START" with the usual step; null for both as usual.
// False when it is neither, or start passes 63999, or step is not 1 to 63999.
bool readnumbering(const char* text, numbering* result);

// How output mode and check mode number the lines of a section: --number
// numbers the lines without a number in every section, --renumber every
// line of every section.
struct linenumbering {
    numbering number;
    numbering renumber;
};

// Whether the text holds a label line: "@name" and nothing else but blanks
// and tabs around it. name: behind the @, length characters of it.
bool islabelline(const char* text, const char** name, int* length);

// What the first reading of a section found, for the second one: whether
// its lines follow the new rules, its labels and the line each names, and
// for renumbering the new number of every line.
constexpr int labelsmax = 16384;        // labels of one section
constexpr int labeltextmax = 262144;    // the characters of their names together
constexpr int labelslots = 2 * labelsmax;  // the table that finds them by name
struct labelentry {
    unsigned name;         // where its name begins in the plan's text
    int length;
    unsigned number;       // of the line it names, as the section numbers it
    unsigned long line;    // of the listing, where it is first defined
    bool named;            // a BASIC line follows it
    int slot;
};
struct sectionplan {
    linenumbering options;
    bool labeled;      // the section holds a label line
    bool numbered;     // lines without a number are numbered, empty ones passed over: labeled, or --number
    bool renumbering;  // --renumber
    bool active;       // any of the three: the section is read by the new rules
    bool stopped;      // the first reading found the stop line
    bool crowded;      // more labels than the table holds
    unsigned long lastline;  // of the listing: the last BASIC line of the section, 0 for none
    int labelcount;
    unsigned textused;
    labelentry labels[labelsmax];
    unsigned short slots[labelslots];  // a label's index + 1, 0 for none
    char text[labeltextmax];
    // The line numbers the section has (as its lines store them, where it is
    // read as ever), and in renumbering the new one of each.
    unsigned char present[(linenumberlast + 1 + 7) / 8];
    unsigned short renumbered[linenumberlast + 1];
    bool keeping;      // renumbering that keeps every number: the targets are only looked up
    // As the second reading goes.
    bool any;          // a BASIC line came before
    unsigned last;     // its number
    unsigned long index;  // of the BASIC line at hand
    unsigned long errors;
    bool overflowed;   // the new numbers have passed 63999: said once
    bool crowdsaid;
    unsigned char marks[tokenizedmax / 8];  // of the line taken last: the bytes where a label stood
};
// Whether a label stood at byte at of the line, by its marks.
inline bool labelat(const unsigned char* marks, int at) { return marks[at / 8] >> (at % 8) & 1; }

// Reads the section from where reader stands up to its stop line, once
// for whether it holds a label line and, where its lines follow the new
// rules or numbers is asked for (the line numbers it has, as check mode
// wants them), once more for its plan; then puts reader back where it
// stood. False when the stream cannot go back: plan is then read as ever.
bool plansection(sectionplan& plan, listingreader& reader, const linenumbering& options, bool numbers);
// Whether the plan has the line number n.
inline bool hasline(const sectionplan& plan, unsigned n)
{
    return n <= linenumberlast && (plan.present[n / 8] >> (n % 8) & 1);
}

// What the second reading makes of one line of a section that follows the
// new rules: a label line, or an empty line where lines are numbered, is
// passed over; any other is tokenized with its labels and its number, and
// renumbered, into tokens (*length bytes; *faulty: the tokenizer's own
// fault, its message said; plan.marks: where labels stood). Every error of
// the new rules is a finding at the line, and counts in plan.errors. hint
// as for tokenize.
constexpr int linepassed = 0;
constexpr int linetokenized = 1;
int takeline(sectionplan& plan, const sectionline& line, int dialect, unsigned char* tokens, int* length,
             bool* faulty, const messagesink& messages,
             bool (*hint)(const char*, const char*, char*) = nullptr, const notation& how = tok64);

// How input mode lists with labels: every jump target named @lN (N its line
// number) and no line numbers, so that output mode gives the program
// renumbered from 10 by 10, as --renumber does; or every line with its
// number (kept).
constexpr int labelsnone = 0;
constexpr int labelsrenumbered = 1;
constexpr int labelskept = 2;

// The lines of a program as input mode lists them, for a listing with
// labels: count lines, each given by text (its line of the listing, line
// number first, linetextmax characters at most) on request, any number of
// times and in any order.
struct listedlines {
    unsigned long count;
    void (*text)(void* context, unsigned long index, char* text);
    void* context;
    int dialect;
    bool exact;  // the text reads back to the very bytes; so must the text with labels
    notation how;  // of the text
};
// What listing with labels works in, a workspace's: the program's plain
// listing planned as output mode would read it, the line at hand, the
// targets of the jumps, and the first finding that says why a program is
// listed without labels.
struct listedline {
    char text[linetextmax];
    unsigned char tokens[tokenizedmax];
    int positions[tokenizedmax];
    int length;
    unsigned number;
};
struct firstfinding {
    bool said;
    unsigned long line;
    char text[messagemax];
};
constexpr int labeledtextmax = listinglinemax + 8 * tokenizedmax;  // labels are longer than numbers
struct labelwork {
    sectionplan plan;
    listedline listed;
    sectionline asread;
    char labeled[labeledtextmax];
    unsigned char targets[(linenumberlast + 1 + 7) / 8];
    firstfinding first;
};
// Writes the lines with labels, as mode asks; or, when renumbering them
// would fail, says why in a "* " message naming the program and writes
// nothing: false.
bool listlabeled(const listedlines& lines, int mode, const char* name, const textsink& listing,
                 const messagesink& messages, labelwork& work);

}  // namespace morvane

#endif
