// The dialects beyond the C64 and the C128: their lines both ways, the
// programs written for them in data/, --dialect and the address line that
// names a dialect, --dialect=auto, and petcat over the same programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "rooms.h"
#include "platform.h"
#include "support.h"

using namespace morvane;

namespace {

bytes frombytes(const char* hexdigits)
{
    bytes b;
    for (const char* p = hexdigits; p[0] && p[1]; p += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return b;
}

constexpr int bothways = 0;
constexpr int listsonly = 1;  // the text reads back as other bytes
struct linecase {
    int dialect;
    const char* body;  // the line's body in hex
    const char* text;  // behind "10 "
    int way;
};
// The ends of each table, the prefix forms, the neighbours of the empty
// entries, and where a dialect's tables make text read otherwise than in
// BASIC 2.0.
const linecase linecases[] = {
    {basic35, "CC", "RGR", bothways},
    {basic35, "CE283129", "RLUM(1)", bothways},  // 0xCE: a keyword, no prefix
    {basic35, "CF", "JOY", bothways},
    {basic35, "FD", "WHILE", bothways},
    {basic35, "FE", "{254}", bothways},
    {basic35, "FF", "{pi}", bothways},
    {basic35, "CB20A4", "GO TO", bothways},
    {basic35, "EB50454E", "DOpen", bothways},  // no DOPEN in BASIC 3.5
    {basic4, "CC", "CONCAT", bothways},
    {basic4, "CE", "DCLOSE", bothways},
    {basic4, "DA", "DIRECTORY", bothways},
    {basic4, "DB", "{219}", bothways},
    {basic4, "CB", "GO", bothways},
    {basic1, "CA", "MID$", bothways},
    {basic1, "CB", "{203}", bothways},  // no GO in BASIC 1.0
    {basic1, "474FB231", "go=1", bothways},
    {basic1, "8920313030", "GOTO 100", bothways},
    {simonsbasic, "6401", "HIRES", bothways},
    {simonsbasic, "647E", "ERR", bothways},
    {simonsbasic, "647F", "OUT", bothways},
    {simonsbasic, "6434", "END PROC", bothways},  // ahead of END
    {simonsbasic, "80", "END", bothways},
    {simonsbasic, "6437", "ON KEY", bothways},
    {simonsbasic, "916474", "ONKEY", bothways},  // without the blank: ON and KEY
    {simonsbasic, "6443", "ON ERROR", bothways},
    {simonsbasic, "6444", "NO ERROR", bothways},
    {simonsbasic, "640C", "HI COL", bothways},
    {simonsbasic, "6476", "LOW COL", bothways},
    {simonsbasic, "6428312C3229", "AT(1,2)", bothways},
    {simonsbasic, "6422", ">>", bothways},
    {simonsbasic, "642A", ">>", listsonly},  // the other gaps read as the first
    {simonsbasic, "64", "{100}", bothways},  // a prefix at the end of the line
    {simonsbasic, "6480", "{100}END", bothways},
    {simonsbasic, "44", "d", bothways},
    {simonsbasic, "8F6401", "REMHIRES", listsonly},
    {simonsbasic, "8F2048495245", "REM hire", bothways},
    {simonsbasic, "CC", "{204}", bothways},
    {basic10, "CC", "RGR", bothways},
    {basic10, "CE02", "POT", bothways},
    {basic10, "CE0A", "POINTER", bothways},
    {basic10, "CE0B", "{206}{ct k}", bothways},  // no such pair: the prefix lists as its number
    {basic10, "FE02", "BANK", bothways},
    {basic10, "FE3D", "HIGHLIGHT", bothways},
    {basic10, "FE3E", "{254}>", listsonly},  // > outside quotes is the keyword
    {basic10, "FE41", "{254}a", bothways},
    {basic10, "FE1F", "DMA", bothways},
    {basic10, "FE23", "DMA", listsonly},
    {basic10, "FE20", "{254} ", bothways},  // an empty entry: the same
    {basic65, "FE3A41", "{254}:a", bothways},
    {basic10, "EEFE29", "DIRECTORY", bothways},  // DIR and ECTORY
    {basic10, "FE39", "FOREGROUND", bothways},   // ahead of FOR
    {basic10, "8145", "FORe", bothways},
    {basic10, "E3", "PASTE", bothways},
    {basic65, "CC", "RGRAPHIC", bothways},
    {basic65, "E6", "MERGE", bothways},
    {basic65, "E9", "XOR", bothways},
    {basic65, "CE08", "LOG10", bothways},  // ahead of LOG
    {basic65, "BC28", "LOG(", bothways},
    {basic65, "CE10", "WPEEK", bothways},
    {basic65, "FE1C31", "FREAD#1", bothways},
    {basic65, "B831", "FRE1", bothways},
    {basic65, "41FE5232", "a<<2", bothways},  // ahead of <
    {basic65, "FE53", ">>", bothways},
    {basic65, "B1B1", ">>", listsonly},
    {basic65, "FE54", "VSYNC", bothways},
    {basic65, "FE55", "{254}u", bothways},
    {basic65, "FE4C", "DOT", bothways},  // ahead of DO
    {basic65, "EB", "DO", bothways},
};

TEST(DialectLines, BytesListAsTheirTextAndTextReadsAsTheBytes)
{
    for (const linecase& c : linecases) {
        SCOPED_TRACE(std::string(basicname(c.dialect)) + " " + c.body);
        bytes line = lineof(10, frombytes(c.body));
        std::string text = std::string("10 ") + c.text;
        EXPECT_EQ(text, plaintext(line, c.dialect));
        tokenizedline back = tokenizeline(text, c.dialect);
        EXPECT_EQ("", back.messages);
        EXPECT_EQ(c.way == bothways, back.line == line) << hex(back.line);
        // An exact listing reads back to the very bytes in any case.
        int lost = 0;
        EXPECT_EQ(line, tokenizeline(exacttext(line, c.dialect, 0, &lost), c.dialect).line);
        EXPECT_EQ(0, lost);
    }
}

// The tables of the five dialects of today are none of the new ones'.
TEST(DialectLines, TheFiveKeepTheirReading)
{
    EXPECT_EQ("10 {100}\"", plaintext(lineof(10, {0x64, 0x22}), c64basic));
    EXPECT_EQ("10 GO", plaintext(lineof(10, {0xCB}), c64basic));
    EXPECT_EQ(lineof(10, {0x81, 'E', 'G', 'R', 'O', 'U', 'N', 'D'}),
              tokenizeline("10 FOREGROUND", c128basic71).line);
    EXPECT_EQ(lineof(10, {0x80, ' ', 'P', 'R', 'O', 'C'}), tokenizeline("10 END PROC", c64basic).line);
}

// ---- Listing and tokenizing in memory, as the library does it.

struct listedprogram {
    std::string listing;
    std::string messages;
};

bool appendtext(void* context, const char* text, std::size_t size)
{
    static_cast<std::string*>(context)->append(text, size);
    return true;
}

void appendmessage(void* context, const message& said) { *static_cast<std::string*>(context) += said.text; }

listedprogram listbytes(const bytes& file, const char* name, int dialect, bool exact = false, bool strict = false)
{
    listedprogram result;
    memoryspan span = {file.data(), file.size()};
    static bytestream stream;
    openstream(stream, memoryreader(&span));
    programfile source;
    const textsink listing = {appendtext, &result.listing};
    const messagesink messages = {appendmessage, &result.messages};
    listprograms(testspace(), programfilesource(&source, &stream, name), {false, strict, exact, false, dialect}, listing,
                 messages);
    return result;
}

// The programs of a listing as a sink takes them: load address and bytes.
struct written {
    std::vector<bytes> programs;
    std::string messages;
};

outcome beginwritten(void* context, const char*, int address)
{
    auto* out = static_cast<written*>(context);
    out->programs.push_back(
        {static_cast<unsigned char>(address & 0xFF), static_cast<unsigned char>(address >> 8 & 0xFF)});
    return outcome::done;
}
void writewritten(void* context, const unsigned char* b, std::size_t count)
{
    static_cast<written*>(context)->programs.back().insert(static_cast<written*>(context)->programs.back().end(),
                                                           b, b + count);
}
outcome completewritten(void*, int) { return outcome::done; }
void abandonwritten(void*) {}

written tokenizetext(const std::string& text, int forced = 0)
{
    written out;
    memoryspan span = {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
    static bytestream stream;
    openstream(stream, memoryreader(&span));
    const programsink sink = {beginwritten, writewritten, completewritten, abandonwritten, &out};
    const messagesink messages = {appendmessage, &out.messages};
    tokenizelisting(testspace(), stream, {forced, false, true}, sink, messages);
    return out;
}

struct dialectfixture {
    const char* name;  // the dialect's, and the fixture's
    int dialect;
    const char* petcat;  // petcat's version of it
    int address;
};
const dialectfixture dialectfixtures[] = {
    {"basic35", basic35, "3", 0x1001},  {"basic4", basic4, "40", 0x0401},
    {"basic1", basic1, "1p", 0x0401},   {"simons", simonsbasic, "simon", 0x0801},
    {"basic10", basic10, "10", 0x2001}, {"basic65", basic65, "65", 0x2001},
};

// Each program lists as its listing, which names its dialect, so that it
// reads back to the very program without options.
TEST(DialectFixtures, ProgramsListAsTheirListingsAndComeBack)
{
    for (const dialectfixture& f : dialectfixtures) {
        SCOPED_TRACE(f.name);
        std::string program = std::string(f.name) + ".prg";
        bytes original = readbytes(datafile(program));
        ASSERT_GE(original.size(), 2u);
        EXPECT_EQ(f.address, original[0] | original[1] << 8);
        listedprogram listed = listbytes(original, program.c_str(), f.dialect);
        EXPECT_EQ("", listed.messages);
        EXPECT_EQ(readtext(datafile(std::string(f.name) + ".txt")), listed.listing);
        written back = tokenizetext(listed.listing);
        EXPECT_EQ("", back.messages);
        ASSERT_EQ(1u, back.programs.size());
        EXPECT_EQ(original, back.programs[0]);
        listedprogram exact = listbytes(original, program.c_str(), f.dialect, true);
        EXPECT_EQ(listed.listing, exact.listing);
    }
}

// The same as a user runs it.
TEST(DialectFixtures, TheOptionListsAndTheListingBringsTheProgramBack)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const dialectfixture& f : dialectfixtures) {
        SCOPED_TRACE(f.name);
        std::string program = std::string(f.name) + ".prg";
        std::string listing = std::string(f.name) + ".txt";
        scratchdir dir;
        bytes original = readbytes(datafile(program));
        writebytes(dir.file(program), original);
        runresult r = runmorvane(dir.path, {"-i", std::string("--dialect=") + f.name, program});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("Processing: " + program + "\n", r.err);
        EXPECT_EQ(readtext(datafile(listing)), r.out);
        writetext(dir.file(listing), r.out);
        std::remove(dir.file(program).c_str());
        r = runmorvane(dir.path, {"-o", listing});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("Processing: " + listing + "\nTokenizing: " + program + "\n", r.err);
        EXPECT_EQ(original, readbytes(dir.file(program)));
    }
}

// petcat's listings of the fixtures (kept beside them) hold its notation's
// header and blanks in front of the numbers, and nothing else that the
// tok64 notation reads otherwise: taken as the lines of a section in the
// dialect, they give petcat's bytes.
TEST(DialectFixtures, PetcatListingsTokenizeToPetcatsBytes)
{
    for (const dialectfixture& f : dialectfixtures) {
        SCOPED_TRACE(f.name);
        std::string text = readtext(datafile(std::string(f.name) + ".petcat.txt"));
        std::string header = std::string(";") + f.name + ".prg ==";
        ASSERT_NE(std::string::npos, text.find(header));
        std::string section = "start morvane " + std::to_string(f.address) + "\nstart tok64 x.prg\n";
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            if (!line.empty() && line[0] != ';') section += line + "\n";
        }
        section += "stop tok64\n";
        written back = tokenizetext(section, f.dialect);
        EXPECT_EQ("", back.messages);
        ASSERT_EQ(1u, back.programs.size());
        EXPECT_EQ(readbytes(datafile(std::string(f.name) + ".prg")), back.programs[0]);
    }
}

