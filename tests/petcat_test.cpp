// petcat notation against petcat itself, the peer in ../shared/peers: every
// program of the fixtures and of the corpus listed by morvane is tokenized
// by petcat back to its bytes wherever petcat's own listing of it comes
// back, with the same text there; and every listing petcat writes is read
// by morvane into the bytes petcat's tokenizer makes of it. Skipped where
// petcat cannot be built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rooms.h"
#include "platform.h"

using namespace morvane;
#include "support.h"

namespace fs = std::filesystem;

namespace {

// petcat as the test run built it, "" where there is none; why it is
// missing goes with the first test that skips.
const std::string& petcatprogram()
{
    static std::string skipped;
    static const std::string path = peerprogram("petcat", &skipped);
    return path;
}

std::string nopetcat()
{
    std::string skipped;
    peerprogram("petcat", &skipped);
    return skipped;
}

// The lines of a program, each its line number and body, up to its end
// marker or to where its chain of links breaks.
std::vector<bytes> programlines(const bytes& program)
{
    std::vector<bytes> lines;
    if (program.size() < 2) return lines;
    std::size_t address = program[0] | program[1] << 8;
    std::size_t p = 2;
    while (p + 1 < program.size()) {
        std::size_t link = program[p] | program[p + 1] << 8;
        if (link == 0) break;
        std::size_t end = p + 4;
        while (end < program.size() && program[end]) ++end;
        lines.push_back(bytes(program.begin() + static_cast<long>(std::min(p + 2, program.size())),
                              program.begin() + static_cast<long>(std::min(end, program.size()))));
        p = end + 1;
        if (link < address || link - address + 2 != p) break;
    }
    return lines;
}

std::vector<std::string> textlines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The programs petcat lists in a version of its own: at 0801 and at 0401
// (which it has no Graphics52 for) as BASIC 2.0, at 1C01 as 7.1 and at 4001
// as 7.0, as input mode lists them.
struct peerprogram {
    std::string path;
    std::string version;  // petcat's: "2", "70" or "71"
    std::string address;  // in hex, for petcat's -l
    bytes original;
};

std::vector<peerprogram> peerprograms()
{
    std::vector<std::string> paths = corpusfiles("prg");
    for (const char* fixture : {"c128.prg", "circles.prg", "graphics52.prg", "hires.prg", "menu.prg"})
        paths.push_back(datafile(fixture));
    const std::map<int, std::string> versions = {{0x0801, "2"}, {0x0401, "2"}, {0x1C01, "71"}, {0x4001, "70"}};
    std::vector<peerprogram> programs;
    for (const std::string& path : paths) {
        bytes original = readbytes(path);
        if (original.size() < 2) continue;
        int address = original[0] | original[1] << 8;
        auto version = versions.find(address);
        if (version == versions.end()) continue;
        char hexaddress[8];
        std::snprintf(hexaddress, sizeof hexaddress, "%04x", address);
        programs.push_back({path, version->second, hexaddress, original});
    }
    return programs;
}

// petcat's listing of a program, run where the program is, so that its
// header names it as morvane's does.
std::string petcatlisting(const peerprogram& p, const scratchdir& dir)
{
    std::string out = dir.file("petcat.txt");
    std::string command = "cd " + shellquoted(fs::path(p.path).parent_path().string()) + " && " + shellquoted(petcatprogram())
                          + " -" + p.version + " -- " + shellquoted(basename(p.path)) + " >" + shellquoted(out) + " 2>/dev/null";
    EXPECT_EQ(0, std::system(command.c_str()));
    return readtext(out);
}

// What petcat's tokenizer makes of a listing; it takes the load address
// from -l only.
bytes petcattokenized(const std::string& listing, const peerprogram& p, const scratchdir& dir)
{
    writetext(dir.file("in.txt"), listing);
    std::string out = dir.file("out.prg");
    fs::remove(out);
    std::string command = shellquoted(petcatprogram()) + " -w" + p.version + " -l " + p.address + " -o " + shellquoted(out)
                          + " -- " + shellquoted(dir.file("in.txt")) + " >/dev/null 2>&1";
    EXPECT_EQ(0, std::system(command.c_str()));
    return readbytes(out);
}

// A listing of many programs split at its header lines, each piece with
// the empty lines that petcat writes around a program.
std::vector<std::string> programlistings(const std::string& listing)
{
    std::vector<std::string> pieces;
    std::size_t at = listing.find("\n\n;");
    while (at != std::string::npos) {
        std::size_t next = listing.find("\n\n\n;", at + 3);
        pieces.push_back(listing.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at));
        at = next == std::string::npos ? next : next + 1;
    }
    return pieces;
}

