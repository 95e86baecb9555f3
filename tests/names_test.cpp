// The names of a run in memory the caller lends: found by kind and name,
// with their places, through every growth of the block, and never lost to a
// block that cannot grow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "names.h"

using namespace morvane;

namespace {

// Lends at most limit bytes, counting the blocks it gave.
struct lender {
    std::size_t limit;
    // Counts each request within the limit, the first allocation included.
    int resized;
};

// Starts a block as well as growing it, since realloc of a null block allocates. A request over
// the limit returns before realloc, so the old block stays valid and keeps its contents.
unsigned char* lend(void* context, unsigned char* block, std::size_t size)
{
    auto* from = static_cast<lender*>(context);
    if (size > from->limit) return nullptr;
    ++from->resized;
    return static_cast<unsigned char*>(std::realloc(block, size));
}

// The i-th of many names.
std::string nameof(const char* before, int i, const char* after)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%d%s", before, i, after);
    return name;
}

// Owns the block its set grows. The set holds the address of from, so a copy would point into the
// other object and free the same block twice; hence no copying.
struct heldset {
    lender from;
    nameset set;
    explicit heldset(std::size_t limit) : from{limit, 0}, set{lend, &from, nullptr, 0, 0, 0, 0} {}
    ~heldset() { std::free(set.block); }
    heldset(const heldset&) = delete;
    heldset& operator=(const heldset&) = delete;
};

TEST(Names, AreFoundByKindAndNameWithTheirPlace)
{
    heldset held(1 << 20);
    const char* const listing = "list.txt";
    EXPECT_FALSE(writtenbefore(held.set, programfilename, "x.prg"));
    EXPECT_TRUE(remember(held.set, programfilename, "x.prg", {listing, 7}));
    EXPECT_TRUE(remember(held.set, archiveentryname, "X", {nullptr, 0}));
    namedplace where = {nullptr, 0};
    EXPECT_TRUE(writtenbefore(held.set, programfilename, "x.prg", &where));
    // Compares pointers, not text: the path comes back as the very pointer that was given.
    EXPECT_EQ(listing, where.path);
    EXPECT_EQ(7u, where.line);
    // X was remembered as an archive entry only, so the same name under another kind must not be
    // found.
    EXPECT_FALSE(writtenbefore(held.set, diskfilename, "X"));
    EXPECT_FALSE(writtenbefore(held.set, programfilename, "X"));
    // A mere beginning of a remembered name is no match.
    EXPECT_FALSE(writtenbefore(held.set, programfilename, "x.pr"));
    // A name again keeps the place it was first written at.
    EXPECT_TRUE(remember(held.set, programfilename, "x.prg", {listing, 9}));
    EXPECT_TRUE(writtenbefore(held.set, programfilename, "x.prg", &where));
    EXPECT_EQ(7u, where.line);
    // Three calls succeeded, but the repeated name added no entry.
    EXPECT_EQ(2u, held.set.count);
}

TEST(Names, StayThroughEveryGrowthAndGoWithTheRun)
{
    heldset held(1 << 24);
    constexpr int count = 5000;
    // Each name gets its own line number, i + 1, so a place mixed up with another during growth
    // shows below.
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(remember(held.set, programfilename, nameof("name", i, ".prg").c_str(),
                             {nullptr, static_cast<unsigned long>(i + 1)}));
    // Makes sure the block really grew several times; otherwise the lookups below would prove
    // nothing about growth.
    EXPECT_GT(held.from.resized, 3);
    for (int i = 0; i < count; ++i) {
        namedplace where;
        ASSERT_TRUE(writtenbefore(held.set, programfilename, nameof("name", i, ".prg").c_str(), &where)) << i;
        EXPECT_EQ(static_cast<unsigned long>(i + 1), where.line);
    }
    forgetnames(held.set);
    EXPECT_FALSE(writtenbefore(held.set, programfilename, "name0.prg"));
    EXPECT_TRUE(remember(held.set, programfilename, "name1.prg", {nullptr, 0}));
    EXPECT_TRUE(writtenbefore(held.set, programfilename, "name1.prg"));
    // One name remembered after forgetting must not bring the old ones back with it.
    EXPECT_FALSE(writtenbefore(held.set, programfilename, "name2.prg"));
}

TEST(Names, ABlockThatCannotGrowKeepsWhatItHolds)
{
    heldset held(4096);
    // Ends as the number of names held and also as the index of the first one refused, which the
    // last lookup uses.
    int remembered = 0;
    while (remember(held.set, archiveentryname, nameof("N", remembered, "").c_str(), {nullptr, 0})) ++remembered;
    ASSERT_GT(remembered, 0);
    for (int i = 0; i < remembered; ++i) EXPECT_TRUE(writtenbefore(held.set, archiveentryname, nameof("N", i, "").c_str()));
    // The refused name must not be found, so a failed call leaves no entry behind.
    EXPECT_FALSE(writtenbefore(held.set, archiveentryname, nameof("N", remembered, "").c_str()));

    // No way to get memory at all: nothing is remembered, nothing found.
    nameset none = {nullptr, nullptr, nullptr, 0, 0, 0, 0};
    EXPECT_FALSE(remember(none, programfilename, "x.prg", {nullptr, 0}));
    EXPECT_FALSE(writtenbefore(none, programfilename, "x.prg"));
    forgetnames(none);
}

TEST(Names, AContainerKnowsASectionByItsOwnName)
{
    struct namecase {
        char kind;
        const char* section;
        const char* name;
    };
    // The archive and disk rows come out in upper case without .prg. The others show an underscore
    // turned into a blank, trailing blanks dropped, and a disk name cut to 16 characters; a
    // program file keeps its name.
    constexpr namecase cases[] = {
        {programfilename, "my_game.prg", "my_game.prg"},
        {archiveentryname, "my_game.prg", "MY GAME"},
        {diskfilename, "averyveryverylongname2.prg", "AVERYVERYVERYLON"},
        {diskfilename, "game", "GAME"},
        {archiveentryname, "trail  .prg", "TRAIL"},
    };
    for (const namecase& c : cases) {
        SCOPED_TRACE(c.section);
        // One more than searchlinemax leaves room for the terminating zero.
        char name[searchlinemax + 1];
        containername(c.kind, c.section, name);
        EXPECT_STREQ(c.name, name);
    }
}

}  // namespace