// In petcat's notation the dialects whose keywords are single bytes list as
// petcat lists them, and petcat's listings read back to its bytes; the
// others, with prefix bytes or without GO, are refused in both modes.
TEST(DialectFixtures, PetcatNotationWhereItApplies)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    for (const dialectfixture& f : dialectfixtures) {
        SCOPED_TRACE(f.name);
        bool listed = f.dialect == basic35 || f.dialect == basic4;
        std::string program = std::string(f.name) + ".prg";
        std::string listing = std::string(f.name) + ".petcat.txt";
        std::string dialect = std::string("--dialect=") + f.name;
        scratchdir dir;
        bytes original = readbytes(datafile(program));
        writebytes(dir.file(program), original);
        writetext(dir.file(listing), readtext(datafile(listing)));
        runresult r = runmorvane(dir.path, {"-i", "--notation=petcat", dialect, program});
        std::remove(dir.file(program).c_str());
        runresult back = runmorvane(dir.path, {"-o", "--notation=petcat", dialect, listing});
        if (!listed) {
            EXPECT_EQ(1, r.status);
            EXPECT_EQ("Notation petcat has no dialect " + std::string(f.name) + "\n", r.err);
            EXPECT_EQ("", r.out);
            EXPECT_EQ(1, back.status);
            EXPECT_FALSE(exists(dir.file(program)));
            continue;
        }
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(readtext(datafile(listing)), r.out);
        EXPECT_EQ(0, back.status) << back.err;
        EXPECT_EQ(original, readbytes(dir.file(program)));
    }
}

