// Runs killed at every instant that counts: the program is traced, and for
// each of its calls that changes a file (write, pwrite, rename, link,
// unlink, ftruncate, an open that creates, and the like) it runs once
// more, stopped just before that call, once by SIGKILL and once by SIGTERM.
// Whatever was there before is there as it was; an image has no block of a
// file free and none in two files (the tests' own reader, and cbmconvert);
// the same run again succeeds. After SIGTERM (and SIGINT, SIGHUP, SIGPIPE
// for some runs), which the program catches, no
// temporary file is left, the listing is cut back, and the archive and the
// image are as their last complete program left them. The host build only:
// the tracer knows the system calls of Linux on x86-64, and the emulator
// and the sanitizers make calls of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "rooms.h"
#include "platform.h"

using namespace morvane;
#include "diskaudit.h"
#include "support.h"
#include "tracer.h"

namespace fs = std::filesystem;

namespace {

// The files a run leaves of its own: temporary files.
std::vector<std::string> litter(const std::string& dir)
{
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.rfind(".morvane-", 0) == 0) found.push_back(name);
    }
    return found;
}

std::map<std::string, bytes> snapshot(const std::string& dir)
{
    std::map<std::string, bytes> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().filename().string()] = readbytes(e.path().string());
    return files;
}

void restore(const std::string& dir, const std::map<std::string, bytes>& files)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [name, content] : files) writebytes(dir + "/" + name, content);
}

// A scenario: the files of the directory before the run, its command line,
// and what must hold after a kill and after the run made again.
struct scenario {
    std::map<std::string, bytes> before;
    std::vector<std::string> args;
    // dir after the killed run: signal is SIGKILL, or one the program catches.
    std::function<void(const std::string& dir, int signal)> killed;
    // dir after the same run made again.
    std::function<void(const std::string& dir)> again;
    // Whether what the run made again said, with --quiet, is only its
    // refusals of what the killed run had completed (exit status 1).
    std::function<bool(const std::string& err)> refusals = [](const std::string&) { return false; };
    // Each run is stopped by each of these in turn; all but SIGKILL are caught.
    std::vector<int> signals = {SIGKILL, SIGTERM};
};

std::string signalname(int signal)
{
    switch (signal) {
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    default: return std::to_string(signal);
    }
}

void killeverywhere(const scenario& s)
{
    scratchdir root;
    std::string dir = root.file("work");
    restore(dir, s.before);
    traced whole = tracedrun(dir, s.args, 0, 0);
    if (whole.untraced) GTEST_SKIP() << "the system does not let a run be traced";
    ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << readtext(root.file("run.err"));
    ASSERT_GT(whole.calls, 0);
    for (int n = 1; n <= whole.calls; ++n) {
        for (int signal : s.signals) {
            SCOPED_TRACE("stopped before write-type call " + std::to_string(n) + " of " + std::to_string(whole.calls)
                         + " by " + signalname(signal));
            restore(dir, s.before);
            traced t = tracedrun(dir, s.args, n, signal);
            ASSERT_EQ(n, t.calls);
            ASSERT_TRUE(WIFSIGNALED(t.status)) << readtext(root.file("run.err"));
            EXPECT_EQ(signal, WTERMSIG(t.status));
            std::vector<std::string> left = litter(dir);
            // With unnamed files, only a file renamed over the one it
            // replaces has a temporary name, from its link to the rename.
            if (signal != SIGKILL || (unnamedfiles && !isrename(t.stoppedat))) {
                EXPECT_TRUE(left.empty()) << left.front();
            }
            for (const std::string& name : left) fs::remove(dir + "/" + name);
            s.killed(dir, signal);
            runresult r = runmorvane(dir, s.args);
            EXPECT_EQ(!r.err.empty() && s.refusals(r.err) ? 1 : 0, r.status) << r.err;
            s.again(dir);
        }
    }
}

std::string section(const std::string& name, const std::string& lines)
{
    return "start tok64 " + name + "\n" + lines + "stop tok64\n";
}