TEST(PetcatPeer, MorvanesListingsReadBackInPetcatAndArePetcatsWhereItsOwnReadBack)
{
    if (petcatprogram().empty()) GTEST_SKIP() << nopetcat();
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    std::vector<peerprogram> programs = peerprograms();
    scratchdir dir;
    std::vector<std::string> args = {"-i", "--notation=petcat", "-a", "-d", dir.file("morvane.txt")};
    for (const peerprogram& p : programs) args.push_back(p.path);
    runresult listed = runmorvane(dir.path, args);
    EXPECT_EQ(0, listed.status) << listed.err;
    std::vector<std::string> listings = programlistings(readtext(dir.file("morvane.txt")));
    ASSERT_EQ(programs.size(), listings.size());
    int whole = 0;
    for (std::size_t k = 0; k < programs.size(); ++k) {
        const peerprogram& p = programs[k];
        SCOPED_TRACE(basename(p.path));
        std::vector<bytes> original = programlines(p.original);
        std::string own = petcatlisting(p, dir);
        std::vector<bytes> ownback = programlines(petcattokenized(own, p, dir));
        std::vector<bytes> back = programlines(petcattokenized(listings[k], p, dir));
        std::vector<std::string> owntext = textlines(own);
        std::vector<std::string> text = textlines(listings[k]);
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(owntext[2], text[2]) << "the header";
        bool allback = ownback == original;
        for (std::size_t i = 0; i < original.size(); ++i) {
            if (i >= ownback.size() || ownback[i] != original[i]) continue;
            SCOPED_TRACE("line " + std::to_string(i));
            ASSERT_LT(i, back.size());
            EXPECT_EQ(hex(original[i]), hex(back[i]));
            if (i + 3 < text.size() && i + 3 < owntext.size()) {
                EXPECT_EQ(owntext[i + 3], text[i + 3]);
            }
        }
        if (allback) {
            EXPECT_EQ(original.size(), back.size());
            EXPECT_EQ(own, listings[k]);
            ++whole;
        }
    }
    EXPECT_GT(whole, 0);
}

TEST(PetcatPeer, PetcatsListingsReadAsPetcatReadsThem)
{
    if (petcatprogram().empty()) GTEST_SKIP() << nopetcat();
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    std::vector<peerprogram> programs = peerprograms();
    scratchdir dir;
    // The listings of one version in one file, as a user gathers them;
    // Graphics52's address reads as BASIC 2.0 only with -2.
    std::map<std::string, std::string> together;
    std::map<std::string, bytes> expected;
    for (const peerprogram& p : programs) {
        std::string own = petcatlisting(p, dir);
        std::string key = p.version + (p.address == "0401" ? "-2" : "");
        together[key] += own;
        expected[basename(p.path)] = petcattokenized(own, p, dir);
    }
    scratchdir made;
    for (const auto& [key, listing] : together) {
        writetext(dir.file("petcat-" + key + ".txt"), listing);
        std::vector<std::string> args = {"-o", "--notation=petcat", "--quiet"};
        if (key.find("-2") != std::string::npos) args.push_back("-2");
        args.push_back(dir.file("petcat-" + key + ".txt"));
        runresult read = runmorvane(made.path, args);
        EXPECT_EQ(0, read.status) << read.err;
    }
    for (const auto& [name, bytes] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(hex(bytes), hex(readbytes(made.file(name))));
    }
}

// Random lines of the kinds listings find hard, in each of petcat's
// versions: petcat reads morvane's listing back to the very bytes, and where
// petcat's own listing of a line reads back, morvane's text is the same.
// A ";" line that looks like a header mistyped stays a comment, as petcat
// reads every ";" line, and is a warning at its line: the lines behind it
// go to the program before it, or to one named after the listing.
const std::string mistypedwarning =
    "header line that does not parse (;name ==addr==, addr in four hexadecimal digits): it is read as a comment\n";
const std::string firstprogram = "\n\n;a.prg ==0801==\n   10 print \"a\"\n";
const std::string bothlines = chars(basicprogram(0x0801, {{10, {0x99, ' ', '"', 'A', '"'}}, {20, {0x99}}}));
std::string behind(const char* header) { return firstprogram + "\n\n" + header + "\n   20 print\n"; }