// With --dialect=auto an address of a dialect petcat's notation lacks is
// refused, program by program.
TEST(DialectFixtures, PetcatNotationRefusesAnAutoDialectItLacks)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    writebytes(dir.file("basic65.prg"), readbytes(datafile("basic65.prg")));
    runresult r = runmorvane(dir.path, {"-i", "--notation=petcat", "--dialect=auto", "basic65.prg"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("Notation petcat has no dialect basic65: basic65.prg\n")) << r.err;
    EXPECT_EQ("", r.out);
}

std::string output(const std::string& command)
{
    std::string text;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    if (pclose(pipe) != 0) text.clear();
    return text;
}

// petcat, where it can be built: its listing of each fixture is the one kept,
// and it tokenizes morvane's listing to the fixture's bytes. The fixtures
// hold no shifted letter and no brace name, so morvane's listing in lower
// case is text in petcat's notation too.
TEST(DialectFixtures, PetcatAgrees)
{
    std::string skipped;
    std::string petcat = peerprogram("petcat", &skipped);
    if (petcat.empty()) GTEST_SKIP() << skipped;
    scratchdir dir;
    for (const dialectfixture& f : dialectfixtures) {
        SCOPED_TRACE(f.name);
        std::string program = std::string(f.name) + ".prg";
        bytes original = readbytes(datafile(program));
        writebytes(dir.file(program), original);
        std::string theirs = output("cd " + shellquoted(dir.path) + " && " + shellquoted(petcat) + " -h -"
                                    + f.petcat + " -- " + program + " 2>/dev/null");
        EXPECT_EQ(readtext(datafile(std::string(f.name) + ".petcat.txt")), theirs);

        std::string ours = readtext(datafile(std::string(f.name) + ".txt"));
        std::vector<sectionfound> listed = sections(ours);
        ASSERT_EQ(1u, listed.size());
        std::string lines;
        for (const std::string& line : listed[0].lines) lines += line + "\n";
        for (char& c : lines) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        writetext(dir.file("ours.txt"), lines);
        char address[8];
        std::snprintf(address, sizeof address, "%x", f.address);
        output(shellquoted(petcat) + " -w" + f.petcat + " -l " + address + " -o "
               + shellquoted(dir.file("back.prg")) + " -- " + shellquoted(dir.file("ours.txt")) + " 2>/dev/null");
        ASSERT_TRUE(exists(dir.file("back.prg"))) << lines;
        EXPECT_EQ(original, readbytes(dir.file("back.prg")));
    }
}