// A few lines, several sectors of a disk long, of the program's own text.
std::string lines(const std::string& text, int count)
{
    std::string all;
    for (int i = 1; i <= count; ++i) all += std::to_string(i) + " PRINT\"" + text + std::string(static_cast<std::size_t>(30 + i % 20), '*') + "\"\n";
    return all;
}

// The files that output mode writes from listing, made in a directory of
// their own: name to bytes.
std::map<std::string, bytes> written(const std::string& listing, const std::vector<std::string>& args,
                                     const std::map<std::string, bytes>& before = {})
{
    scratchdir dir;
    restore(dir.path, before);
    writetext(dir.file("l.txt"), listing);
    std::vector<std::string> all = args;
    all.push_back("l.txt");
    runresult r = runmorvane(dir.path, all);
    EXPECT_EQ(0, r.status) << r.err;
    std::map<std::string, bytes> files = snapshot(dir.path);
    files.erase("l.txt");
    return files;
}

bool oneof(const bytes& found, const std::vector<bytes>& allowed)
{
    return std::find(allowed.begin(), allowed.end(), found) != allowed.end();
}

TEST(Kill, ReplacingProgramFiles)
{
    std::string why = untraceable();
    if (!why.empty()) GTEST_SKIP() << why;
    const char* names[] = {"one.prg", "two.prg", "three.prg"};
    std::string listing;
    for (const char* name : names) listing += section(name, lines(name, 12));
    std::map<std::string, bytes> fresh = written(listing, {opt("-o"), opt("-2")});
    scenario s;
    for (const char* name : names) s.before[name] = basicprogram(0x0801, {{10, {0x80}}});
    s.before["l.txt"] = bytes(listing.begin(), listing.end());
    s.args = {opt("-o"), opt("-2"), "l.txt"};
    s.killed = [&](const std::string& dir, int) {
        for (const char* name : names)
            EXPECT_TRUE(oneof(readbytes(dir + "/" + name), {s.before[name], fresh[name]})) << name;
    };
    s.again = [&](const std::string& dir) {
        for (const char* name : names) EXPECT_EQ(fresh[name], readbytes(dir + "/" + name)) << name;
    };
    killeverywhere(s);
}

TEST(Kill, AppendingToAnArchive)
{
    std::string why = untraceable();
    if (!why.empty()) GTEST_SKIP() << why;
    std::string old = section("old1.prg", lines("OLD1", 5)) + section("old2.prg", lines("OLD2", 9));
    // The first new program goes out in several writes (its blocks are
    // 16 KB), so that a kill can fall between them.
    std::string first = section("new1.prg", lines("NEW1", 400));
    std::string listing = first + section("new2.prg", lines("NEW2", 11));
    std::vector<std::string> t64 = {opt("-o"), opt("-t"), opt("-2")};
    bytes holding = written(old, t64)[archivename];
    std::vector<bytes> complete = {holding, written(first, t64, {{archivename, holding}})[archivename],
                                   written(listing, t64, {{archivename, holding}})[archivename]};
    std::vector<bytes> oldfiles;
    if (installed("cbmconvert")) {
        scratchdir dir;
        writebytes(dir.file("old.t64"), holding);
        oldfiles = cbmconverted("-t", dir.file("old.t64"));
    }
    scenario s;
    s.before = {{archivename, holding}, {"l.txt", bytes(listing.begin(), listing.end())}};
    s.args = t64;
    s.args.push_back("l.txt");
    s.killed = [&](const std::string& dir, int signal) {
        bytes now = readbytes(dir + "/" + archivename);
        if (signal != SIGKILL) {
            EXPECT_TRUE(oneof(now, complete));
        }
        // The header but its used count, the old entries and their data.
        ASSERT_GE(now.size(), holding.size());
        EXPECT_TRUE(std::equal(holding.begin(), holding.begin() + t64used, now.begin()));
        EXPECT_TRUE(std::equal(holding.begin() + t64used + 2, holding.begin() + t64slot(2), now.begin() + t64used + 2));
        EXPECT_TRUE(std::equal(holding.begin() + t64slot(30), holding.end(), now.begin() + t64slot(30)));
    };
    s.again = [&](const std::string& dir) {
        bytes now = readbytes(dir + "/" + archivename);
        ASSERT_GE(now.size(), holding.size());
        EXPECT_TRUE(std::equal(holding.begin() + t64slot(0), holding.begin() + t64slot(2), now.begin() + t64slot(0)));
        EXPECT_GE(getfield(now.data() + t64used, 2), 4u);
        if (!oldfiles.empty()) {
            std::vector<bytes> files = cbmconverted("-t", dir + "/" + archivename);
            for (const bytes& file : oldfiles) EXPECT_TRUE(oneof(file, files));
        }
    };
    killeverywhere(s);
}

