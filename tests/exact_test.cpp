// Exact listings: every byte that plain text would not bring back is escaped,
// so that output mode reads the listing back to the very program.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

#include "morvane.h"
#include "support.h"

namespace {

// Lines of every kind: any byte value, strings, REM and DATA, the C128
// prefix bytes and leading blanks, each drawn often enough to meet the others.
bytes anyline(std::mt19937& random)
{
    std::uniform_int_distribution<int> length(0, 250), byte(1, 255), pick(0, 9);
    bytes line = {static_cast<unsigned char>(random() % 250), static_cast<unsigned char>(random() % 250)};
    int n = length(random) / (pick(random) < 7 ? 8 : 1);
    for (int i = 0; i < n; ++i) {
        static const unsigned char favourites[] = {0x20, 0x22, 0x8F, 0x83, 0x3A, 0xCE, 0xFE, 0xCB, 0xA4, 0x41};
        line.push_back(pick(random) < 4 ? favourites[random() % std::size(favourites)]
                                        : static_cast<unsigned char>(byte(random)));
    }
    line.push_back(0);
    return line;
}

TEST(Detokenizeexact, TextTokenizesBackToTheSameBytes)
{
    std::mt19937 random(20261222);
    int changed = 0;
    for (int round = 0; round < 600; ++round) {
        bytes line = anyline(random);
        line.resize(tokenizedmax, 0);
        for (int dialect = c64basic; dialect <= c128basic71; ++dialect) {
            for (int strict = 0; strict <= 1; ++strict) {
                char text[linetextmax];
                char plain[linetextmax];
                ASSERT_EQ(0, detokenizeexact(line.data(), text, dialect, strict));
                unsigned char back[tokenizedmax];
                int length = 0;
                ASSERT_EQ(0, tokenize(text, back, &length, dialect, nullptr)) << text;
                int size = 3 + static_cast<int>(std::strlen(reinterpret_cast<const char*>(line.data()) + 2));
                ASSERT_EQ(size, length) << text;
                ASSERT_EQ(0, std::memcmp(line.data(), back, static_cast<std::size_t>(size))) << text;

                // Where plain text reads back already, the exact text is the same.
                detokenize(line.data(), plain, dialect, strict);
                int plainerrors = tokenize(plain, back, &length, dialect, nullptr);
                bool plainexact = !plainerrors && length == size
                                  && std::memcmp(line.data(), back, static_cast<std::size_t>(size)) == 0;
                if (plainexact) EXPECT_STREQ(plain, text);
                else ++changed;
            }
        }
    }
    EXPECT_GT(changed, 0);  // the lines did meet the lossy cases
}

// Every byte value in every place where plain text may lose it.
TEST(Detokenizeexact, EveryByteInEveryPlaceReadsBack)
{
    const bytes places[] = {{}, {0x22}, {0x8F}, {0x83, 0x31, 0x3A}, {0x20}, {0xCE}, {0xFE}, {0xCB}, {0x22, 0x41}};
    for (int dialect = c64basic; dialect <= c128basic71; ++dialect) {
        for (const bytes& place : places) {
            for (int b = 1; b < 256; ++b) {
                bytes line = {0x39, 0x30};
                line.insert(line.end(), place.begin(), place.end());
                line.push_back(static_cast<unsigned char>(b));
                line.push_back(static_cast<unsigned char>(b));
                line.resize(tokenizedmax, 0);
                char text[linetextmax];
                ASSERT_EQ(0, detokenizeexact(line.data(), text, dialect, 0));
                unsigned char back[tokenizedmax];
                int length = 0;
                ASSERT_EQ(0, tokenize(text, back, &length, dialect, nullptr)) << text;
                std::size_t size = place.size() + 5;
                ASSERT_EQ(static_cast<int>(size), length) << text;
                ASSERT_EQ(0, std::memcmp(line.data(), back, size)) << text;
            }
        }
    }
}

struct exactcase {
    int dialect;
    bytes body;
    const char* text;
};
// Each plain text here would read back as other bytes; only those get escaped.
const exactcase escapes[] = {
    {tfc3, {0x20, 0x99}, "10 {032}PRINT"},
    {tfc3, {0xCB, 0xA4, 0x31, 0x30}, "10 {203}TO10"},
    {tfc3, {0x8F, 0x20, 0xC1, 0xC2}, "10 REM {193}{194}"},
    {tfc3, {0x83, 0x31, 0x3A, 0x99}, "10 DATA1:{153}"},
    {tfc3, {0x22, 0xB9, 0xAC, 0x22}, "10 \"{185}{cm d}\""},
    {tfc3, {0x44, 0x4F}, "10 do"},
    {c128basic70, {0x44, 0x4F}, "10 {068}o"},
    {c128basic70, {0xCE, 0x41}, "10 {206}a"},
    {c128basic71, {0xFE, 0x20, 0x41}, "10 {254} a"},
};

TEST(Detokenizeexact, EscapesOnlyWhatWouldReadBackOtherwise)
{
    for (const exactcase& c : escapes) {
        SCOPED_TRACE(c.text);
        bytes line = {10, 0};
        line.insert(line.end(), c.body.begin(), c.body.end());
        line.resize(tokenizedmax, 0);
        char text[linetextmax];
        EXPECT_EQ(0, detokenizeexact(line.data(), text, c.dialect, 0));
        EXPECT_STREQ(c.text, text);
    }
}

TEST(Detokenizeexact, ReportsLineNumbersAbove63999)
{
    unsigned char line[tokenizedmax] = {0x00, 0xFA, 0x99};
    char text[linetextmax];
    EXPECT_EQ(1, detokenizeexact(line, text, tfc3, 0));
    EXPECT_STREQ("64000 PRINT", text);
}

TEST(MainExact, ListsWithTheAddressLineAndReportsLosses)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    // 10 GO TO 10, then two bytes behind the end marker.
    bytes file = {0x01, 0x08, 0x0A, 0x08, 0x0A, 0x00, 0xCB, 0xA4, 0x31, 0x30, 0x00, 0x00, 0x00, 0xEA, 0xEA};
    writebytes(dir.file("demo.prg"), file);
    runresult plain = runmorvane(dir.path, {"-i", "demo.prg"});
    EXPECT_EQ("\nstart tok64 demo.prg\n10 GOTO10\nstop tok64\n(morvane 1.0)\n", plain.out);
    EXPECT_EQ("Processing: demo.prg\n", plain.err);