// ---- --dialect=auto

bytes programat(int address, const std::vector<bytes>& bodies)
{
    std::vector<std::pair<int, bytes>> lines;
    for (std::size_t i = 0; i < bodies.size(); ++i) lines.push_back({static_cast<int>(10 * (i + 1)), bodies[i]});
    return basicprogram(address, lines);
}

std::string addressline(const std::string& listing) { return listing.substr(0, listing.find("\nstart tok")); }

struct autocase {
    const char* what;
    int address;
    std::vector<bytes> bodies;
    const char* head;  // the listing up to its start line
    const char* messages;
    bool comesback;  // without options: the address line names the dialect
};
const autocase autocases[] = {
    {"a keyword of BASIC 3.5 at 1001",
     0x1001,
     {{0x99, '1'}, {0xDE, ' ', '1'}},
     "\nstart morvane 4097 basic35",
     "",
     true},
    {"BASIC 2.0 alone at 1001", 0x1001, {{0x99, '1'}, {0x89, '1', '0'}}, "\nstart morvane 4097 basic2", "", true},
    {"the byte in quotes or behind REM",
     0x1001,
     {{0x99, '"', 0xDE, '"'}, {0x8F, 0xDE}},
     "\nstart morvane 4097 basic2",
     "",
     true},
    {"behind a closed string", 0x1001, {{0x99, '"', 'A', '"', 0xE8}}, "\nstart morvane 4097 basic35", "", true},
    {"pi and FE are no keywords of BASIC 3.5", 0x1001, {{0x99, 0xFF}, {0xFE}}, "\nstart morvane 4097 basic2", "", true},
    {"the VIC-20 with 8K", 0x1201, {{0x99, 0xDE}}, "\nstart morvane 4609 basic2", "", true},
    {"the MEGA65", 0x2001, {{0x99}}, "\nstart morvane 8193 basic65", "", true},
    {"the five keep their dialects", 0x0801, {{0xDE}}, "", "", false},  // TFC3, read back as C128 BASIC 7.0
    {"0401 as today", 0x0401, {{0xDE}}, "\nstart morvane 1025", "", true},
    {"any other address as with -a",
     0x3000,
     {{0xDE}},
     "\nstart morvane 12288",
     "* Unrecognized start address of BASIC: 3000\n",
     true},
};