// Into an image that holds files, or a new one: the image is sound after
// any kill, and after SIGTERM its BAM, directory and files are those of an
// image the run left after its last complete program.
void killimage(const char* image, bool holding)
{
    std::string why = untraceable();
    if (!why.empty()) GTEST_SKIP() << why;
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    std::string old = section("old1.prg", lines("OLD1", 8)) + section("old2.prg", lines("OLD2", 20));
    std::string first = section("new1.prg", lines("NEW1", 9));
    std::string listing = first + section("new2.prg", lines("NEW2", 14));
    std::vector<std::string> args = {"-o", "-2", "--quiet", std::string("--disk=") + image};
    std::map<std::string, bytes> before;
    if (holding) before[image] = written(old, args)[image];
    std::map<std::string, std::map<std::string, bytes>> files;
    std::vector<bytes> complete;
    if (holding) complete.push_back(diskbookkeeping(before[image]));
    for (const std::string* l : {&first, &listing}) complete.push_back(diskbookkeeping(written(*l, args, before)[image]));
    std::map<std::string, bytes> all = diskfiles(written(listing, args, before)[image]);
    std::map<std::string, bytes> oldfiles = holding ? diskfiles(before[image]) : std::map<std::string, bytes>();
    std::vector<bytes> extracted;
    bool cbm = installed("cbmconvert") && holding;
    if (cbm) {
        scratchdir dir;
        writebytes(dir.file(image), before[image]);
        extracted = cbmconverted("-d", dir.file(image));
    }
    scenario s;
    s.before = before;
    s.before["l.txt"] = bytes(listing.begin(), listing.end());
    s.args = args;
    s.args.push_back("l.txt");
    // A new file the killed run completed is there already: made again, the
    // run refuses its section.
    s.refusals = [image](const std::string& err) {
        std::string left = err;
        for (const char* name : {"NEW1", "NEW2"}) {
            std::string refusal = "File exists on disk image " + std::string(image) + ": \"" + name + "\", the name of "
                                  + (name[3] == '1' ? "new1.prg" : "new2.prg") + "\n";
            if (left.rfind(refusal, 0) == 0) left.erase(0, refusal.size());
        }
        return left.empty();
    };
    auto sound = [&](const std::string& dir) {
        bytes now = readbytes(dir + "/" + image);
        EXPECT_EQ("", auditdisk(now));
        std::map<std::string, bytes> found = diskfiles(now);
        for (const auto& [name, content] : oldfiles) EXPECT_EQ(content, found[name]) << name;
        for (const auto& [name, content] : found) EXPECT_EQ(all[name], content) << name;
        if (cbm) {
            std::vector<bytes> files = cbmconverted("-d", dir + "/" + image);
            for (const bytes& file : extracted) EXPECT_TRUE(oneof(file, files));
        }
    };
    // A new image goes again on every signal that ends the run.
    if (!holding) s.signals = {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGPIPE};
    s.killed = [&](const std::string& dir, int signal) {
        if (!exists(dir + "/" + image)) {
            // Only a new image goes, and only while it has no file.
            EXPECT_FALSE(holding);
            return;
        }
        sound(dir);
        if (signal != SIGKILL) {
            EXPECT_TRUE(oneof(diskbookkeeping(readbytes(dir + "/" + image)), complete));
        }
    };
    s.again = [&](const std::string& dir) {
        sound(dir);
        EXPECT_EQ(all, diskfiles(readbytes(dir + "/" + image)));
    };
    killeverywhere(s);
}

