// The runs of the modes, as every edge calls them: the options checked and
// read into the rooms' own settings, the input opened through its
// container, the sinks put together, and each run's own messages said.
#include <cstring>
#include <new>

#include "engine.h"
#include "check.h"
#include "labels.h"
#include "tables.h"
#include "run.h"

namespace morvane {

namespace {

// Checks a mode's options, opens its input and connects the caller's reader and sinks to the
// lister, the tokenizer or the checker. The runs share one runstate in the workspace's engine, so
// the contexts that callbacks point at outlive the functions that set them. Listing pulls programs
// through nextsectioned, while writing pushes them through the chain that targetsink builds. An
// archive or image must be opened with opentarget or opennew before runwrite can write into it,
// and it stays open from run to run until closetarget or another opening.
static_assert(sizeof(runstate) <= runstatemax, "the engine holds the runs' state");
// statein builds the state in raw memory with placement new, which tests neither size nor
// alignment itself.
static_assert(alignof(runstate) <= 16, "the engine's memory for the runs is aligned for their state");

// Builds the state at the first call and returns the same one while runmade stays set, which keeps
// a target open between runs. Members without an initializer, such as stream and guard, hold no
// usable value until a run fills them.
runstate& statein(workspace& space)
{
    engine& work = enginein(space);
    if (!work.runmade) {
        new (work.runmemory) runstate;
        work.runmade = true;
    }
    // The cast pointer still refers to raw memory as the language sees it; launder gives one to
    // the object made there.
    return *std::launder(reinterpret_cast<runstate*>(work.runmemory));
}

// Even a query may come before the first run and has to build the state, so the constness is cast
// away.
const runstate& statein(const workspace& space) { return statein(const_cast<workspace&>(space)); }

// Passes the read on and notes a failure, because the layers above may treat a negative count as a
// plain end of the file. The flag is not cleared here, so one failed read marks the whole run.
long readguarded(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    auto* guard = static_cast<guardedreader*>(context);
    long got = guard->from.read(guard->from.context, offset, bytes, count);
    if (got < 0) guard->failed = true;
    return got;
}

// Clears the failure left by the run before. The reader returned points at run.guard, so a later
// call also redirects readers handed out earlier.
blockreader guarding(runstate& run, blockreader from)
{
    run.guard = {from, false};
    return {readguarded, &run.guard};
}

bool validreader(const blockreader& reader) { return reader.read != nullptr; }

bool validinput(const runinput& input) { return input.name && validreader(input.reader); }

bool validnumbering(const numbering& lines)
{
    // start and step count only when a numbering is given. A step of 0, which would never advance,
    // is refused.
    return !lines.given || (lines.start <= linenumberlast && lines.step >= 1 && lines.step <= linenumberlast);
}

// The settings every mode shares: false when one is out of its range.
bool validoptions(const runoptions& options)
{
    // The cast turns a negative value into a very large one, so a single comparison refuses both
    // ends: -1 becomes 4294967295 where unsigned has 32 bits. An enumerator added behind the last
    // one named below is refused until the name here changes.
    auto within = [](auto value, auto last) { return static_cast<unsigned>(value) <= static_cast<unsigned>(last); };
    return within(options.notation, listingnotation::unicode) && within(options.charset, characterset::text)
           && within(options.names, bracenames::other) && within(options.labels, labelstyle::kept)
           && validnumbering(options.number) && validnumbering(options.renumber);
}

// A dialect of the keyword tables, or none; automatic where the mode takes it.
bool knowndialect(basicdialect dialect, bool automatic)
{
    // Codes from 0, for no dialect, to dialectlast pass in every mode. runlist is the caller that
    // also lets automatic through; runwrite and runcheck hand on autodialect instead.
    int code = static_cast<int>(dialect);
    return (automatic && dialect == basicdialect::automatic) || (code >= 0 && code <= dialectlast);
}

// Whether the notation writes and reads the dialect; said when it does not.
bool notationtakes(const runoptions& options, const messagesink& messages)
{
    int dialect = static_cast<int>(options.dialect);
    // Only petcat is limited in its dialects, and a code of 0 or below names no keyword table that
    // petcatlists could be asked about.
    if (options.notation != listingnotation::petcat || dialect <= 0 || petcatlists(dialect)) return true;
    say(messages, messagekind::fatal, 0, "Notation petcat has no dialect %s\n", basicname(dialect));
    return false;
}

notation notationof(const runoptions& options)
{
    return {static_cast<int>(options.notation), static_cast<int>(options.charset),
            options.names == bracenames::other};
}

// Reports a section as whole once for each program begun: clearing begun makes a second call do
// nothing. The caller may leave ended null.
void closesection(sectionedsource& sections)
{
    const listingout& listing = sections.listing;
    if (sections.begun && listing.ended) listing.ended(listing.context);
    sections.begun = false;
}

// A request for the next program shows that the lister is done with the one before, so that
// section is closed first. Two programs give the order next, ended, next, ended, and a last next
// that returns false.
bool nextsectioned(void* context, program* item)
{
    auto& sections = *static_cast<sectionedsource*>(context);
    closesection(sections);
    sections.begun = sections.source.next(sections.source.context, item);
    return sections.begun;
}

// The containers input mode reads, in the order of their kind: each opens
// the input as its source, or says why not: false.
bool openprogramfile(runstate& run, const runinput& input, programsource* source)
{
    *source = programfilesource(&run.program, &run.stream, input.program ? input.program : input.name, input.size);
    // Any bytes may be a program file, so nothing can be refused here; runlist hints at another
    // kind when nothing was listed.
    return true;
}

// opent64 has already read the header from run.stream, and the source seeks to each entry and its
// data. This is why runlist turns away an archive that is not seekable.
bool openarchive(runstate& run, const runinput& input, programsource* source)
{
    if (!opent64(&run.archive, &run.stream, input.name, run.messages)) return false;
    *source = t64source(&run.archive);
    return true;
}

bool opendiskimage(runstate& run, const runinput& input, programsource* source)
{
    // An unknown size is negative and must not turn into a huge unsigned number, so it counts as
    // 0.
    std::uint64_t size = input.size > 0 ? static_cast<std::uint64_t>(input.size) : 0;
    // The image is read by offset, beside run.stream but through the same guard, so its read
    // errors reach the run's result too. The null functions leave it without a way to write or
    // resize.
    run.imagefile = {{readguarded, &run.guard}, nullptr, nullptr, nullptr, size};
    // A nonzero result means that the image was not recognized.
    if (identifydisk(&run.image, &run.imagefile, input.name, run.messages)) {
        say(run.messages, messagekind::fatal, 0, "File is not a disk image: %s\n", input.name);
        return false;
    }
    opendiskreader(&run.disk, &run.image);
    *source = disksource(&run.disk);
    return true;
}

// options.input is the index, so runlist must check its range first. The assertion below stops the
// build when the kinds are renumbered.
bool (*const containers[])(runstate&, const runinput&, programsource*) = {openprogramfile, openarchive,
                                                                          opendiskimage};
static_assert(static_cast<int>(inputkind::programfile) == 0 && static_cast<int>(inputkind::archive) == 1
              && static_cast<int>(inputkind::diskimage) == 2);

// A file given as a program file that gave none: the hint of what it is
// when it leaves no doubt, from its header and its size. Only what has a
// size is read again for its header: a pipe named as a file has gone on.
void hint(const runinput& input, const messagesink& messages)
{
    unsigned char header[t64headersize];
    // This read goes to the caller's reader and not through the guard, so its failure leaves the
    // run's result alone. Without a size, or after a failure, hintcontainer is told that the
    // header holds 0 bytes.
    long count = input.size >= 0 ? input.reader.read(input.reader.context, 0, header, sizeof header) : 0;
    std::uint64_t size = input.size > 0 ? static_cast<std::uint64_t>(input.size) : 0;
    hintcontainer(header, count > 0 ? static_cast<std::size_t>(count) : 0, size, input.name, input.archiveoption,
                  input.diskoption, messages);
}

// The rules of a listing's names, which need no file system: a program is
// written only below the folder it is written in, never over the listing,
// and never under a name a terminal or a shell would take for more.
bool holdscontrol(const char* name)
{
    bool control;
    // namecharacter gives the length of each character, so one of several bytes is judged and
    // passed over as a whole.
    for (int length; (length = namecharacter(name, &control)) > 0; name += length)
        if (control) return true;
    return false;
}

bool staysinside(const char* name, char separator)
{
    // The slash divides parts on every system, beside the system's own separator.
    auto isseparator = [separator](char c) { return c == '/' || c == separator; };
    if (isseparator(name[0])) return false;
    // "C:x" leads to another drive without beginning with a separator. Testing name[0] first keeps
    // an empty name from being read beyond its end.
    if (separator == '\\' && name[0] && name[1] == ':') return false;  // a drive
    for (const char* part = name; *part;) {
        const char* end = part;
        while (*end && !isseparator(*end)) ++end;
        // Only a part of exactly two dots climbs: "a/../b" is refused, while "a..b" passes.
        if (end - part == 2 && part[0] == '.' && part[1] == '.') return false;
        part = *end ? end + 1 : end;
    }
    return true;
}

// A part that begins with a dot is a hidden file or folder, the places
// where shells, editors and version control keep what they run: never a
// BASIC program's.
bool hiddenpart(const char* name, char separator)
{
    // The dot must open a part: "a/.b" is hidden and "a.b" is not. Comparing with name first keeps
    // part[-1] from reading before the string.
    for (const char* part = name; *part; ++part)
        if (*part == '.' && (part == name || part[-1] == '/' || part[-1] == separator)) return true;
    return false;
}

// Returns the opening words of the message for the first rule broken, or null when the name
// passes. The order picks the message: "../.a" breaks two rules and is reported as outside the
// current directory.
const char* refusal(const namerules& rules, const char* name)
{
    if (rules.ownname && std::strcmp(name, rules.ownname) == 0) return "Refusing to overwrite an input file: ";
    if (holdscontrol(name)) return "Refusing to write a name that holds a control character: ";
    if (!staysinside(name, rules.separator)) return "Refusing to write outside the current directory: ";
    if (hiddenpart(name, rules.separator))
        return "Refusing to write a file whose name or directory begins with a dot: ";
    // A name with a separator needs a folder, so without folders it is refused in the words of a
    // failed opening.
    if (!rules.folders && (std::strchr(name, '/') || std::strchr(name, rules.separator)))
        return "Unable to open output file: ";
    return nullptr;
}

// Judges the name before the caller's files hear of it: a refused one is reported here and their
// begin is not called.
outcome beginruled(void* context, const char* name, int address)
{
    auto* rules = static_cast<namerules*>(context);
    if (const char* refused = refusal(*rules, name)) {
        say(*rules->messages, messagekind::error, 0, "%s%s\n", refused, name);
        return outcome::refused;
    }
    // Only the pointer is kept, so the name must stay valid until completeruled may need it for
    // its message.
    rules->name = name;
    return rules->files.begin(rules->files.context, name, address);
}

void writeruled(void* context, const unsigned char* bytes, std::size_t count)
{
    const programsink& files = static_cast<namerules*>(context)->files;
    files.write(files.context, bytes, count);
}

outcome completeruled(void* context, int end)
{
    auto* rules = static_cast<namerules*>(context);
    outcome result = rules->files.complete(rules->files.context, end);
    // Only a failure is put into words here; each outcome goes back unchanged.
    if (result == outcome::failed)
        say(*rules->messages, messagekind::error, 0, "Unable to write output file: %s\n", rules->name);
    return result;
}

void abandonruled(void* context)
{
    const programsink& files = static_cast<namerules*>(context)->files;
    files.abandon(files.context);
}

// Stands before an archive or image and passes every call on; its one addition is the note that
// completereceiving takes.
outcome beginreceiving(void* context, const char* name, int address)
{
    const programsink& sink = static_cast<receivingsink*>(context)->sink;
    return sink.begin(sink.context, name, address);
}

void writereceiving(void* context, const unsigned char* bytes, std::size_t count)
{
    const programsink& sink = static_cast<receivingsink*>(context)->sink;
    sink.write(sink.context, bytes, count);
}

outcome completereceiving(void* context, int end)
{
    auto* into = static_cast<receivingsink*>(context);
    outcome result = into->sink.complete(into->sink.context, end);
    // Only a completed program counts. A later failure does not clear the flag, so it tells
    // whether at least one program went in since opentarget.
    if (result == outcome::done) *into->received = true;
    return result;
}

void abandonreceiving(void* context)
{
    const programsink& sink = static_cast<receivingsink*>(context)->sink;
    sink.abandon(sink.context);
}

// The wrappers above call all four functions without testing them, so each must be there.
bool validsink(const programsink& sink) { return sink.begin && sink.write && sink.complete && sink.abandon; }

// The sink of the target, as the caller wraps it, behind the watch of names.
bool targetsink(runstate& run, const runoptions& options, const runtarget& target, bool input, programsink* sink)
{
    char kind = programfilename;
    if (options.output == outputkind::programfiles) {
        if (!validsink(target.files)) return false;
        run.rules = {target.files, target.ownname, target.folders, target.separator, &run.messages, nullptr};
        *sink = {beginruled, writeruled, completeruled, abandonruled, &run.rules};
    } else {
        // opentarget must have succeeded for this very kind: an open archive does not serve a run
        // that asks for an image.
        if (!run.targetopen || run.targetkind != options.output) return false;
        bool archive = options.output == outputkind::archive;
        kind = archive ? archiveentryname : diskfilename;
        // input says that prepare answered with refused. The refusing sink then stands where the
        // writing one would, and the tokenizer still runs over the listing.
        if (input) {
            run.refusal = {"Refusing to overwrite an input file: ", run.targetname, run.messages};
            *sink = refusing(&run.refusal);
        } else {
            run.receiving = {
                archive ? t64sink(&run.writer) : disksink(&run.diskfiles, &run.targetimage, options.replace),
                &run.received};
            *sink = {beginreceiving, writereceiving, completereceiving, abandonreceiving, &run.receiving};
        }
    }
    // Each step puts another sink in front of the last. A program therefore meets the watch of
    // names first, then the caller's wrapping, and the rules or the target at the end.
    if (target.around) *sink = target.around(target.context, *sink);
    if (target.names) {
        run.watched.sink = *sink;
        run.watched.kind = kind;
        run.watched.names = target.names;
        run.watched.messages = run.messages;
        *sink = watching(&run.watched);
    }
    return true;
}

bool validoutput(outputkind kind)
{
    return static_cast<unsigned>(kind) <= static_cast<unsigned>(outputkind::diskimage);
}

bool validfile(const blockfile& file) { return validreader(file.reader) && file.write && file.resize; }

// A blank archive or image written into the empty file, whose size follows.
bool format(outputkind kind, blockfile& file, const char* name)
{
    if (!name || !validfile(file)) return false;
    if (kind == outputkind::archive) return formatt64(&file);
    // The drive comes from the name, since an empty file has nothing to tell it by; 0 means that
    // none was found. Program files have no blank form and end in false.
    int drive = diskdrive(name);
    return kind == outputkind::diskimage && drive && formatdisk(&file, drive, name);
}

// The name is copied because messages and targetname use it long after opentarget has returned. A
// longer name is cut to targetnamemax bytes, and the array has one more for the NUL.
void copyname(runstate& run, const char* name)
{
    std::size_t length = std::strlen(name);
    if (length > targetnamemax) length = targetnamemax;
    std::memcpy(run.targetname, name, length);
    run.targetname[length] = '\0';
}

}  // namespace

// Settles arguments and options before the first read, so an invalid call leaves the input
// untouched. Afterwards failed means that the container did not open, unreadable that a read
// failed, and incomplete that no program was listed.
outcome runlist(workspace& space, const runoptions& options, const runinput& input, const listingout& listing,
                messagesink messages)
{
    runstate& run = statein(space);
    run.messages = messages;
    if (!validinput(input) || !listing.text.write) return outcome::invalid;
    // This also keeps the index into containers within the table.
    if (static_cast<unsigned>(options.input) > static_cast<unsigned>(inputkind::diskimage)) {
        say(run.messages, messagekind::fatal, 0, "No such kind of file: %s\n", input.name);
        return outcome::invalid;
    }
    if (!knowndialect(options.dialect, true)) {
        say(run.messages, messagekind::fatal, 0, "No such dialect: %d\n", static_cast<int>(options.dialect));
        return outcome::invalid;
    }
    if (!validoptions(options)) return outcome::invalid;
    if (!notationtakes(options, run.messages)) return outcome::invalid;
    // Archives and images are read at offsets, which a pipe has not.
    if (!input.seekable && options.input == inputkind::archive) {
        say(run.messages, messagekind::fatal, 0, "T64 archives are not read from the standard input: %s\n",
            input.name);
        return outcome::failed;
    }
    if (!input.seekable && options.input == inputkind::diskimage) {
        say(run.messages, messagekind::fatal, 0, "Disk images are not read from the standard input: %s\n",
            input.name);
        return outcome::failed;
    }
    openstream(run.stream, guarding(run, input.reader), 0, input.seekable);
    // From here on inputoffset may ask the stream, whose fields held nothing before.
    run.reading = true;
    // A read error at the start does not pass for a file with nothing in it.
    if (fillstream(run.stream), run.stream.failed) return outcome::unreadable;
    programsource source;
    // The opener has already said why it failed.
    if (!containers[static_cast<int>(options.input)](run, input, &source)) return outcome::failed;
    // begun starts as false, so the first request does not end a section that never began.
    run.sections = {source, listing, false};
    const listoptions settings = {options.convertall,
                                  options.strict,
                                  options.exact,
                                  options.quiet,
                                  static_cast<int>(options.dialect),
                                  static_cast<int>(options.labels),
                                  notationof(options)};
    unsigned long listed =
        listprograms(space, {nextsectioned, &run.sections}, settings, listing.text, run.messages);
    // Does nothing if the lister asked until no program was left; it closes the last section of a
    // lister that stopped sooner.
    closesection(run.sections);
    // A read error looks like the end of the file to the line walk; the
    // listing holds what was read.
    if (run.guard.failed) return outcome::unreadable;
    // Archives and images passed a test when they were opened, so only a program file may turn out
    // to be something else.
    if (!listed && options.input == inputkind::programfile && input.seekable) hint(input, run.messages);
    return listed ? outcome::done : outcome::incomplete;
}

// Turns a listing into programs and hands them to the chain of sinks. A failed first read ends the
// run before target.prepare is called, so an unreadable listing does not touch the output.
outcome runwrite(workspace& space, const runoptions& options, const runinput& input, const runtarget& target,
                 messagesink messages, unsigned long* unwhole)
{
    runstate& run = statein(space);
    run.messages = messages;
    if (!validinput(input)) return outcome::invalid;
    if (!validoutput(options.output) || !knowndialect(options.dialect, false) || !validoptions(options)
        || !notationtakes(options, run.messages))
        return outcome::invalid;
    openstream(run.stream, guarding(run, input.reader), 0, input.seekable);
    run.reading = true;
    if (fillstream(run.stream), run.stream.failed) return outcome::unreadable;
    outcome prepared = target.prepare ? target.prepare(target.context) : outcome::done;
    // refused does not end the run here: for an archive or image, targetsink answers it with the
    // refusing sink. Every other outcome except done goes straight back to the caller.
    if (prepared != outcome::done && prepared != outcome::refused) return prepared;
    programsink sink;
    if (!targetsink(run, options, target, prepared == outcome::refused, &sink)) return outcome::invalid;
    const tokenizeoptions settings = {static_cast<int>(options.dialect),  options.autodialect, options.quiet,
                                      {options.number, options.renumber}, notationof(options), input.program};
    unsigned long faulty = 0;
    outcome result = tokenizelisting(space, run.stream, settings, sink, run.messages, &faulty);
    // The count is added and not set, so a caller can total several runs, and it is passed on even
    // when this run failed.
    if (unwhole) *unwhole += faulty;
    if (result != outcome::done) return result;
    return faulty ? outcome::incomplete : outcome::done;
}

// Reads the listing without any sink, so no target has to be open. Names are compared only when
// the caller gives a set for them; otherwise the watch is made but not handed on.
outcome runcheck(workspace& space, const runoptions& options, const runinput& input, nameset* names,
                 messagesink messages)
{
    runstate& run = statein(space);
    run.messages = messages;
    if (!validinput(input) || !knowndialect(options.dialect, false) || !validoptions(options)
        || !notationtakes(options, run.messages))
        return outcome::invalid;
    openstream(run.stream, guarding(run, input.reader), 0, input.seekable);
    run.reading = true;
    run.names = {names, input.name};
    const sectionwatch watch = watchnames(&run.names);
    outcome result = checklisting(space, run.stream, static_cast<int>(options.dialect), options.autodialect,
                                  run.messages, names ? &watch : nullptr, {options.number, options.renumber},
                                  notationof(options), input.program);
    // This result is returned before the guard is asked; any other gives way to unreadable once a
    // read has failed.
    if (result == outcome::unseekable) return result;
    return run.guard.failed ? outcome::unreadable : result;
}

outcome opentarget(workspace& space, outputkind kind, blockfile file, const char* name, messagesink messages)
{
    runstate& run = statein(space);
    // Cleared before any test and set again only at the end, so a failed opening also closes the
    // target that was open before.
    run.targetopen = false;
    if (!name || kind == outputkind::programfiles || !validoutput(kind) || !validfile(file))
        return outcome::invalid;
    run.targetmessages = messages;
    // The writers keep the address of this copy, not of the caller's file. Writes to an archive
    // raise its size, which targetsize reports.
    run.targetfile = file;
    run.targetkind = kind;
    run.received = false;
    copyname(run, name);
    if (kind == outputkind::archive) {
        // Opening may itself write: an append that was cut off before its used count is completed
        // here.
        if (!opent64writer(&run.writer, &run.targetfile, run.targetmessages)) return outcome::failed;
    } else {
        if (identifydisk(&run.targetimage, &run.targetfile, run.targetname, run.targetmessages)) {
            say(run.targetmessages, messagekind::fatal, 0, "File is not a disk image: %s\n", run.targetname);
            return outcome::failed;
        }
        char reason[160];
        // An image may be recognized and still be unsound, so it is checked before any program
        // goes in. A nonzero result comes with the reason for the message.
        if (checkdisk(&run.targetimage, reason, sizeof reason)) {
            say(run.targetmessages, messagekind::fatal, 0, "Refusing to write into disk image %s: %s\n",
                run.targetname, reason);
            return outcome::failed;
        }
    }
    run.targetopen = true;
    return outcome::done;
}

// Only writes the blank form; opentarget must still follow before a run can write into it. The
// file is taken by value, so its new size does not reach the caller's own copy.
bool formattarget(outputkind kind, blockfile file, const char* name) { return format(kind, file, name); }

outcome opennew(workspace& space, newtarget kind, blockfile file, messagesink messages)
{
    // The names must stand in the order of newtarget's values, which index them, and format finds
    // the drive of a new image from its name.
    constexpr const char* names[] = {archivename, "morvane.d64", "morvane.d71", "morvane.d81"};
    auto which = static_cast<unsigned>(kind);
    if (which >= sizeof names / sizeof names[0]) return outcome::invalid;
    const char* name = names[which];
    outputkind output = kind == newtarget::archive ? outputkind::archive : outputkind::diskimage;
    if (!format(output, file, name)) {
        // A failed creation closes the target open before, just as a failed opentarget does.
        statein(space).targetopen = false;
        // A file that lacks a function is the caller's error and gets no message; a blank form
        // that could not be written does.
        if (!validfile(file)) return outcome::invalid;
        say(messages, messagekind::fatal, 0,
            output == outputkind::archive ? "Unable to create output file %s\n"
                                          : "Unable to create output file: %s\n",
            name);
        return outcome::failed;
    }
    // format has brought the size in this copy up to date, so the opening sees the file as it now
    // is.
    return opentarget(space, output, file, name, messages);
}

void announce(const runoptions& options, const char* name, messagesink messages)
{
    if (!options.quiet && name) say(messages, messagekind::progress, 0, "Processing: %s\n", name);
}

// Counts what was taken from the stream, not what was read ahead: with 16384 bytes read and 100
// taken, 16384 - (16384 - 100) = 100. The position stays available after the run. A disk image is
// read beside the stream, so its progress does not show here.
std::uint64_t inputoffset(const workspace& space)
{
    const runstate& run = statein(space);
    return run.reading ? streamoffset(run.stream) : 0;
}

// The pointer leads into the workspace, and the next opening writes over the name it shows.
const char* targetname(const workspace& space)
{
    const runstate& run = statein(space);
    return run.targetopen ? run.targetname : nullptr;
}

std::uint64_t targetsize(const workspace& space)
{
    const runstate& run = statein(space);
    return run.targetopen ? run.targetfile.size : 0;
}

// Must be asked before closetarget, since a closed target gives false even when programs went in.
bool targetreceived(const workspace& space)
{
    const runstate& run = statein(space);
    return run.targetopen && run.received;
}

// Only forgets the target: nothing is written, and the file stays the caller's to close. A second
// call changes nothing.
void closetarget(workspace& space) { statein(space).targetopen = false; }

}  // namespace morvane