TEST(DialectAuto, ChoosesByTheLoadAddressAndAt1001ByTheBytes)
{
    for (const autocase& c : autocases) {
        SCOPED_TRACE(c.what);
        bytes program = programat(c.address, c.bodies);
        listedprogram listed = listbytes(program, "x.prg", dialectauto);
        EXPECT_EQ(c.head, addressline(listed.listing));
        EXPECT_EQ(c.messages, listed.messages);
        if (!c.comesback) continue;
        written back = tokenizetext(listed.listing);
        ASSERT_EQ(1u, back.programs.size());
        EXPECT_EQ(program, back.programs[0]);
    }
}

// At 1001 the lines are read ahead; what a listing shows and reports of a
// program is the same as when the dialect is named.
TEST(DialectAuto, ReadingAheadChangesNothingOfTheListing)
{
    bytes basic35program = programat(0x1001, {{0xDE, ' ', '1'}, {0x8F, 'X'}});
    const std::pair<bytes, int> programs[] = {
        {basic35program, basic35},
        {joined(basic35program, {0x01, 0x02, 0x03}), basic35},
        {bytes(basic35program.begin(), basic35program.end() - 3), basic35},  // its chain broken
        {{0x01, 0x10}, c64basic},                                            // no line at all
        {{0x01, 0x10, 0x07}, c64basic},                                      // half a link
    };
    for (const auto& [program, dialect] : programs) {
        SCOPED_TRACE(hex(program));
        for (bool exact : {false, true}) {
            listedprogram named = listbytes(program, "x.prg", dialect, exact);
            listedprogram chosen = listbytes(program, "x.prg", dialectauto, exact);
            EXPECT_EQ(named.listing, chosen.listing);
            EXPECT_EQ(named.messages, chosen.messages);
        }
    }
    listedprogram withtail = listbytes(programs[1].first, "x.prg", dialectauto, true);
    EXPECT_EQ("* Listing of x.prg is not exact: 3 bytes after the end marker\n", withtail.messages);
}

