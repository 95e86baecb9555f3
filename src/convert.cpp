// The conversions of the modes: every program of a source listed, every
// section of a listing tokenized into a sink.
#include "convert.h"

#include <cstdio>
#include <cstring>

#include "engine.h"
#include "diskgeometry.h"
#include "t64.h"
#include "tokenizer.h"

namespace morvane {

unsigned long listprograms(workspace& space, const programsource& source, const listoptions& options, const textsink& listing,
                           const messagesink& messages)
{
    engine& work = enginein(space);
    listoptions bound = options;
    bound.how = boundnotation(work, options.how);
    unsigned long listed = 0;
    program item;
    while (source.next(source.context, &item)) {
        if (item.member && !options.quiet) say(messages, messagekind::progress, 0, "Converting: %s\n", item.name);
        if (listprogram(item, bound, listing, messages, work.chain, work.labels)) ++listed;
    }
    return listed;
}

void hintcontainer(const unsigned char* start, std::size_t count, std::uint64_t size, const char* name,
                   const char* archiveoption, const char* diskoption, const messagesink& messages)
{
    unsigned maximum;
    unsigned used;
    if (archiveoption && count >= t64headersize
        && checkvalidheader(start, &maximum, &used, name, nomessages) == 0) {
        say(messages, messagekind::notice, 0, "* %s is a T64 archive: %s reads it\n", name, archiveoption);
        return;
    }
    if (!diskoption) return;
    for (const disklayout& layout : disklayouts)
        if (size == static_cast<std::uint64_t>(layout.size))
            say(messages, messagekind::notice, 0, "* %s has the size of a disk image: %s reads it\n", name, diskoption);
}

namespace {

// A program gathers here and goes to the sink a block at a time.
constexpr std::size_t programblock = 16384;
struct programout {
    const programsink* sink;
    std::size_t used;
    unsigned char block[programblock];
};

void flush(programout& out)
{
    if (out.used) out.sink->write(out.sink->context, out.block, out.used);
    out.used = 0;
}

void putbytes(programout& out, const unsigned char* bytes, std::size_t count)
{
    if (programblock - out.used < count) flush(out);
    std::memcpy(out.block + out.used, bytes, count);
    out.used += count;
}

void putword(programout& out, unsigned value)
{
    unsigned char word[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>((value >> 8) & 0xFF)};
    putbytes(out, word, sizeof word);
}

// Writes one tokenized line behind its link; current moves on past it.
void putline(programout& out, const unsigned char* tokens, int length, int& current)
{
    current += length + 2;
    putword(out, static_cast<unsigned>(current));
    putbytes(out, tokens, static_cast<std::size_t>(length));
}

// A section line as output mode takes it: "Line too long" for every
// continuation line that had to be dropped, with no line end, so that the
// tokenizer's messages for the line follow on the same line.
bool nextline(listingreader& reader, sectionline* line, const messagesink& messages)
{
    bool more = readsectionline(reader, line);
    for (int i = 0; i < line->dropped; ++i) say(messages, messagekind::error, line->line, "Line too long");
    return more;
}

void reportsplit(int split, const unsigned char* tokens, unsigned long at, const notation& how,
                 const messagesink& messages)
{
    unsigned number = tokens[0] | tokens[1] << 8;
    if (split == splitline)
        say(messages, messagekind::notice, at, "* Line longer than %d characters, split at line %u\n", linemaxof(how),
            number);
    else
        say(messages, messagekind::notice, at, "* Continuation line longer than %d characters, split at line %u\n",
            continuationmaxof(how), number);
}

// Addresses have 16 bits: a program whose last byte lies past 0xFFFF has
// links, and an end address, that wrap around.
void reportwrap(int address, int last, const char* name, const messagesink& messages)
{
    long span = static_cast<long>(last) - address;
    if ((static_cast<unsigned>(address) & 0xFFFF) + span > 0xFFFF)
        say(messages, messagekind::notice, 0, "* Program runs past address ffff, its addresses wrap: %s\n", name);
}

// The lines of one section to the sink, by its plan where it follows the
// new rules; gives the address of the program's last byte, at address.
// faults: the lines with a fault. Once an error of the labels or the
// numbers is found, nothing more goes to the sink.
int writesection(listingreader& reader, const sectionstart& section, int address, const programsink& sink,
                 const messagesink& messages, sectionplan* plan, unsigned* faults)
{
    int dialect = section.dialect;
    notation how = reader.how;
    if (section.charset >= 0) how.charset = section.charset;
    programout out;
    out.sink = &sink;
    out.used = 0;
    unsigned errors = 0;
    int current = address;
    sectionline line;
    unsigned char tokens[tokenizedmax];
    int length;
    while (nextline(reader, &line, messages)) {
        bool faulty;
        if (!plan) {
            const lineplace place = {line.line, nullptr};
            faulty = tokenize(line.text, line.size, tokens, &length, dialect, messages, &place, how) != 0;
        } else if (takeline(*plan, line, dialect, tokens, &length, &faulty, messages, nullptr, how) == linepassed) {
            continue;
        }
        if (faulty) ++errors;
        if (line.split) reportsplit(line.split, tokens, line.line, how, messages);
        if (!plan || !plan->errors) putline(out, tokens, length, current);
    }
    *faults = errors;
    if (plan && plan->errors) return current + 1;
    if (errors) {
        char summary[48];
        std::snprintf(summary, sizeof summary, "%u REM\"%u errors in tokenization", linenumberlast, errors);
        tokenize(summary, tokens, &length, dialect, messages);
        putline(out, tokens, length, current);
    }
    putword(out, 0);
    flush(out);
    return current + 1;
}

void skipsection(listingreader& reader, const messagesink& messages)
{
    sectionline line;
    while (nextline(reader, &line, messages)) {
    }
}

// A zero byte in a start line would end the name there, and the section
// would write a file of another name than the listing says: the section
// is refused, with the name shown whole.
void refusezeroed(const sectionstart& section, const messagesink& messages)
{
    constexpr char zero[] = "\\x00";
    char shown[searchlinemax * (sizeof zero - 1) + 1];
    std::size_t at = 0;
    for (std::size_t i = 0; i < section.namesize; ++i) {
        if (section.name[i]) {
            shown[at++] = section.name[i];
        } else {
            std::memcpy(shown + at, zero, sizeof zero - 1);
            at += sizeof zero - 1;
        }
    }
    shown[at] = '\0';
    say(messages, messagekind::error, 0, "Refusing to write a name that holds a control character: %s\n",
        shown);
}

}  // namespace

outcome tokenizelisting(workspace& space, bytestream& listing, const tokenizeoptions& options,
                        const programsink& sink, const messagesink& messages, unsigned long* unwhole)
{
    engine& work = enginein(space);
    sectionplan& plan = work.plan;
    const linenumbering& numbering = options.numbering;
    if (!listing.seekable && (numbering.number.given || numbering.renumber.given)) return outcome::unseekable;
    listingreader reader = readerof(listing, boundnotation(work, options.how), options.unnamed);
    reader.messages = messages;
    sectionstart section;
    while (findsection(reader, options.forced, options.autodialect, &section, messages)) {
        const char* name = section.name;
        if (!options.quiet) say(messages, messagekind::progress, section.line, "Tokenizing: %s\n", name);
        if (section.cut)
            say(messages, messagekind::notice, section.line,
                "* Start line longer than %d characters, section name cut: %s\n", searchlinemax, name);
        // A section's lines are read afresh: a piece cut from the line
        // before it is none of its own.
        reader.midline = false;
        if (std::strlen(name) < section.namesize) {
            refusezeroed(section, messages);
            skipsection(reader, messages);
            if (unwhole) ++*unwhole;
            continue;
        }
        bool planned = plansection(plan, reader, numbering, false) && plan.active;
        if (listing.failed) return outcome::unreadable;
        // Only the low 16 bits of an address line are written anywhere; the
        // rest would only make the links' sums overflow.
        int address = section.address & 0xFFFF;
        outcome ready = sink.begin(sink.context, name, address);
        if (ready == outcome::failed) return outcome::failed;
        if (ready == outcome::refused) {
            skipsection(reader, messages);
            if (unwhole) ++*unwhole;
            continue;
        }
        unsigned faults;
        int last = writesection(reader, section, address, sink, messages, planned ? &plan : nullptr, &faults);
        if (listing.failed) {
            sink.abandon(sink.context);
            return outcome::unreadable;
        }
        if (planned && plan.errors) {
            sink.abandon(sink.context);
            say(messages, messagekind::error, 0, "Not written, for the errors above: %s\n", name);
            if (unwhole) ++*unwhole;
            continue;
        }
        reportwrap(address, last, name, messages);
        if (sink.complete(sink.context, last) == outcome::failed) return outcome::failed;
        if (faults && unwhole) ++*unwhole;
    }
    return listing.failed ? outcome::unreadable : outcome::done;
}

namespace {

outcome refuse(void* context, const char* name, int)
{
    auto* refusal = static_cast<refusingsink*>(context);
    say(refusal->messages, messagekind::error, 0, "%s%s\n", refusal->prefix, refusal->name ? refusal->name : name);
    return outcome::refused;
}

void takenothing(void*, const unsigned char*, std::size_t) {}
outcome completenothing(void*, int) { return outcome::done; }
void abandonnothing(void*) {}

}  // namespace

programsink refusing(refusingsink* refusal) { return {refuse, takenothing, completenothing, abandonnothing, refusal}; }

}  // namespace morvane