    runresult exact = runmorvane(dir.path, {"-i", "--exact", "-d", "list.txt", "demo.prg"});
    EXPECT_EQ(0, exact.status);
    EXPECT_EQ("Processing: demo.prg\n* Listing of demo.prg is not exact: 2 bytes after the end marker\n",
              exact.err);
    EXPECT_EQ("\nstart morvane 2049\nstart tok64 demo.prg\n10 {203}TO10\nstop tok64\n(morvane 1.0)\n",
              readtext(dir.file("list.txt")));

    std::remove(dir.file("demo.prg").c_str());
    runresult back = runmorvane(dir.path, {"-o", "list.txt"});
    EXPECT_EQ(0, back.status);
    EXPECT_EQ(bytes(file.begin(), file.end() - 2), readbytes(dir.file("demo.prg")));
}

// Lists with --exact, then reads back with the default options in dir.
std::string exactroundtrip(const std::string& path, bool archive, const scratchdir& dir)
{
    std::string listing = dir.file("list.txt");
    // The OS/2 flavour names a section after the last backslash only, so it
    // lists a copy in dir named "x\" and the program's own name.
    std::string program = path;
    if (!archive && pathseparator != '/') {
        program = dir.file("x\\" + path.substr(path.rfind('/') + 1));
        writebytes(program, readbytes(path));
    }
    std::string err = capturestderr([&] {
        std::FILE* out = std::fopen(listing.c_str(), "w");
        if (archive) t642txt(path.c_str(), out, 0, 0, 1);
        else bas2txt(program.c_str(), out, 0, 0, 1);
        std::fclose(out);
    });
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir(dir.path.c_str()) != 0) return "chdir failed";
    capturestderr([&] { txt2bas("list.txt", 0, 0); });
    if (chdir(cwd) != 0) return "chdir failed";
    return err;
}

// The loss named in a report, or "" when the listing claims to be exact.
std::string lossof(const std::string& report)
{
    std::size_t at = report.find("is not exact: ");
    return at == std::string::npos ? "" : report.substr(at + 14, report.find('\n', at) - at - 14);
}