// ---- A dialect by name in input mode, and in the listing.

TEST(DialectByName, TakesEveryAddressAndNamesItself)
{
    bytes program = programat(0x3000, {{0xCE, 0x02}});
    listedprogram listed = listbytes(program, "x.prg", basic10);
    EXPECT_EQ("", listed.messages);
    EXPECT_EQ("\nstart morvane 12288 basic10\nstart tok128 x.prg\n10 POT\nstop tok128\n(morvane 1.0)\n",
              listed.listing);
    // Also where its address would need no address line.
    listed = listbytes(programat(0x0801, {{0xCB}}), "x.prg", c64basic);
    EXPECT_EQ("\nstart morvane 2049 basic2\nstart tok64 x.prg\n10 GO\nstop tok64\n(morvane 1.0)\n", listed.listing);
    listed = listbytes(programat(0x0801, {{0xCB}}), "x.prg", basic1);
    EXPECT_EQ("\nstart morvane 2049 basic1\nstart tok64 x.prg\n10 {203}\nstop tok64\n(morvane 1.0)\n",
              listed.listing);
}

TEST(DialectByName, StrictModeLeavesTok128SectionsAlone)
{
    const std::pair<int, const char*> dialects[] = {
        {c128basic70, "C128"}, {basic10, "C65"}, {basic65, "MEGA65"}, {basic35, nullptr}, {simonsbasic, nullptr}};
    for (const auto& [dialect, machine] : dialects) {
        SCOPED_TRACE(dialect);
        listedprogram listed = listbytes(programat(0x2001, {{'"', 0x01, '"'}}), "x.prg", dialect, false, true);
        EXPECT_EQ(machine ? std::string("Strict mode ignored for ") + machine + " program: x.prg\n" : "",
                  listed.messages);
        EXPECT_EQ(machine ? "10 \"{ct a}\"" : "10 \"{001}\"", sections(listed.listing).at(0).lines.at(0));
    }
}

struct namedcase {
    const char* what;
    const char* head;  // the lines before the start line
    int forced;
    const char* body;  // the bytes of "10 GRAPHIC 1"
    int address;
    const char* messages;
};
const namedcase namedcases[] = {
    {"the name chooses the dialect", "start morvane 4097 basic35\n", 0, "DE2031", 0x1001, ""},
    {"in any case", "start morvane 4097 BASIC35\n", 0, "DE2031", 0x1001, ""},
    {"with a tab before it", "start morvane 4097\tbasic35\n", 0, "DE2031", 0x1001, ""},
    {"without a number", "start morvane basic35\n", 0, "DE2031", 0x0801, ""},
    {"a forced dialect wins", "start morvane 4097 basic35\n", c64basic, "475241504849432031", 0x1001, ""},
    {"a name glued to the number is none", "start morvane 4097basic35\n", 0, "DE2031", 0x1001,
     "* Unrecognized start address of BASIC: 1001\n"},
    {"another word is passed over", "start morvane 4097 c16\n", 0, "DE2031", 0x1001,
     "* Unrecognized start address of BASIC: 1001\n"},
    {"the last address line counts", "start morvane 4097 basic35\nstart morvane 1025\n", 0, "475241504849432031",
     0x0401, ""},
};