TEST(Kill, WritingIntoAD64) { killimage("x.d64", true); }
TEST(Kill, WritingIntoAD71) { killimage("x.d71", true); }
TEST(Kill, WritingIntoAD81) { killimage("x.d81", true); }
TEST(Kill, CreatingAnImage) { killimage("x.d64", false); }

// Two programs of an image that holds files replaced: after any kill each
// is its old file or its new one, whole, and the file beside them is as it
// was; after SIGTERM the image is as it was before, after the first
// replacement or after both. The first new program is smaller than the one
// it replaces, the second larger, so that it needs sectors that the old
// one's do not give back before its entry turns to them.
void killreplace(const char* image)
{
    std::string why = untraceable();
    if (!why.empty()) GTEST_SKIP() << why;
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    std::string old = section("keep.prg", lines("KEEP", 8)) + section("swap1.prg", lines("SWAP1", 20))
                      + section("swap2.prg", lines("SWAP2", 6));
    std::string first = section("swap1.prg", lines("NEW1", 9));
    std::string listing = first + section("swap2.prg", lines("NEW2", 30));
    std::vector<std::string> args = {"-o", "-2", "--quiet", std::string("--disk=") + image};
    std::map<std::string, bytes> before = {{image, written(old, args)[image]}};
    args.push_back("--replace");
    bytes replaced = written(listing, args, before)[image];
    std::vector<bytes> complete = {diskbookkeeping(before[image]),
                                   diskbookkeeping(written(first, args, before)[image]), diskbookkeeping(replaced)};
    std::map<std::string, bytes> oldfiles = diskfiles(before[image]);
    std::map<std::string, bytes> newfiles = diskfiles(replaced);
    ASSERT_EQ(3u, oldfiles.size());
    ASSERT_EQ(oldfiles["KEEP"], newfiles["KEEP"]);
    ASSERT_NE(oldfiles["SWAP1"], newfiles["SWAP1"]);
    ASSERT_NE(oldfiles["SWAP2"], newfiles["SWAP2"]);
    // cbmconvert's files of the image before and after: after a kill it
    // finds three, each one of them.
    bool cbm = installed("cbmconvert");
    std::vector<bytes> extracted;
    if (cbm) {
        scratchdir dir;
        for (const bytes* content : {&before[image], &replaced}) {
            writebytes(dir.file(image), *content);
            for (const bytes& file : cbmconverted("-d", dir.file(image))) extracted.push_back(file);
        }
    }
    scenario s;
    s.before = before;
    s.before["l.txt"] = bytes(listing.begin(), listing.end());
    s.args = args;
    s.args.push_back("l.txt");
    auto sound = [&](const std::string& dir) {
        bytes now = readbytes(dir + "/" + image);
        EXPECT_EQ("", auditdisk(now));
        std::map<std::string, bytes> found = diskfiles(now);
        EXPECT_EQ(oldfiles.size(), found.size());
        for (const auto& [name, content] : oldfiles)
            EXPECT_TRUE(oneof(found[name], {content, newfiles[name]})) << name;
        if (cbm) {
            std::vector<bytes> files = cbmconverted("-d", dir + "/" + image);
            EXPECT_EQ(oldfiles.size(), files.size());
            for (const bytes& file : files) EXPECT_TRUE(oneof(file, extracted));
        }
    };
    s.killed = [&](const std::string& dir, int signal) {
        ASSERT_TRUE(exists(dir + "/" + image));
        sound(dir);
        if (signal != SIGKILL) {
            EXPECT_TRUE(oneof(diskbookkeeping(readbytes(dir + "/" + image)), complete));
        }
    };
    s.again = [&](const std::string& dir) {
        sound(dir);
        EXPECT_EQ(newfiles, diskfiles(readbytes(dir + "/" + image)));
    };
    killeverywhere(s);
}

TEST(Kill, ReplacingOnAD64) { killreplace("x.d64"); }
TEST(Kill, ReplacingOnAD71) { killreplace("x.d71"); }
TEST(Kill, ReplacingOnAD81) { killreplace("x.d81"); }