const runcase mistypedheaders[] = {
    {"a mistyped address", {{"l.bas", behind(";b.prg ==08g1==")}}, {"-o", "--notation=petcat", "l.bas"}, 0, "",
     "Processing: l.bas\nTokenizing: a.prg\nl.bas:7: " + mistypedwarning,
     {{"l.bas", behind(";b.prg ==08g1==")}, {"a.prg", bothlines}}},
    {"no blank before the address", {{"l.bas", behind(";b.prg==0801==")}}, {"-o", "--notation=petcat", "l.bas"}, 0,
     "", "Processing: l.bas\nTokenizing: a.prg\nl.bas:7: " + mistypedwarning,
     {{"l.bas", behind(";b.prg==0801==")}, {"a.prg", bothlines}}},
    {"three digits, text behind", {{"l.bas", behind(";b.prg ==801== x")}}, {"-o", "--notation=petcat", "l.bas"}, 0,
     "", "Processing: l.bas\nTokenizing: a.prg\nl.bas:7: " + mistypedwarning,
     {{"l.bas", behind(";b.prg ==801== x")}, {"a.prg", bothlines}}},
    {"the first header mistyped", {{"l.bas", "\n\n;a.prg ==o801==\n10 print\n"}},
     {"-o", "--notation=petcat", "l.bas"}, 0, "",
     "Processing: l.bas\nl.bas:3: " + mistypedwarning + "Tokenizing: l.prg\n",
     {{"l.bas", "\n\n;a.prg ==o801==\n10 print\n"}, {"l.prg", chars(basicprogram(0x0801, {{10, {0x99}}}))}}},
    {"comments that look like no header",
     {{"l.bas", "; a comment\n;==========\n; a == b\n;a.prg ==0801==\n10 print\n"}},
     {"-o", "--notation=petcat", "l.bas"}, 0, "", "Processing: l.bas\nTokenizing: a.prg\n",
     {{"l.bas", "; a comment\n;==========\n; a == b\n;a.prg ==0801==\n10 print\n"},
      {"a.prg", chars(basicprogram(0x0801, {{10, {0x99}}}))}}},
    {"check mode finds it", {{"l.bas", behind(";b.prg ==08g1==")}},
     {"-o", "--check", "--notation=petcat", "l.bas"}, 1, "", "l.bas:7: " + mistypedwarning,
     {{"l.bas", behind(";b.prg ==08g1==")}}},
    {"check mode, renumbering", {{"l.bas", behind(";b.prg ==08g1==")}},
     {"-o", "--check", "--renumber", "--notation=petcat", "l.bas"}, 1, "", "l.bas:7: " + mistypedwarning,
     {{"l.bas", behind(";b.prg ==08g1==")}}},
};

TEST(PetcatHeaders, AMistypedHeaderIsAWarningAtItsLine)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const runcase& c : mistypedheaders) expectrun(c);
}

// petcat itself reads the lines behind such a header into the program
// before it, as morvane does.
TEST(PetcatPeer, AMistypedHeaderIsACommentAsPetcatReadsIt)
{
    if (petcatprogram().empty()) GTEST_SKIP() << nopetcat();
    scratchdir dir;
    const peerprogram p = {dir.file("a.prg"), "2", "0801", {}};
    EXPECT_EQ(hex(bytes(bothlines.begin(), bothlines.end())),
              hex(petcattokenized(behind(";b.prg ==08g1=="), p, dir)));
}

TEST(PetcatPeer, RandomProgramsReadBackInPetcat)
{
    if (petcatprogram().empty()) GTEST_SKIP() << nopetcat();
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    const std::pair<int, const char*> versions[] = {{0x0801, "2"}, {0x1C01, "71"}, {0x4001, "70"}};
    scratchdir dir;
    generator random(20261226);
    int same = 0;
    for (int round = 0; round < 150; ++round) {
        auto [address, version] = versions[round % 3];
        std::vector<std::pair<int, bytes>> lines;
        for (int n = 1 + random.below(6); n > 0; --n) {
            bytes body = anybody(random);
            // petcat lists an empty line as the bytes behind it.
            if (body.empty()) body.push_back(0x3A);
            lines.push_back({random.below(65536), body});
        }
        bytes program = basicprogram(address, lines);
        char name[16];
        std::snprintf(name, sizeof name, "r%d.prg", round);
        writebytes(dir.file(name), program);
        char hexaddress[8];
        std::snprintf(hexaddress, sizeof hexaddress, "%04x", address);
        const peerprogram p = {dir.file(name), version, hexaddress, program};
        SCOPED_TRACE(std::string(name) + " " + hex(program));
        runresult listed = runmorvane(dir.path, {"-i", "--notation=petcat", name});
        EXPECT_EQ(0, listed.status);
        std::vector<bytes> original = programlines(program);
        std::vector<bytes> back = programlines(petcattokenized(listed.out, p, dir));
        EXPECT_EQ(original, back);
        std::string own = petcatlisting(p, dir);
        std::vector<bytes> ownback = programlines(petcattokenized(own, p, dir));
        std::vector<std::string> owntext = textlines(own);
        std::vector<std::string> text = textlines(listed.out);
        for (std::size_t i = 0; i < original.size() && i < ownback.size() && i + 3 < owntext.size(); ++i) {
            if (ownback[i] != original[i]) continue;
            EXPECT_EQ(owntext[i + 3], text[i + 3]) << "line " << i;
            ++same;
        }
    }
    EXPECT_GT(same, 0);
}

}  // namespace
