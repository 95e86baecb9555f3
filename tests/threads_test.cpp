// The library's runs on workspaces of their own, on two threads at once:
// input mode's listings (with labels, in petcat's and the Unicode
// notation), output mode's programs from a listing with labels, renumbered,
// as program files and into a new image, and check mode's
// findings each come out as the same runs give them one after the other on
// one thread. The two threads do different work, so that state which the
// runs shared would show in the bytes of either. Under ThreadSanitizer (a
// build with MORVANE_SANITIZE_THREAD) a shared write is reported even in a
// round where the bytes happen to come out right.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "morvane/morvane.h"

#include "grownfile.h"

using namespace morvane;
#include "support.h"

namespace {

// Enough rounds for the two threads' runs to overlap in every part of a run.
constexpr int rounds = 300;

// What a run said and wrote, in order, as one text to compare.
void keepmessage(void* context, const message& said)
{
    *static_cast<std::string*>(context) += "message " + std::to_string(static_cast<int>(said.kind)) + " at "
                                           + std::to_string(said.line) + ": " + said.text + "\n";
}

bool keeptext(void* context, const char* text, std::size_t size)
{
    static_cast<std::string*>(context)->append(text, size);
    return true;
}

outcome keepbegin(void* context, const char* name, int address)
{
    *static_cast<std::string*>(context) += "program " + std::string(name) + " at " + std::to_string(address) + ":";
    return outcome::done;
}

void keepwrite(void* context, const unsigned char* bytes, std::size_t count)
{
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), count);
}

outcome keepcomplete(void* context, int end)
{
    *static_cast<std::string*>(context) += "\nends at " + std::to_string(end) + "\n";
    return outcome::done;
}

void keepabandon(void* context) { *static_cast<std::string*>(context) += "\nabandoned\n"; }

std::string outcomeof(outcome result) { return std::to_string(static_cast<int>(result)); }

// Input mode on one program file of the fixtures.
std::string listed(workspace& space, const std::string& file, const runoptions& options)
{
    const bytes program = readbytes(datafile(file));
    memoryspan span = {program.data(), program.size()};
    const runinput input = {file.c_str(), memoryreader(&span), static_cast<std::int64_t>(program.size())};
    std::string said;
    const listingout listing = {{keeptext, &said}};
    outcome result = runlist(space, options, input, listing, {keepmessage, &said});
    return file + ", " + outcomeof(result) + ":\n" + said;
}

// Output mode on a listing in memory: program files, or a new image.
std::string tokenized(workspace& space, const std::string& listing, const runoptions& options)
{
    memoryspan span = {reinterpret_cast<const unsigned char*>(listing.data()), listing.size()};
    const runinput input = {"x.txt", memoryreader(&span), static_cast<std::int64_t>(listing.size())};
    std::string said;
    grownfile image;
    if (options.output == outputkind::diskimage) {
        const blockfile file = bindgrown(image);
        outcome opened = opennew(space, newtarget::d64, file, {keepmessage, &said});
        said += "opened, " + outcomeof(opened) + "\n";
    }
    runtarget target;
    target.files = {keepbegin, keepwrite, keepcomplete, keepabandon, &said};
    outcome result = runwrite(space, options, input, target, {keepmessage, &said});
    if (options.output == outputkind::diskimage) closetarget(space);
    return "tokenized, " + outcomeof(result) + ":\n" + said + std::string(image.bytes.begin(), image.bytes.end());
}

// Check mode on a listing in memory.
std::string checked(workspace& space, const std::string& listing, const runoptions& options)
{
    memoryspan span = {reinterpret_cast<const unsigned char*>(listing.data()), listing.size()};
    const runinput input = {"x.txt", memoryreader(&span), static_cast<std::int64_t>(listing.size())};
    std::string said;
    outcome result = runcheck(space, options, input, nullptr, {keepmessage, &said});
    return "checked, " + outcomeof(result) + ":\n" + said;
}

constexpr numbering renumbered = {true, 100, 10};

// A listing with labels and one with line numbers, and the faults that check
// mode finds: a label that names no line, a character no dialect reads.
const std::string labeled = readtext(datafile("guess.labels.txt"));
const std::string numbered = readtext(datafile("menu.txt")) + readtext(datafile("c128.txt"));
const std::string faulty = labeled + "start tok64 bad.prg\n@top\nPRINT \"~\":GOTO @nowhere\n10 PRINT~\nGOTO @top\n"
                                     "stop tok64\n";


// Each thread's work: the three modes, each on a workspace of its own, in
// an order and on inputs of the thread's own.
struct spaces {
    std::unique_ptr<workspace> list = std::make_unique<workspace>();
    std::unique_ptr<workspace> write = std::make_unique<workspace>();
    std::unique_ptr<workspace> check = std::make_unique<workspace>();
};

std::string firstwork(spaces& s)
{
    return listed(*s.list, "menu.prg", {.labels = labelstyle::renumbered, .quiet = true})
           + listed(*s.list, "circles.prg", {.notation = listingnotation::petcat, .exact = true, .quiet = true})
           + tokenized(*s.write, labeled + numbered, {.renumber = renumbered, .quiet = true})
           + checked(*s.check, faulty, {.renumber = renumbered});
}

std::string secondwork(spaces& s)
{
    return checked(*s.check, numbered + faulty, {})
           + listed(*s.list, "c128.prg",
                    {.notation = listingnotation::unicode, .charset = characterset::text, .labels = labelstyle::kept})
           + tokenized(*s.write, numbered + labeled,
                       {.output = outputkind::diskimage, .autodialect = true, .renumber = renumbered, .quiet = true})
           + listed(*s.list, "hires.prg",
                    {.notation = listingnotation::petcat, .labels = labelstyle::renumbered, .convertall = true,
                     .exact = true});
}

// The rounds in which the thread's work came out otherwise than on one thread.
void rerun(std::string (*work)(spaces&), const std::string& expected, const std::atomic<bool>* go, int* differed)
{
    spaces own;
    while (!go->load()) std::this_thread::yield();
    for (int round = 0; round < rounds; ++round)
        if (work(own) != expected) ++*differed;
}

TEST(Threads, TwoWorkspacesAtOnceGiveTheBytesOfOneAfterTheOther)
{
    std::string first;
    std::string second;
    {
        spaces one;
        first = firstwork(one);
        second = secondwork(one);
    }
    // The inputs reach every mode's part worth sharing: labels, notations,
    // programs written, findings.
    EXPECT_NE(std::string::npos, first.find("@l")) << first;
    EXPECT_NE(std::string::npos, first.find(";circles.prg ==4001==")) << first;
    EXPECT_NE(std::string::npos, first.find("program guess.prg at 2049:")) << first;
    EXPECT_NE(std::string::npos, first.find("nowhere")) << first;
    EXPECT_NE(std::string::npos, second.find("opened, 0")) << second;
    EXPECT_NE(std::string::npos, second.find("MENU")) << second;
    EXPECT_NE(std::string::npos, second.find("start tok128 c128.prg")) << second;

    std::atomic<bool> go = false;
    int firstdiffered = 0;
    int seconddiffered = 0;
    std::thread one(rerun, firstwork, std::cref(first), &go, &firstdiffered);
    std::thread two(rerun, secondwork, std::cref(second), &go, &seconddiffered);
    go = true;
    one.join();
    two.join();
    EXPECT_EQ(0, firstdiffered) << "of " << rounds << " rounds";
    EXPECT_EQ(0, seconddiffered) << "of " << rounds << " rounds";
}

}  // namespace