// A program of 53 KB whose lines are strings of graphics characters, each
// listed as a name in braces: its listing is longer than 256 KiB.
bytes graphicsprogram()
{
    std::vector<std::pair<int, bytes>> lines;
    for (int number = 1; number <= 800; ++number) {
        bytes body = {0x99, '"'};
        for (int i = 0; i < 60; ++i) body.push_back(static_cast<unsigned char>(0xA1 + i % 30));
        body.push_back('"');
        lines.push_back({number, body});
    }
    return basicprogram(0x0801, lines);
}

TEST(Kill, AppendingToAListing)
{
    std::string why = untraceable();
    if (!why.empty()) GTEST_SKIP() << why;
    std::string kept = "kept\n";
    scenario s;
    // The first program's listing goes out in several writes: it is longer
    // than one write takes.
    s.before = {{"a.prg", graphicsprogram()},
                {"b.prg", basicprogram(0x0801, {{10, {0x80}}})},
                {"out.txt", bytes(kept.begin(), kept.end())}};
    s.args = {opt("-i"), opt("-d"), "out.txt", "a.prg", "b.prg"};
    s.signals = {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGPIPE};
    std::vector<bytes> complete;
    for (const std::vector<std::string>& inputs : std::vector<std::vector<std::string>>{{}, {"a.prg"}, {"a.prg", "b.prg"}}) {
        scratchdir dir;
        restore(dir.path, s.before);
        if (!inputs.empty()) {
            std::vector<std::string> args = {opt("-i"), opt("-d"), "out.txt"};
            args.insert(args.end(), inputs.begin(), inputs.end());
            ASSERT_EQ(0, runmorvane(dir.path, args).status);
        }
        complete.push_back(readbytes(dir.file("out.txt")));
    }
    s.killed = [&](const std::string& dir, int signal) {
        bytes now = readbytes(dir + "/out.txt");
        if (signal != SIGKILL) {
            EXPECT_TRUE(oneof(now, complete)) << std::string(now.begin(), now.end());
        }
        ASSERT_GE(now.size(), kept.size());
        EXPECT_EQ(kept, std::string(now.begin(), now.begin() + static_cast<long>(kept.size())));
        // Reruns append: the listing starts afresh.
        writetext(dir + "/out.txt", kept);
    };
    s.again = [&](const std::string& dir) { EXPECT_EQ(complete.back(), readbytes(dir + "/out.txt")); };
    killeverywhere(s);
}

// The listing of a program file alone: one section, as a run appends it.
std::string listingalone(const bytes& program, const std::string& name)
{
    scratchdir dir;
    writebytes(dir.file(name), program);
    EXPECT_EQ(0, runmorvane(dir.path, {opt("-i"), opt("-d"), "l.txt", name}).status);
    return readtext(dir.file("l.txt"));
}

// Whether a run waits for the lock of the file with that inode, as the
// system's table of locks shows: asked again until it does or the other
// run is done (done), a thousand times at most.
void waitforwaiter(ino_t inode, const std::atomic<bool>& done)
{
    std::string mark = ":";
    mark += std::to_string(inode);
    mark += ' ';
    for (int tries = 0; tries < 1000 && !done; ++tries) {
        std::string locks = readtext("/proc/locks");
        for (std::size_t at = 0; (at = locks.find("->", at)) != std::string::npos; ++at) {
            std::size_t end = locks.find('\n', at);
            if (locks.substr(at, end - at).find(mark) != std::string::npos) return;
        }
        usleep(1000);
    }
}

