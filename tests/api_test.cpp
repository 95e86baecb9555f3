// The library as a user takes it, through morvane.h alone: every call
// given nothing, nothing at all, or a value out of its range says so in its
// result (and in a message where the program would say one), and touches
// nothing it was not given.
#include "morvane/morvane.h"

#include "grownfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace morvane;

namespace {

// Texts run together without a separator while kinds gets one entry a call, so kinds tells how
// many messages came, even one whose text is empty.
struct heard {
    std::string text;
    std::vector<messagekind> kinds;
};

void hear(void* context, const message& said)
{
    auto* into = static_cast<heard*>(context);
    into->text += said.text;
    into->kinds.push_back(said.kind);
}

// Appends by size, so a piece of the listing may hold zero bytes and needs no terminator.
bool collect(void* context, const char* text, std::size_t size)
{
    static_cast<std::string*>(context)->append(text, size);
    return true;
}

// Fails at whatever offset it is asked for, so the first read already meets the error.
long failing(void*, std::uint64_t, unsigned char*, std::size_t) { return -1; }

// Program files kept in memory by name.
struct keptfiles {
    // Filled when a program is begun, not when it is completed: an empty list shows that the
    // library refused before it called the sink at all.
    std::vector<std::string> names;
    bool fails = false;  // every program fails to complete
};

// Takes whatever name it is given. A refusal seen in a test that uses this sink therefore comes
// from the library, not from here.
outcome beginkept(void* context, const char* name, int)
{
    static_cast<keptfiles*>(context)->names.push_back(name);
    return outcome::done;
}
void writekept(void*, const unsigned char*, std::size_t) {}
outcome completekept(void* context, int)
{
    return static_cast<keptfiles*>(context)->fails ? outcome::failed : outcome::done;
}
void abandonkept(void*) {}

// The sink carries the pointer as its context, so files must outlive the run that uses it.
programsink keeping(keptfiles* files) { return {beginkept, writekept, completekept, abandonkept, files}; }

// Too large for the stack.
std::unique_ptr<workspace> space = std::make_unique<workspace>();

// An input held in memory with the places its messages and listing go to. The members form a
// chain: input's reader points at span, and span points into content's buffer. Content must
// therefore be declared first, since members are initialised in the order of their declaration,
// and must not be changed afterwards.
struct fixture {
    std::string content;
    memoryspan span;
    runinput input;
    heard messages;
    std::string listing;
    explicit fixture(std::string given, const char* name = "x.prg")
        : content(std::move(given)),
          span{reinterpret_cast<const unsigned char*>(content.data()), content.size()},
          input{name, memoryreader(&span), static_cast<std::int64_t>(content.size())}
    {
    }
    // A copy would have a reader that still points at the first fixture's span, and would dangle
    // once that one is gone.
    fixture(const fixture&) = delete;
    fixture& operator=(const fixture&) = delete;
    messagesink sink() { return {hear, &messages}; }
    listingout out() { return {{collect, &listing}}; }
};

// The length is given because the literal holds zero bytes: taken as a plain C string it would end
// after the first five characters instead of ten.
const std::string oneline = std::string("\x01\x08\x07\x08\x0a\x00\x99\x00\x00\x00", 10);
const std::string section = "start tok64 a.prg\n10 print\nstop tok64\n";

}  // namespace

TEST(Api, ListRefusesWhatItIsNotGiven)
{
    fixture f(oneline);
    // Each variant is a copy of f.input with one member spoiled, so a refusal can be laid to that
    // member alone.
    runinput nameless = f.input;
    nameless.name = nullptr;
    runinput readerless = f.input;
    readerless.reader = {nullptr, nullptr};
    EXPECT_EQ(outcome::invalid, runlist(*space, {}, nameless, f.out(), f.sink()));
    EXPECT_EQ(outcome::invalid, runlist(*space, {}, readerless, f.out(), f.sink()));
    EXPECT_EQ(outcome::invalid, runlist(*space, {}, f.input, {{nullptr, nullptr}}, f.sink()));
    // All three calls share f, so one look at the end shows that none of them said or listed
    // anything.
    EXPECT_EQ("", f.messages.text);
    EXPECT_EQ("", f.listing);
}