struct tally {
    int exact = 0;
    std::map<std::string, int> classes;
    // "65 bytes after the end marker, 3 lines longer than 511 characters"
    // counts once for each of its two classes, without their numbers.
    void count(const std::string& loss)
    {
        for (std::size_t from = 0; from < loss.size();) {
            std::size_t to = loss.find(", ", from);
            std::string name = loss.substr(from, to == std::string::npos ? to : to - from);
            std::size_t words = name.find_first_not_of("0123456789 ");
            ++classes[name.substr(name[0] >= '0' && name[0] <= '9' ? words : 0)];
            from = to == std::string::npos ? loss.size() : to + 2;
        }
    }
    void print(const char* what) const
    {
        std::printf("%s: %d exact", what, exact);
        for (const auto& [name, n] : classes) std::printf(", %d with %s", n, name.c_str());
        std::printf("\n");
    }
};

// What comes back must be the program up to its end marker; a program
// whose report names bytes after that marker lost just those.
void checkback(const bytes& original, const bytes& back, const std::string& loss, const std::string& what,
               tally& counts)
{
    if (loss.empty()) {
        EXPECT_EQ(original, back) << what;
        ++counts.exact;
        return;
    }
    counts.count(loss);
    if (loss.find("bytes after the end marker") != std::string::npos && loss.find(',') == std::string::npos) {
        ASSERT_LT(back.size(), original.size()) << what;
        EXPECT_EQ(bytes(original.begin(), original.begin() + static_cast<long>(back.size())), back) << what;
    }
}

TEST(ExactCorpus, EveryProgramComesBackButForItsReportedLosses)
{
    std::vector<std::string> programs = corpusfiles("prg");
    if (programs.empty()) GTEST_SKIP() << "no corpus";
    tally counts;
    for (const std::string& path : programs) {
        scratchdir dir;
        std::string loss = lossof(exactroundtrip(path, false, dir));
        std::string name = path.substr(path.rfind('/') + 1);
        checkback(readbytes(path), readbytes(dir.file(name)), loss, name, counts);
    }
    counts.print("programs");
}

unsigned field(const bytes& b, std::size_t at, int size)
{
    unsigned value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | b[at + i];
    return value;
}

TEST(ExactCorpus, EveryArchiveEntryComesBackButForItsReportedLosses)
{
    std::vector<std::string> archives = corpusfiles("t64");
    if (archives.empty()) GTEST_SKIP() << "no corpus";
    tally counts;
    for (const std::string& path : archives) {
        scratchdir dir;
        std::string err = exactroundtrip(path, true, dir);
        bytes archive = readbytes(path);
        std::map<std::string, int> seen;
        unsigned used = field(archive, 36, 2);
        for (unsigned i = 0; i < used && 64 + 32 * i + 32 <= archive.size(); ++i) {
            std::size_t slot = 64 + 32 * i;
            if (archive[slot] != 1) continue;
            char name[21];
            entry2program(archive.data() + slot + 16, name);
            ++seen[name];
        }
        for (unsigned i = 0; i < used && 64 + 32 * i + 32 <= archive.size(); ++i) {
            std::size_t slot = 64 + 32 * i;
            char name[21];
            entry2program(archive.data() + slot + 16, name);
            if (archive[slot] != 1 || seen[name] != 1 || !exists(dir.file(name))) continue;
            unsigned start = field(archive, slot + 2, 2);
            unsigned offset = field(archive, slot + 8, 4);
            bytes back = readbytes(dir.file(name));
            ASSERT_GE(back.size(), 2u);
            EXPECT_EQ(start, back[0] | back[1] << 8u) << name;
            std::size_t length = std::min(archive.size() - offset, back.size() - 2);
            bytes data(archive.begin() + offset, archive.begin() + offset + static_cast<long>(length));
            // Its messages run from its own progress line to the next one.
            std::size_t from = err.find(std::string("Converting: ") + name + "\n");
            ASSERT_NE(std::string::npos, from) << name;
            std::size_t to = err.find("Converting: ", from + 1);
            std::string loss = lossof(err.substr(from, to == std::string::npos ? to : to - from));
            checkback(data, bytes(back.begin() + 2, back.end()), loss, name, counts);
        }
    }
    counts.print("archive entries");
}

}  // namespace
