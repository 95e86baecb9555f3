// Runs that share one -d listing file: every section each of them appends
// lands whole, whatever the others do at the same time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listingfile.h"
#include "rooms.h"
#include "platform.h"

using namespace morvane;
#include "support.h"

namespace {

// Runs at once onto one listing, and runs of each one after the other.
constexpr int parallelruns = 32;
constexpr int runsinturn = 6;

// The listing of a run of the program in dir: its arguments, then -d and
// the listing file.
std::vector<std::string> listingrun(const std::string& listingfile, const std::vector<std::string>& inputs)
{
    std::vector<std::string> args = {opt("-i")};
    if (longoptions) args.push_back("--quiet");
    args.push_back(opt("-d"));
    args.push_back(listingfile);
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
}

// Runs the command line in dir runsinturn times, parallelruns times at
// once; "" when every run exited 0, else what the failed ones said.
std::string runinparallel(const std::string& dir, const std::vector<std::string>& args)
{
    std::string command = MORVANE_RUNNER;
    command += ' ';
    command += shellquoted(MORVANE_PROGRAM);
    for (const std::string& arg : args) {
        command += ' ';
        command += shellquoted(arg);
    }
    std::string script = "cd " + shellquoted(dir) + " || exit 1\n";
    script += "for run in $(seq " + std::to_string(parallelruns) + "); do\n";
    script += "  (for turn in $(seq " + std::to_string(runsinturn) + "); do\n";
    script += "    " + command + " </dev/null >/dev/null 2>err.$run.$turn\n";
    script +=
        "    status=$?; if [ $status -ne 0 ]; then { echo \"$run.$turn: $status\"; cat err.$run.$turn; } >>../failed; fi\n";
    script += "    rm -f err.$run.$turn\n";
    script += "  done) &\n";
    script += "done\nwait\n";
    writetext(dir + "/../run.sh", script);
    std::system(("sh " + shellquoted(dir + "/../run.sh")).c_str());
    return exists(dir + "/../failed") ? readtext(dir + "/../failed") : "";
}

// A program of about size bytes whose lines are strings of graphics
// characters, each listed as a name in braces: its listing is several times
// longer than the program.
bytes graphicsprogram(int size)
{
    std::vector<std::pair<int, bytes>> lines;
    for (int number = 1; static_cast<int>(lines.size()) * 66 < size; ++number) {
        bytes body = {0x99, '"'};
        for (int i = 0; i < 60; ++i) body.push_back(static_cast<unsigned char>(0xA1 + i % 30));
        body.push_back('"');
        lines.push_back({number, body});
    }
    return basicprogram(0x0801, lines);
}

// 32 runs at once, six after each other, each appends the listing of one
// program: the file is 192 copies of one run's listing, each section whole
// and as one run alone writes it. A listing longer than what goes out in
// one write goes in pieces, which the lock keeps together.
struct sharedcase {
    const char* what;
    bytes program;
    bool pieces;  // its listing is longer than one write
};

TEST(SharedListing, ParallelRunsAppendWholeListings)
{
    generator random(36);
    const sharedcase cases[] = {
        {"a program of 36 KB", makeprogram(random, 0x0801, c64basic, 36 * 1024), false},
        {"a program whose listing goes out in pieces", graphicsprogram(48 * 1024), true},
    };
    for (const sharedcase& c : cases) {
        SCOPED_TRACE(c.what);
        scratchdir root;
        std::string dir = root.file("work");
        std::filesystem::create_directories(dir);
        ASSERT_GT(c.program.size(), 35u * 1024);
        writebytes(dir + "/game.prg", c.program);
        ASSERT_EQ(0, runmorvane(dir, listingrun("one.txt", {"game.prg"})).status);
        std::string one = readtext(dir + "/one.txt");
        ASSERT_EQ(1u, sections(one).size());
        EXPECT_EQ(c.pieces, one.size() > sectionheld) << one.size();

        EXPECT_EQ("", runinparallel(dir, listingrun("all.txt", {"game.prg"})));
        std::string all = readtext(dir + "/all.txt");
        std::vector<sectionfound> found = sections(all);
        constexpr std::size_t listings = parallelruns * runsinturn;
        EXPECT_EQ(listings, found.size());
        const sectionfound whole = sections(one).front();
        std::size_t intact = 0;
        for (const sectionfound& s : found) intact += s.start == whole.start && s.lines == whole.lines;
        EXPECT_EQ(listings, intact);
        std::string expected;
        for (std::size_t i = 0; i < listings; ++i) expected += one;
        EXPECT_TRUE(all == expected) << all.size() << " bytes, " << expected.size() << " expected";
    }
}

}  // namespace