struct outofrange {
    const char* what;
    runoptions options;
    // With "" the caller learns of the bad setting from outcome::invalid alone.
    const char* said;  // the message, or "" for none
};
// Each row spoils one setting and leaves the others at their defaults, except the last: there both
// values are valid enumerators and only their combination is refused.
const outofrange listoutofrange[] = {
    {"kind", {.input = static_cast<inputkind>(3)}, "No such kind of file: x.prg\n"},
    {"negative kind", {.input = static_cast<inputkind>(-1)}, "No such kind of file: x.prg\n"},
    {"dialect", {.dialect = static_cast<basicdialect>(12)}, "No such dialect: 12\n"},
    {"below automatic", {.dialect = static_cast<basicdialect>(-2)}, "No such dialect: -2\n"},
    {"notation", {.notation = static_cast<listingnotation>(3)}, ""},
    {"charset", {.charset = static_cast<characterset>(2)}, ""},
    {"names", {.names = static_cast<bracenames>(2)}, ""},
    {"labels", {.labels = static_cast<labelstyle>(3)}, ""},
    {"petcat's dialects",
     {.dialect = basicdialect::simonsbasic, .notation = listingnotation::petcat},
     "Notation petcat has no dialect simons\n"},
};

TEST(Api, ListSaysWhichSettingIsOutOfRange)
{
    for (const outofrange& c : listoutofrange) {
        SCOPED_TRACE(c.what);
        // A new fixture for each row, since messages and listing only grow and would carry over
        // into the next comparison.
        fixture f(oneline);
        EXPECT_EQ(outcome::invalid, runlist(*space, c.options, f.input, f.out(), f.sink()));
        EXPECT_EQ(c.said, f.messages.text);
        EXPECT_EQ("", f.listing);
        // Passes with no message at all; whether one was due is settled by the comparison with
        // c.said above.
        for (messagekind kind : f.messages.kinds) EXPECT_EQ(messagekind::fatal, kind);
    }
}

struct emptyinput {
    const char* what;
    inputkind kind;
    bool seekable;
    outcome result;
    const char* said;
};
// The image appears twice to show which check comes first: the same empty input is "not a disk
// image" when seekable, but when piped it is refused for being piped, before its content counts.
const emptyinput emptyinputs[] = {
    {"program file", inputkind::programfile, true, outcome::incomplete,
     "Invalid BASIC start address: ffffffff (-1)\n"},
    {"image", inputkind::diskimage, true, outcome::failed, "File is not a disk image: x.prg\n"},
    {"piped archive", inputkind::archive, false, outcome::failed,
     "T64 archives are not read from the standard input: x.prg\n"},
    {"piped image", inputkind::diskimage, false, outcome::failed,
     "Disk images are not read from the standard input: x.prg\n"},
};

TEST(Api, ListOfAnEmptyInputListsNothing)
{
    for (const emptyinput& c : emptyinputs) {
        SCOPED_TRACE(c.what);
        fixture f("");
        f.input.seekable = c.seekable;
        EXPECT_EQ(c.result, runlist(*space, {.input = c.kind}, f.input, f.out(), f.sink()));
        EXPECT_EQ(c.said, f.messages.text);
        EXPECT_EQ("", f.listing);
    }
    // Apart from the table because only the presence of a message is held here, not its wording.
    fixture archive("");
    EXPECT_EQ(outcome::failed,
              runlist(*space, {.input = inputkind::archive}, archive.input, archive.out(), archive.sink()));
    EXPECT_NE("", archive.messages.text);
}

TEST(Api, ListOfAnUnreadableInputSaysSo)
{
    fixture f(oneline);
    f.input.reader = {failing, nullptr};
    EXPECT_EQ(outcome::unreadable, runlist(*space, {}, f.input, f.out(), f.sink()));
    EXPECT_EQ("", f.listing);
}