// Runs that share the listing file: before each of the run's calls, while
// it waits, another run appends a listing of its own; at once where no run
// holds the file, or else through the lock, once the run goes on or is
// ended. The first program's listing goes out in pieces. After any kill
// what was there before is there as it was, and every other run's listing
// is there whole, once for each; after SIGTERM each of the run's own
// listings is there whole or not at all, in its order.
TEST(Kill, SharingAListing)
{
    std::string why = untraceable();
    if (!why.empty()) GTEST_SKIP() << why;
    const bytes a = graphicsprogram();
    const bytes b = basicprogram(0x0801, {{10, {0x80}}});
    const bytes c = basicprogram(0x0801, {{20, {0x99, ' ', '"', 'C', '"'}}});
    const std::string alisting = listingalone(a, "a.prg");
    const std::string blisting = listingalone(b, "b.prg");
    const std::string other = listingalone(c, "c.prg");
    ASSERT_GT(alisting.size(), 256u * 1024);
    std::string before = "kept\n";
    before += other;
    scratchdir root;
    std::string dir = root.file("work");
    const std::map<std::string, bytes> files = {
        {"a.prg", a}, {"b.prg", b}, {"c.prg", c}, {"out.txt", bytes(before.begin(), before.end())}};
    // Without --quiet: the progress lines go out between the listings,
    // while no run holds the file.
    const std::vector<std::string> args = {opt("-i"), opt("-d"), "out.txt", "a.prg", "b.prg"};
    const std::vector<std::string> otherargs = {opt("-i"), opt("-d"), "out.txt", "c.prg"};
    restore(dir, files);
    traced whole = tracedrun(dir, args, 0, 0);
    if (whole.untraced) GTEST_SKIP() << "the system does not let a run be traced";
    ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << readtext(root.file("run.err"));
    EXPECT_EQ(before + alisting + blisting, readtext(dir + "/out.txt"));
    bool waited = false;
    for (int n = 1; n <= whole.calls; ++n) {
        for (int signal : {SIGKILL, SIGTERM}) {
            SCOPED_TRACE("stopped before write-type call " + std::to_string(n) + " of "
                         + std::to_string(whole.calls) + " by " + signalname(signal));
            restore(dir, files);
            const std::string out = dir + "/out.txt";
            struct stat info;
            ASSERT_EQ(0, stat(out.c_str(), &info));
            int others = 0;
            std::vector<std::thread> waiting;
            std::vector<std::unique_ptr<std::atomic<bool>>> done;
            auto another = [&](int) {
                ++others;
                int fd = open(out.c_str(), O_RDONLY);
                bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
                if (fd >= 0) close(fd);
                if (free) {
                    EXPECT_EQ(0, runmorvane(dir, otherargs).status);
                    return;
                }
                done.push_back(std::make_unique<std::atomic<bool>>(false));
                std::atomic<bool>* finished = done.back().get();
                waiting.emplace_back([&dir, &otherargs, finished] {
                    EXPECT_EQ(0, runmorvane(dir, otherargs).status);
                    *finished = true;
                });
                waitforwaiter(info.st_ino, *finished);
                waited = true;
            };
            traced t = tracedrun(dir, args, n, signal, another);
            for (std::thread& w : waiting) w.join();
            ASSERT_EQ(n, t.calls);
            ASSERT_TRUE(WIFSIGNALED(t.status)) << readtext(root.file("run.err"));
            EXPECT_EQ(n, others);
            std::string now = readtext(dir + "/out.txt");
            ASSERT_EQ(before, now.substr(0, before.size()));
            std::string rest = now.substr(before.size());
            int found = 0;
            for (std::size_t at = 0; (at = rest.find(other, at)) != std::string::npos; at += other.size()) ++found;
            EXPECT_EQ(others, found);
            if (signal == SIGKILL) continue;
            int ownlistings = 0;
            for (std::size_t at = 0; at < rest.size();) {
                if (rest.compare(at, other.size(), other) == 0) {
                    at += other.size();
                } else if (ownlistings == 0 && rest.compare(at, alisting.size(), alisting) == 0) {
                    at += alisting.size();
                    ++ownlistings;
                } else if (ownlistings == 1 && rest.compare(at, blisting.size(), blisting) == 0) {
                    at += blisting.size();
                    ++ownlistings;
                } else {
                    ADD_FAILURE() << "no whole listing at byte " << before.size() + at;
                    break;
                }
            }
        }
    }
    // The lock was held while a piece of the first listing went out.
    EXPECT_TRUE(waited);
}

}  // namespace