TEST(DialectByName, TheAddressLineNamesTheDialect)
{
    for (const namedcase& c : namedcases) {
        SCOPED_TRACE(c.what);
        written back =
            tokenizetext(std::string(c.head) + "start tok64 x.prg\n10 GRAPHIC 1\nstop tok64\n", c.forced);
        EXPECT_EQ(c.messages, back.messages);
        ASSERT_EQ(1u, back.programs.size());
        EXPECT_EQ(programat(c.address, {frombytes(c.body)}), back.programs[0]);
    }
}

// ---- The command line.

TEST(DialectOption, NamesAreCheckedAndAutoIsForInputMode)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    writetext(dir.file("a.txt"), "start tok64 a.prg\n10 GRAPHIC 1\nstop tok64\n");
    runresult r = runmorvane(dir.path, {"-i", "--dialect=c16", "a.prg"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(
        "Unknown dialect: c16; --dialect takes basic2, graphics52, tfc3, basic70, basic71, basic35, basic4, "
        "basic1, simons, basic10, basic65, or auto\n",
        r.err);
    for (const char* check : {"--quiet", "--check"}) {
        r = runmorvane(dir.path, {"-o", check, "--dialect=auto", "a.txt"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("Option --dialect=auto is for input mode only; output mode has --auto\n", r.err);
    }
    r = runmorvane(dir.path, {"-o", "--quiet", "--dialect=BASIC35", "a.txt"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(programat(0x0801, {{0xDE, ' ', '1'}}), readbytes(dir.file("a.prg")));
    // The last dialect option counts, as with -2 and its kin.
    r = runmorvane(dir.path, {"-o", "--quiet", "--dialect=basic35", "-2", "a.txt"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(programat(0x0801, {{'G', 'R', 'A', 'P', 'H', 'I', 'C', ' ', '1'}}), readbytes(dir.file("a.prg")));
}

TEST(DialectOption, InputModeTakesEveryAddress)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    scratchdir dir;
    writebytes(dir.file("vic.prg"), programat(0x1001, {{0x99}}));
    runresult r = runmorvane(dir.path, {"-i", "vic.prg"});
    EXPECT_EQ(1, r.status);  // the file gave no program
    EXPECT_EQ("Processing: vic.prg\nInvalid BASIC start address: 1001 (4097)\n", r.err);
    for (const char* option : {"--dialect=basic2", "--dialect=auto"}) {
        r = runmorvane(dir.path, {"-i", option, "vic.prg"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("Processing: vic.prg\n", r.err);
        EXPECT_EQ("\nstart morvane 4097 basic2\nstart tok64 vic.prg\n10 PRINT\nstop tok64\n(morvane 1.0)\n", r.out);
    }
}

// ---- Real programs: the PET's among them list as BASIC 4.0 and come back.

TEST(DialectCorpus, PetProgramsComeBackAsBasic4)
{
    std::vector<std::string> programs = corpusfiles("prg");
    if (programs.empty()) GTEST_SKIP() << "no corpus";
    int pet = 0;
    for (const std::string& path : programs) {
        bytes program = readbytes(path);
        if (program.size() < 2 || (program[0] | program[1] << 8) != 0x0401) continue;
        SCOPED_TRACE(path);
        ++pet;
        listedprogram exact = listbytes(program, "x.prg", basic4, true);
        if (!exact.messages.empty()) continue;  // what it could not hold is reported
        written back = tokenizetext(exact.listing);
        ASSERT_EQ(1u, back.programs.size());
        EXPECT_EQ(program, back.programs[0]);
    }
    EXPECT_GT(pet, 0);
}

// petcat's listings of the corpus's PET programs, where they hold nothing
// that the two notations write otherwise (brace names, pi), tokenize as
// BASIC 4.0 with morvane to the bytes petcat makes of them.
TEST(DialectCorpus, PetcatListingsOfPetProgramsTokenizeAsPetcatTokenizesThem)
{
    std::vector<std::string> programs = corpusfiles("prg");
    if (programs.empty()) GTEST_SKIP() << "no corpus";
    std::string skipped;
    std::string petcat = peerprogram("petcat", &skipped);
    if (petcat.empty()) GTEST_SKIP() << skipped;
    scratchdir dir;
    int compared = 0;
    for (const std::string& path : programs) {
        bytes program = readbytes(path);
        if (program.size() < 2 || (program[0] | program[1] << 8) != 0x0401) continue;
        SCOPED_TRACE(path);
        std::string theirs = output(shellquoted(petcat) + " -nh -40 -- " + shellquoted(path) + " 2>/dev/null");
        if (theirs.empty() || theirs.find_first_of("{~\\") != std::string::npos) continue;
        writetext(dir.file("theirs.txt"), theirs);
        output(shellquoted(petcat) + " -w40 -l 401 -o " + shellquoted(dir.file("theirs.prg")) + " -- "
               + shellquoted(dir.file("theirs.txt")) + " 2>/dev/null");
        ASSERT_TRUE(exists(dir.file("theirs.prg")));
        std::string section = "start morvane 1025 basic4\nstart tok64 x.prg\n";
        for (std::size_t at = 0; at < theirs.size();) {
            std::size_t end = theirs.find('\n', at);
            std::string line = theirs.substr(at, end - at);
            at = end == std::string::npos ? theirs.size() : end + 1;
            if (!line.empty()) section += line + "\n";
        }
        written back = tokenizetext(section + "stop tok64\n");
        ASSERT_EQ(1u, back.programs.size());
        EXPECT_EQ(readbytes(dir.file("theirs.prg")), back.programs[0]);
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

}  // namespace

namespace {

// As in the five dialects: every byte, alone and behind each prefix byte of
// the dialect, comes back as itself from a plain listing, inside quotes and
// outside, but for the signs and words that the tokenizer takes for
// keywords and the entries spelt as an earlier one (Simons' BASIC's `>>`,
// BASIC 10's DMA), which only the exact listing escapes.
TEST(DialectHonesty, EveryByteComesBackAsItself)
{
    auto keywordlike = [](int b) {
        return b == '*' || b == '+' || b == '-' || b == '/' || b == '<' || b == '=' || b == '>' || b == ' '
               || b == 0x8F;
    };
    auto spelttwice = [](int dialect, const bytes& front, int b) {
        constexpr int simonsgaps[] = {0x2A, 0x2B, 0x2D, 0x2F, 0x3C, 0x3D, 0x3E, 0x3F, 0x54, 0x5E};
        if (dialect == simonsbasic && front == bytes{0x64})
            return std::find(std::begin(simonsgaps), std::end(simonsgaps), b) != std::end(simonsgaps);
        return dialect == basic10 && front == bytes{0xFE} && (b == 0x21 || b == 0x23);
    };
    for (int dialect = basic35; dialect <= dialectlast; ++dialect) {
        std::vector<bytes> fronts = {{}};
        if (dialect == simonsbasic) fronts.push_back({0x64});
        if (dialect == basic10 || dialect == basic65) fronts.insert(fronts.end(), {{0xCE}, {0xFE}});
        for (const bytes& front : fronts)
            for (int b = 1; b < 256; ++b) {
                SCOPED_TRACE(std::string(basicname(dialect)) + ", " + hex(front) + " " + std::to_string(b));
                auto b8 = static_cast<unsigned char>(b);
                std::vector<bytes> lines;
                if (b != '"' && front.empty())
                    lines.push_back(lineof(10, {0x99, 0x22, b8, b8, 0x22, 0x3A, 0x99, 0x22, b8, 0x22}));
                bytes outside = lineof(10, joined(front, {b8, 0x3A, 0x99}));
                if (!keywordlike(b) && !spelttwice(dialect, front, b)) lines.push_back(outside);
                for (const bytes& line : lines) {
                    std::string plain = plaintext(line, dialect);
                    tokenizedline back = tokenizeline(plain, dialect);
                    EXPECT_EQ(hex(line), hex(back.line)) << plain;
                    EXPECT_EQ("", back.messages) << plain;
                }
                int lost = 0;
                std::string exact = exacttext(outside, dialect, 0, &lost);
                EXPECT_EQ(0, lost);
                EXPECT_EQ(hex(outside), hex(tokenizeline(exact, dialect).line)) << exact;
            }
    }
}

}  // namespace