TEST(Api, ListGivesTheSectionOfAProgram)
{
    fixture f(oneline);
    EXPECT_EQ(outcome::done, runlist(*space, {.quiet = true}, f.input, f.out(), f.sink()));
    // The input's name, x.prg, becomes the section's name in the start line. Quiet silences
    // messages, not the listing: the closing version line is still expected.
    EXPECT_EQ("\nstart tok64 x.prg\n10 PRINT\nstop tok64\n(morvane 1.0)\n", f.listing);
}

TEST(Api, WriteRefusesWhatItIsNotGiven)
{
    fixture f(section);
    keptfiles files;
    runtarget target = {keeping(&files)};
    runinput nameless = f.input;
    nameless.name = nullptr;
    EXPECT_EQ(outcome::invalid, runwrite(*space, {}, nameless, target, f.sink()));
    // A runtarget with no functions in its sink is refused for program files, the default output,
    // before any section is read.
    runtarget sinkless = {};
    EXPECT_EQ(outcome::invalid, runwrite(*space, {}, f.input, sinkless, f.sink()));
    EXPECT_EQ(outcome::invalid,
              runwrite(*space, {.output = static_cast<outputkind>(3)}, f.input, target, f.sink()));
    EXPECT_EQ(outcome::invalid, runwrite(*space, {.dialect = basicdialect::automatic}, f.input, target, f.sink()));
    // 64000 is one past 63999, the highest line number that Commodore BASIC accepts.
    EXPECT_EQ(outcome::invalid, runwrite(*space, {.number = {true, 64000, 10}}, f.input, target, f.sink()));
    EXPECT_EQ(outcome::invalid, runwrite(*space, {.renumber = {true, 10, 0}}, f.input, target, f.sink()));
    // An archive or image that was never opened takes nothing.
    closetarget(*space);
    // The output kind itself is valid here; what is missing is an open target. The workspace is
    // shared by the tests, so one left open earlier would change this result.
    EXPECT_EQ(outcome::invalid, runwrite(*space, {.output = outputkind::archive}, f.input, target, f.sink()));
    EXPECT_TRUE(files.names.empty());
}

TEST(Api, WriteOfAnEmptyListingWritesNothing)
{
    fixture f("");
    keptfiles files;
    unsigned long unwhole = 0;
    EXPECT_EQ(outcome::done, runwrite(*space, {.quiet = true}, f.input, {keeping(&files)}, f.sink(), &unwhole));
    EXPECT_TRUE(files.names.empty());
    EXPECT_EQ(0u, unwhole);
    fixture unreadable(section);
    unreadable.input.reader = {failing, nullptr};
    // The same files object serves both runs, so the check below covers the failed read as well as
    // the empty listing.
    EXPECT_EQ(outcome::unreadable, runwrite(*space, {}, unreadable.input, {keeping(&files)}, unreadable.sink()));
    EXPECT_TRUE(files.names.empty());
}

// The names a section may not take, whatever the caller's files are.
struct refusedname {
    const char* name;
    // Null marks a name that is accepted, where "" would mean a refusal without words.
    const char* said;
};
// Names are judged as text, before the sink is asked: beginkept would take sub/x.prg, yet the run
// reports that it cannot be opened and no program is begun. In the bell row the escape ends at the
// dot, which is no hexadecimal digit, so the name holds the single character 7.
const refusedname refusednames[] = {
    {"/abs.prg", "Refusing to write outside the current directory: /abs.prg\n"},
    {"../up.prg", "Refusing to write outside the current directory: ../up.prg\n"},
    {"a/../../up.prg", "Refusing to write outside the current directory: a/../../up.prg\n"},
    {"bell\x07.prg", "Refusing to write a name that holds a control character: bell\x07.prg\n"},
    {".hidden.prg", "Refusing to write a file whose name or directory begins with a dot: .hidden.prg\n"},
    {"sub/.git/x.prg", "Refusing to write a file whose name or directory begins with a dot: sub/.git/x.prg\n"},
    {"list.txt", "Refusing to overwrite an input file: list.txt\n"},
    {"sub/x.prg", "Unable to open output file: sub/x.prg\n"},
    {"c:x.prg", nullptr},  // a drive only where the separator is a backslash
};

