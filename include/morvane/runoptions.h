// What a run of a mode is asked to do, and what it comes to: the options
// every edge (the program's command line, the web page, a library user)
// fills in by name, and the one result of every call.
#ifndef MORVANE_RUNOPTIONS_H
#define MORVANE_RUNOPTIONS_H

#include <cstddef>

namespace morvane {

// What a call comes to: done, or why not. Everything but done is a
// failure of some kind, so a caller may test for done alone.
enum class outcome : unsigned char {
    done,        // all of it done
    incomplete,  // ran to its end, not all converted: no program listed, a section not written whole
    found,       // check mode: faults found, each a message at its line
    refused,     // a sink's answer: not this program (its message said why); the run goes on
    failed,      // the run ended here; its message said why
    unreadable,  // the input could not be read to its end: what was read is converted
    unseekable,  // the input is to be read twice and cannot be (a pipe): nothing converted
    invalid,     // an argument out of range, or missing: nothing done
};

// The dialects, by the codes of their keyword tables. none: no dialect
// forced, the load address (input mode) or a section's address line
// (output and check mode) tells; automatic: input mode only, by the load
// address and for 0x1001 by the bytes of the program.
enum class basicdialect : int {
    automatic = -1,
    none = 0,
    c64basic = 1,
    graphics52 = 2,
    tfc3 = 3,
    c128basic70 = 4,
    c128basic71 = 5,
    basic35 = 6,
    basic4 = 7,
    basic1 = 8,
    simonsbasic = 9,
    basic10 = 10,
    basic65 = 11,
};

enum class listingnotation : unsigned char { tok64, petcat, unicode };
// The character set of a Unicode listing: the one the machines start in
// (capitals and graphics), or lower and upper case.
enum class characterset : unsigned char { graphics, text };
// The brace names read: the notation's own, or also those other tools write.
enum class bracenames : unsigned char { own, other };
// Input mode with labels: none, labels at the jump targets and no line
// numbers (output mode renumbers from 10 by 10), or every number kept.
enum class labelstyle : unsigned char { none, renumbered, kept };
// What input mode reads a file as.
enum class inputkind : int { programfile, archive, diskimage };
// Where output mode writes the programs: program files through the
// caller's sink, or into the archive or image opened with opentarget.
enum class outputkind : int { programfiles, archive, diskimage };

// Lines numbered from start, step apart. given: the option asks for it.
struct numbering {
    bool given;
    unsigned start;
    unsigned step;
};

// One value for every mode; each reads the fields that concern it. New
// fields go at the end, so that a caller's designated initializers keep
// their sense.
struct runoptions {
    inputkind input = inputkind::programfile;      // input mode: -t, --disk
    outputkind output = outputkind::programfiles;  // output mode: -t, --disk=IMAGE
    basicdialect dialect = basicdialect::none;     // -2 and its kin, --dialect
    bool autodialect = false;                      // output and check mode: --auto
    listingnotation notation = listingnotation::tok64;
    characterset charset = characterset::graphics;
    bracenames names = bracenames::own;
    labelstyle labels = labelstyle::none;
    numbering number = {};    // output and check mode: --number
    numbering renumber = {};  // output and check mode: --renumber
    bool convertall = false;  // input mode: -a, every load address
    bool strict = false;      // input mode: -s
    bool exact = false;       // input mode: --exact
    bool quiet = false;       // no "Processing:", "Converting:" and "Tokenizing:" lines
    bool replace = false;     // output mode into an image: --replace
};

// The names the sections of a run write, each with the kind of container
// it names a file of, so that a later section that writes one again is
// told so. One block of the caller's memory holds them: the names at its
// start, a table of them at its end. resize gives a block of at least size
// bytes that holds what the old one held (as realloc does), or null, and
// the set then stays as it was: a name it has no room for goes
// unremembered. The block is the caller's to free; {resize, context} and
// nothing else make a new set.
struct nameset {
    unsigned char* (*resize)(void* context, unsigned char* block, std::size_t size);
    void* context;
    unsigned char* block;
    std::size_t room;   // bytes of the block
    std::size_t used;   // bytes of names at its start
    std::size_t count;  // names
    std::size_t slots;  // of the table, a power of two, more than twice count
};
// A new run begins; the block stays for it.
void forgetnames(nameset& set);

}  // namespace morvane

#endif
