// The command line, run as a user runs it: the built program in a scratch
// directory, every byte of its output, messages and exit status compared.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "rooms.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;
#include "support.h"

namespace {

// Builds the usage text the program is expected to print under the given invocation name. The
// tests compare it whole, as the end of an error message, or as the beginning of the longer --help
// text.
std::string usage(const std::string& invocation)
{
    // The name comes from the caller and is not part of the swap below: the loop starts at its
    // size plus 7, the length of "Usage: ", so a dash inside the program name stays.
    std::string text =
        "Usage: " + invocation + " -i|-o|-h [modifiers] infile(s) outfile\n"
        "\n"
        " Mode (one of these required):\n"
        "  -i\tInput mode (binary to text)\n"
        "  -o\tOutput mode (text to binary)\n"
        "  -h\tPrint help page\n"
        "\n"
        " General modfiers:\n"
        "  -t\tT64 mode (in: reads from specified T64 archive(s)\n"
        "    \t          out: creates/appends to morvane.t64)\n"
        "\n"
        " Input mode modfiers:\n"
        "  -a\tConvert all, not just recognized start addresses\n"
        "    \t (0401/0801/132D/1C01/4001)\n"
        "  -s\tStrict tok64 compatibility\n"
        "  -d fn\tSend output to file fn\n"
        "\n"
        " Output mode modifiers:\n"
        "  -2\tForce C64 BASIC 2.0 interpretation\n"
        "  -3\tForce C64 TFC3 interpretation\n"
        "  -5\tForce C64 Graphics52 interpretation\n"
        "  -7\tForce C128 BASIC 7.0 interpretation\n"
        "  -1\tForce C128 BASIC 7.1 interpretation\n";
    // Only the switches carry a dash, so the OS/2 text swaps every one.
    for (std::size_t i = invocation.size() + 7; i < text.size(); ++i)
        if (text[i] == '-') text[i] = optionswitch;
    return text;
}

const bytes demo = {0x01, 0x08, 0x07, 0x08, 0x0A, 0x00, 0x99, 0x00, 0x00, 0x00};
const std::string demofile = chars(demo);
const std::string demolisting = listedsection("demo.prg", "10 PRINT\n");
// demo.prg alone, before a run and after it.
const std::vector<runfile> demoonly = {{"demo.prg", demofile}};

// Gives each test its own scratch directory with demo.prg already in it. The directory is a
// member, so it exists before the constructor body writes the file.
struct fixture {
    scratchdir dir;
    fixture() { writebytes(dir.file("demo.prg"), demo); }
    runresult run(const std::vector<std::string>& args) { return runmorvane(dir.path, args); }
};

std::string nomode()
{
    return std::string("No operation mode specified\n-- use '") + MORVANE_PROGRAM + " " + opt("-h")
           + "' for help\n";
}

// A mode and a file to work on are needed; without them nothing is written.
TEST(Main, AModeAndAFileAreNeeded)
{
    const runcase cases[] = {
        {"no mode", demoonly, {}, 1, "", nomode(), demoonly},
        {"a file but no mode", demoonly, {"demo.prg"}, 1, "", nomode(), demoonly},
        {"input mode without a file", demoonly, {"-i"}, 1, "", "Filename missing\n", demoonly},
        {"output mode without a file", demoonly, {"-o"}, 1, "", "Filename missing\n", demoonly},
        {"-d takes the only file", demoonly, {"-i", "-d", "demo.prg"}, 1, "", "Filename missing\n", demoonly},
    };
    for (const runcase& c : cases) expectrun(c);
}

// Help, however it is asked for, and the version: printed, nothing converted.
TEST(Main, HelpAndVersionConvertNothing)
{
    const std::string text = usage(MORVANE_PROGRAM);
    const runcase cases[] = {
        {"-h", demoonly, {"-h", "-i", "demo.prg"}, 0, "", text, demoonly},
        {"-?", demoonly, {"-?", "-i", "demo.prg"}, 0, "", text, demoonly},
        {"-i?", demoonly, {opt("-i?"), "demo.prg"}, 0, "", text, demoonly},
        {"-?i", demoonly, {opt("-?i"), "demo.prg"}, 0, "", text, demoonly},
        {"-?i behind a long option", demoonly, {"--exact", "-?i", "demo.prg"}, 0, "", text, demoonly},
        {"--version", demoonly, {"-o", "--version", "nosuch.txt"}, 0, "morvane 1.0\n", "", demoonly},
    };
    for (const runcase& c : cases) expectrun(c);
}

// A mistyped command line is reported, shown the usage, and fails.
TEST(Main, UsageErrorsFailAfterTheUsage)
{
    fixture f;
    // An unknown switch, and a -d that ends the command line without its file name.
    std::vector<std::vector<std::string>> mistakes = {{opt("-i"), opt("-q"), "demo.prg"}, {opt("-i"), opt("-d")}};
    if (optionswitch == '-') {  // only this flavour reads long options
        // An unknown long option, then a value given to a long option that takes none.
        mistakes.push_back({"-i", "--nosuch", "demo.prg"});
        mistakes.push_back({"-i", "--exact=1", "demo.prg"});
    }
    for (const std::vector<std::string>& args : mistakes) {
        SCOPED_TRACE(args[1]);
        runresult r = f.run(args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        std::string text = usage(MORVANE_PROGRAM);
        // The message must stand before the usage, so equal sizes are not enough. The assertion
        // also ends the test before the subtraction below could wrap around.
        ASSERT_GT(r.err.size(), text.size());
        EXPECT_EQ(text, r.err.substr(r.err.size() - text.size()));
        // The run must fail before it turns to demo.prg.
        EXPECT_EQ(std::string::npos, r.err.find("Processing"));
    }
}

// The long options of the Linux builds, as users of Unix tools expect them:
// --help gives the usage on the standard output, every long option behind it.
TEST(Main, LongHelpGoesToTheStandardOutput)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    fixture f;
    runresult r = f.run({"--help", "-i", "demo.prg"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    std::string text = usage(MORVANE_PROGRAM);
    ASSERT_GT(r.out.size(), text.size());
    EXPECT_EQ(text, r.out.substr(0, text.size()));
    for (const char* option : {"--check", "--auto", "--exact", "--labels", "--labels=keep", "--number", "--renumber",
                               "--quiet", "--help", "--version"})
        EXPECT_NE(std::string::npos, r.out.find(std::string("\n  ") + option + "\t")) << option;
}

// The bash completion offers every option that --help shows, short and
// long, and no option after -d, which takes a file name.
TEST(Main, CompletionKnowsEveryOption)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    fixture f;
    // The options are taken from the program's own help, so one added there but not to the
    // completion fails below.
    std::string help = f.run({"--help"}).out;
    // Plays the part of bash: sources the completion, sets the words typed so far with the last
    // one as the word to complete, calls _morvane and returns its offers one to a line. "morvane
    // -o --che" makes three words, so COMP_CWORD is 2. The words go in unquoted, so blanks
    // separate them.
    auto complete = [&](const std::string& words) {
        std::string script = std::string("source '") + MORVANE_COMPLETION + "'; COMP_WORDS=(" + words
                             + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _morvane; printf '%s\\n' \"${COMPREPLY[@]}\"";
        writetext(f.dir.file("complete.sh"), script);
        std::string command = "bash '" + f.dir.file("complete.sh") + "' > '" + f.dir.file("offered") + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
        return readtext(f.dir.file("offered"));
    };
    std::string offered = complete("morvane -");
    int options = 0;
    // An option line begins with a newline and two blanks. The match is therefore 3 characters
    // ahead of the dash, and the name runs from there to the next blank or tab.
    for (std::size_t at = help.find("\n  -"); at != std::string::npos; at = help.find("\n  -", at + 1)) {
        std::string option = help.substr(at + 3, help.find_first_of(" \t", at + 3) - at - 3);
        // What the user writes behind the = (IMAGE, START,STEP) is not
        // offered; a fixed value (keep) is.
        if (std::size_t value = option.find('='); value != std::string::npos && std::isupper(option[value + 1]))
            option.erase(value + 1);
        // The newline ties the match to the end of an offer: "--labels" is not found in
        // "--labels=keep".
        EXPECT_NE(std::string::npos, offered.find(option + "\n")) << option;
        ++options;
    }
    // The exact count keeps the loop from passing on a help text it found no options in. It has to
    // change with every option line added to or removed from the help.
    EXPECT_EQ(31, options);
    EXPECT_EQ("--check\n", complete("morvane -o --che"));
    EXPECT_EQ("--charset=\n", complete("morvane -o --cha"));
    // The values of the options that take a name, as bash splits the word.
    EXPECT_EQ("petcat\n", complete("morvane -i --notation = pe"));
    // With nothing typed behind the =, every value is offered, in this order.
    EXPECT_EQ("tok64\npetcat\nunicode\n", complete("morvane -i --notation ="));
    EXPECT_EQ("text\n", complete("morvane -i --charset = t"));
    EXPECT_EQ("other\n", complete("morvane -o --names = ot"));
    // The names --dialect takes, however bash splits the word.
    EXPECT_EQ("--dialect=basic1\n--dialect=basic10\n", complete("morvane -i --dialect=basic1"));
    // When the = is a word of its own, only the value is offered; in the unsplit word above, the
    // offer repeats the option.
    EXPECT_EQ("simons\n", complete("morvane -i --dialect = si"));
    // No offers at all still give one newline, since printf runs its format once without
    // arguments.
    EXPECT_EQ("\n", complete("morvane -i -d -"));
}

// Where a listing goes: to the standard output, or appended to the file -d
// names; output mode writes programs, never that file.
TEST(Main, ListingsGoWhereTheyAreSent)
{
    std::string second = demolisting;
    second.replace(second.find("demo.prg"), 8, "b.prg");
    const std::string processing = "Processing: demo.prg\n";
    const runcase cases[] = {
        {"-i", demoonly, {"-i", "demo.prg"}, 0, demolisting, processing, demoonly},
        {"-d -", demoonly, {"-i", "-d", "-", "demo.prg"}, 0, demolisting, processing, demoonly},
        {"a dialect option, which input mode passes over",
         demoonly,
         {"-i", "-3", "demo.prg"},
         0,
         demolisting,
         processing,
         demoonly},
        {"the later mode", demoonly, {"-o", "-i", "demo.prg"}, 0, demolisting, processing, demoonly},
        {"appended to the file -d names",
         {{"demo.prg", demofile}, {"b.prg", demofile}, {"out.txt", "kept\n"}},
         {"-i", "-d", "out.txt", "demo.prg", "b.prg"},
         0,
         "",
         "Processing: demo.prg\nProcessing: b.prg\n",
         {{"demo.prg", demofile}, {"b.prg", demofile}, {"out.txt", "kept\n" + demolisting + second}}},
        {"a file -d names that is not there yet",
         demoonly,
         {"-i", "-d", "new.txt", "demo.prg"},
         0,
         "",
         processing,
         {{"demo.prg", demofile}, {"new.txt", demolisting}}},
        {"output mode passes over -d",
         {{"demo.prg", demofile}, {"list.txt", ""}},
         {"-o", "-d", "out.txt", "list.txt"},
         0,
         "",
         "Processing: list.txt\n",
         {{"demo.prg", demofile}, {"list.txt", ""}}},
    };
    for (const runcase& c : cases) expectrun(c);
}

// A file that cannot be opened ends the run there, with what came before it
// listed; --quiet leaves out the progress lines and nothing else.
TEST(Main, AFailureEndsTheRunWhereItIs)
{
    const std::string quietlisting = "start morvane 4096\nstart tok64 a.prg\n10 PRINT~\nstop tok64\n";
    const std::string errors = "\x8F\"1 ERRORS IN TOKENIZATION";
    const runcase cases[] = {
        {"a folder for -d that is not there",
         demoonly,
         {"-i", "-d", "nodir/out.txt", "demo.prg"},
         1,
         "",
         std::string(MORVANE_PROGRAM) + ": Unable to open output file: nodir/out.txt\n",
         demoonly},
        {"an input that is not there",
         demoonly,
         {"-i", "demo.prg", "nosuch.prg", "demo.prg"},
         1,
         demolisting,
         "Processing: demo.prg\nProcessing: nosuch.prg\nUnable to open input file: nosuch.prg\n",
         demoonly},
        {"--quiet in input mode",
         demoonly,
         {"-i", "--quiet", "demo.prg", "nosuch.prg"},
         1,
         demolisting,
         "Unable to open input file: nosuch.prg\n",
         demoonly},
        // A program written with the summary of its errors.
        {"--quiet in output mode",
         {{"list.txt", quietlisting}},
         {"-o", "--quiet", "list.txt"},
         1,
         "",
         "* Unrecognized start address of BASIC: 1000\n"
         "* Illegal character in input (nonquoted): ~ (126) at line 10\n",
         {{"list.txt", quietlisting},
          {"a.prg", chars(basicprogram(0x1000, {{10, {0x99}}, {63999, bytes(errors.begin(), errors.end())}}))}}},
    };
    for (const runcase& c : cases) expectrun(c);
}

// One argument and the section name each flavour makes of it. Only the flavour's own separator
// cuts a path: "./sub\demo.prg" becomes "sub\demo.prg" at the slash and "demo.prg" at the
// backslash.
struct argumentcase {
    const char* argument;  // names demo.prg in the scratch directory
    const char* name;      // the section name in the Linux builds
    const char* os2name;   // in the OS/2 flavour
};
// A backslash is an ordinary character of a Linux file name, so the file
// "sub\demo.prg" shows the OS/2 flavour's base name on this machine.
const argumentcase arguments[] = {
    {"./demo.prg", "demo.prg", "./demo.prg"},
    {"sub\\demo.prg", "sub\\demo.prg", "demo.prg"},
    {"./sub\\demo.prg", "sub\\demo.prg", "demo.prg"},
};

TEST(Main, SectionIsNamedAfterTheBaseNameOfTheArgument)
{
    const std::string empty = chars({0x01, 0x08, 0x00, 0x00});
    const std::vector<runfile> both = {{"sub\\demo.prg", empty}, {"demo.prg", empty}};
    for (const argumentcase& c : arguments)
        expectrun({c.argument,
                   both,
                   {"-i", c.argument},
                   0,
                   listedsection(pathseparator == '/' ? c.name : c.os2name, ""),
                   std::string("Processing: ") + c.argument + "\n",
                   both});
}

// The OS/2 flavour knows "/" options only: a word beginning with '-' ends
// the options and is the first file argument. Its options group, and one
// takes its argument attached.
TEST(MainOs2, DashWordsAreFileArgumentsOptionsGroup)
{
    if (optionswitch != '/') GTEST_SKIP() << "the OS/2 flavour";
    const std::string nomodeos2 =
        std::string("No operation mode specified\n-- use '") + MORVANE_PROGRAM + " /h' for help\n";
    const std::vector<runfile> two = {{"demo.prg", demofile}, {"-demo.prg", demofile}};
    constexpr runsetup asgiven = {.asgiven = true};
    const runcase cases[] = {
        {"a dash word, then an option",
         two,
         {"/i", "-demo.prg", "/a"},
         1,
         demolisting.substr(0, 13) + "-demo.prg\n10 PRINT\nstop tok64\n(morvane 1.0)\n",
         "Processing: -demo.prg\nProcessing: /a\nUnable to open input file: /a\n",
         two,
         "",
         asgiven},
        {"-i", two, {"-i", "demo.prg"}, 1, "", nomodeos2, two, "", asgiven},
        {"-h", two, {"-h"}, 1, "", nomodeos2, two, "", asgiven},
        {"options behind a dash word", two, {"/d", "x", "-i", "/i", "demo.prg"}, 1, "", nomodeos2, two, "", asgiven},
        {"grouped options and an attached argument",
         demoonly,
         {"/ia", "/dout.txt", "demo.prg"},
         0,
         "",
         "Processing: demo.prg\n",
         {{"demo.prg", demofile}, {"out.txt", demolisting}},
         "",
         asgiven},
    };
    for (const runcase& c : cases) expectrun(c);
}

}  // namespace

namespace {

// The example of the README lists as its checked-in listing, which reads
// back to the very program.
TEST(Example, ListsAndReadsBackExactly)
{
    const std::string examples = std::string(MORVANE_EXAMPLES) + "/";
    const std::string prg = readtext(examples + "rainbow.prg");
    const std::string listing = readtext(examples + "rainbow.txt");
    ASSERT_FALSE(prg.empty());
    const runcase cases[] = {
        {"listed",
         {{"rainbow.prg", prg}},
         {"-i", "rainbow.prg"},
         0,
         listing,
         "Processing: rainbow.prg\n",
         {{"rainbow.prg", prg}}},
        {"read back",
         {{"rainbow.txt", listing}},
         {"-o", "-2", "rainbow.txt"},
         0,
         "",
         "Processing: rainbow.txt\nTokenizing: rainbow.prg\n",
         {{"rainbow.txt", listing}, {"rainbow.prg", prg}}},
    };
    for (const runcase& c : cases) expectrun(c);
}

}  // namespace