TEST(Api, WriteHoldsSectionNamesToTheRules)
{
    for (const refusedname& c : refusednames) {
        SCOPED_TRACE(c.name);
        // The name under test goes into the section's start line, while the input itself is called
        // list.txt. The row of that name thus asks for a section that would replace its own
        // listing.
        fixture f("start tok64 " + std::string(c.name) + "\n10 print\nstop tok64\n", "list.txt");
        keptfiles files;
        runtarget target = {keeping(&files), nullptr, "list.txt", false};
        unsigned long unwhole = 0;
        outcome result = runwrite(*space, {.quiet = true}, f.input, target, f.sink(), &unwhole);
        // The accepted row ends here: the run is done, one program was begun, and the checks for a
        // refusal do not apply.
        if (!c.said) {
            EXPECT_EQ(outcome::done, result);
            EXPECT_EQ(1u, files.names.size());
            continue;
        }
        // A refused name is counted against its section, one in unwhole, and makes the run
        // incomplete rather than failed.
        EXPECT_EQ(outcome::incomplete, result);
        EXPECT_EQ(1u, unwhole);
        EXPECT_EQ(c.said, f.messages.text);
        EXPECT_TRUE(files.names.empty());
    }
    fixture drive("start tok64 c:x.prg\n10 print\nstop tok64\n");
    keptfiles files;
    runtarget backslashed = {keeping(&files)};
    // The same c:x.prg that passed in the table is refused once the separator is a backslash,
    // because c: then names a drive.
    backslashed.separator = '\\';
    EXPECT_EQ(outcome::incomplete, runwrite(*space, {.quiet = true}, drive.input, backslashed, drive.sink()));
    EXPECT_EQ("Refusing to write outside the current directory: c:x.prg\n", drive.messages.text);
}

TEST(Api, WriteSaysAProgramFileItCouldNotComplete)
{
    fixture f(section);
    keptfiles files;
    // The program is begun as usual and fails only at completion. That gives outcome::failed,
    // unlike a refused name, which gives incomplete.
    files.fails = true;
    EXPECT_EQ(outcome::failed, runwrite(*space, {.quiet = true}, f.input, {keeping(&files)}, f.sink()));
    EXPECT_EQ("Unable to write output file: a.prg\n", f.messages.text);
}

// The two answers of a prepare step that stop a run; the test below shows that they lead to
// different results.
outcome refusedtarget(void*) { return outcome::refused; }
outcome failedtarget(void*) { return outcome::failed; }

TEST(Api, WriteTakesWhatItsTargetPreparesTo)
{
    grownfile file;
    fixture f(section);
    // The new image stays open in the workspace, and the runs below write into it without being
    // handed the file again.
    ASSERT_EQ(outcome::done, opennew(*space, newtarget::d64, bindgrown(file), f.sink()));
    // A copy taken before any run, so that a single changed byte in the image shows in the
    // comparisons below.
    std::vector<unsigned char> blank = file.bytes;
    runtarget target;
    target.prepare = failedtarget;
    EXPECT_EQ(outcome::failed,
              runwrite(*space, {.output = outputkind::diskimage, .quiet = true}, f.input, target, f.sink()));
    // A refusal becomes incomplete and gets a message; a failure is passed on as failed. The text
    // compared below has gathered both runs, so it also shows that the failed one added nothing.
    target.prepare = refusedtarget;
    EXPECT_EQ(outcome::incomplete,
              runwrite(*space, {.output = outputkind::diskimage, .quiet = true}, f.input, target, f.sink()));
    EXPECT_EQ("Refusing to overwrite an input file: morvane.d64\n", f.messages.text);
    EXPECT_EQ(blank, file.bytes);
    EXPECT_FALSE(targetreceived(*space));
    // With no prepare step the same listing goes into the same image, which proves that the two
    // stops above left the target open and usable.
    target.prepare = nullptr;
    EXPECT_EQ(outcome::done,
              runwrite(*space, {.output = outputkind::diskimage, .quiet = true}, f.input, target, f.sink()));
    EXPECT_TRUE(targetreceived(*space));
    EXPECT_NE(blank, file.bytes);
    // The workspace outlives this test while the file bound to it does not, so the target must be
    // closed before file is destroyed.
    closetarget(*space);
}

TEST(Api, CheckRefusesWhatItIsNotGiven)
{
    fixture f(section);
    runinput nameless = f.input;
    nameless.name = nullptr;
    EXPECT_EQ(outcome::invalid, runcheck(*space, {}, nameless, nullptr, f.sink()));
    EXPECT_EQ(outcome::invalid,
              runcheck(*space, {.dialect = static_cast<basicdialect>(99)}, f.input, nullptr, f.sink()));
    EXPECT_EQ(outcome::invalid, runcheck(*space, {.dialect = basicdialect::automatic}, f.input, nullptr, f.sink()));
    EXPECT_EQ(outcome::invalid,
              runcheck(*space, {.notation = static_cast<listingnotation>(9)}, f.input, nullptr, f.sink()));
    // A fixture of its own keeps this one expected message out of f, whose text must still be
    // empty at the end.
    fixture empty("");
    // A listing without a section is a finding of the check, not a failure to run it: found, where
    // a good listing gives done.
    EXPECT_EQ(outcome::found, runcheck(*space, {}, empty.input, nullptr, empty.sink()));
    EXPECT_EQ(
        "no program section: the listing has no line that begins with \"start tok64 \" or \"start tok128 \"\n",
        empty.messages.text);
    EXPECT_EQ(outcome::done, runcheck(*space, {}, f.input, nullptr, f.sink()));
    f.input.reader = {failing, nullptr};
    EXPECT_EQ(outcome::unreadable, runcheck(*space, {}, f.input, nullptr, f.sink()));
    // Covers all the calls on f: the refused settings, the good listing and the unreadable one are
    // told apart by their results alone.
    EXPECT_EQ("", f.messages.text);
}

TEST(Api, TargetsRefuseWhatTheyAreNotGiven)
{
    heard messages;
    const messagesink sink = {hear, &messages};
    grownfile file;
    blockfile bound = bindgrown(file);
    // Differs from bound only in having no write function, so it could be read but never updated.
    blockfile readonly = bound;
    readonly.write = nullptr;
    EXPECT_EQ(outcome::invalid, opentarget(*space, outputkind::programfiles, bound, "x.d64", sink));
    EXPECT_EQ(outcome::invalid, opentarget(*space, static_cast<outputkind>(7), bound, "x.d64", sink));
    EXPECT_EQ(outcome::invalid, opentarget(*space, outputkind::diskimage, bound, nullptr, sink));
    EXPECT_EQ(outcome::invalid, opentarget(*space, outputkind::diskimage, readonly, "x.d64", sink));
    EXPECT_EQ(outcome::invalid, opennew(*space, static_cast<newtarget>(4), bound, sink));
    EXPECT_EQ("", messages.text);
    EXPECT_FALSE(formattarget(outputkind::diskimage, bound, nullptr));
    // The name matters as well as the kind: with the same file and output kind, x.txt is refused
    // as the name of a disk image.
    EXPECT_FALSE(formattarget(outputkind::diskimage, bound, "x.txt"));
    EXPECT_FALSE(formattarget(outputkind::programfiles, bound, "x.d64"));
    EXPECT_FALSE(formattarget(outputkind::archive, readonly, "x.t64"));
    // Neither a refused open nor a refused format may have grown the file that bound leads to.
    EXPECT_TRUE(file.bytes.empty());
    EXPECT_EQ(nullptr, targetname(*space));
    EXPECT_EQ(0u, targetsize(*space));
    EXPECT_FALSE(targetreceived(*space));
}

TEST(Api, AnEmptyFileIsNoTarget)
{
    heard messages;
    grownfile file;
    EXPECT_EQ(outcome::failed, opentarget(*space, outputkind::diskimage, bindgrown(file), "x.d64", {hear, &messages}));
    EXPECT_EQ("File is not a disk image: x.d64\n", messages.text);
    // Cleared so that the check after the next call cannot be met by the disk image's message.
    messages = {};
    EXPECT_EQ(outcome::failed, opentarget(*space, outputkind::archive, bindgrown(file), "x.t64", {hear, &messages}));
    EXPECT_NE("", messages.text);
    EXPECT_EQ(nullptr, targetname(*space));
    // Opening does not format: a file of no bytes is turned down and still has none afterwards.
    EXPECT_TRUE(file.bytes.empty());
}

TEST(Api, NewTargetsAreBlankOrSaySo)
{
    struct newcase {
        newtarget kind;
        const char* name;
        std::uint64_t size;
        const char* refused;
    };
    // The image sizes are whole sectors of 256 bytes: 683 for the d64, twice that for the d71 and
    // 3200 for the d81. The refusals are compared whole, so the archive's text, which has no colon
    // before the name, counts as a difference.
    const newcase cases[] = {
        {newtarget::archive, "morvane.t64", 1024, "Unable to create output file morvane.t64\n"},
        {newtarget::d64, "morvane.d64", 174848, "Unable to create output file: morvane.d64\n"},
        {newtarget::d71, "morvane.d71", 349696, "Unable to create output file: morvane.d71\n"},
        {newtarget::d81, "morvane.d81", 819200, "Unable to create output file: morvane.d81\n"},
    };
    for (const newcase& c : cases) {
        SCOPED_TRACE(c.name);
        heard messages;
        grownfile file;
        ASSERT_EQ(outcome::done, opennew(*space, c.kind, bindgrown(file), {hear, &messages}));
        // The name comes from the kind of target, since opennew is given none.
        EXPECT_STREQ(c.name, targetname(*space));
        EXPECT_EQ(c.size, targetsize(*space));
        EXPECT_EQ(c.size, file.bytes.size());
        EXPECT_EQ("", messages.text);
        // Closed before the second attempt, so that the null name checked after it shows a failed
        // creation leaving no target open.
        closetarget(*space);
        grownfile refusing;
        refusing.refuses = true;
        EXPECT_EQ(outcome::failed, opennew(*space, c.kind, bindgrown(refusing), {hear, &messages}));
        // messages still serves from the first attempt; the text matches only because the
        // successful one said nothing.
        EXPECT_EQ(c.refused, messages.text);
        EXPECT_EQ(nullptr, targetname(*space));
    }
}

TEST(Api, AnnounceNamesTheInputUnlessQuiet)
{
    heard messages;
    announce({}, "a.prg", {hear, &messages});
    announce({.quiet = true}, "b.prg", {hear, &messages});
    announce({}, nullptr, {hear, &messages});
    announce({}, "c.prg", nomessages);
    EXPECT_EQ("Processing: a.prg\n", messages.text);
    // One entry for four calls: the quiet run and the null name sent not even an empty message. As
    // an ASSERT it also stops the test before kinds[0] is read from an empty vector.
    ASSERT_EQ(1u, messages.kinds.size());
    EXPECT_EQ(messagekind::progress, messages.kinds[0]);
}

TEST(Api, InputOffsetOfAFreshWorkspaceIsItsStart)
{
    // Not the shared workspace, whose offset other tests may already have moved.
    auto fresh = std::make_unique<workspace>();
    EXPECT_EQ(0u, inputoffset(*fresh));
    fixture f(oneline);
    ASSERT_EQ(outcome::done, runlist(*fresh, {.quiet = true}, f.input, f.out(), f.sink()));
    // The offset ends at the input's full size, here 10, so it counts the bytes read through to
    // the end.
    EXPECT_EQ(oneline.size(), inputoffset(*fresh));
}

TEST(Api, MessagesTakeNoFormatAndNoSink)
{
    heard messages;
    // A null format yields no message even with a sink to take it; the next call has a format but
    // no sink, and need only return.
    say({hear, &messages}, messagekind::notice, 0, nullptr);
    say(nomessages, messagekind::notice, 0, "%s", "dropped");
    EXPECT_EQ("", messages.text);
}
