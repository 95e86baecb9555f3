// The command line, run as a user runs it: the built program in a scratch
// directory, every byte of its output, messages and exit status compared.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "morvane/morvane.h"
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

// One BASIC line at start address 0801: the link 0807, the line number 10, the token 99 for PRINT
// and the zero that ends the line. The line takes 6 bytes, so the link is 0801 + 6, and the two
// zeros found there end the program.
const bytes demo = {0x01, 0x08, 0x07, 0x08, 0x0A, 0x00, 0x99, 0x00, 0x00, 0x00};
// The expected listing of demo under its own file name; tests that use another name replace just
// that part.
const std::string demolisting = listedsection("demo.prg", "10 PRINT\n");

// Gives each test its own scratch directory with demo.prg already in it. The directory is a
// member, so it exists before the constructor body writes the file.
struct fixture {
    scratchdir dir;
    fixture() { writebytes(dir.file("demo.prg"), demo); }
    runresult run(const std::vector<std::string>& args) { return runmorvane(dir.path, args); }
};

TEST(Main, NoModeIsAnError)
{
    fixture f;
    runresult r = f.run({});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(std::string("No operation mode specified\n-- use '") + MORVANE_PROGRAM + " " + opt("-h")
                  + "' for help\n",
              r.err);
    // A file name alone does not choose a mode either.
    EXPECT_EQ(1, f.run({"demo.prg"}).status);
}

TEST(Main, ModeWithoutFileIsAnError)
{
    fixture f;
    // In the third command line -d takes demo.prg as its value, which leaves no input file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{opt("-i")}, {opt("-o")}, {opt("-i"), opt("-d"), "demo.prg"}}) {
        runresult r = f.run(args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("Filename missing\n", r.err);
        EXPECT_EQ("", r.out);
    }
    EXPECT_FALSE(exists(f.dir.file("out.txt")));
}

TEST(Main, HelpPrintsTheUsageAndConvertsNothing)
{
    fixture f;
    // Help wins over the mode and the file beside it, also when ? is grouped with another switch
    // in either order. The text goes to the error stream here, while --help uses the standard
    // output.
    std::vector<std::vector<std::string>> helps = {{opt("-h"), opt("-i"), "demo.prg"},
                                                   {opt("-?"), opt("-i"), "demo.prg"},
                                                   {opt("-i?"), "demo.prg"},
                                                   {opt("-?i"), "demo.prg"}};
    // The same group behind a long option, which only the flavour with '-' switches knows.
    if (optionswitch == '-') helps.push_back({"--exact", "-?i", "demo.prg"});
    for (const std::vector<std::string>& args : helps) {
        SCOPED_TRACE(args[0]);
        runresult r = f.run(args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(usage(MORVANE_PROGRAM), r.err);
    }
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

// The long options of the Linux builds, as users of Unix tools expect them.
TEST(Main, HelpAndVersionGoToTheStandardOutput)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    fixture f;
    runresult r = f.run({"--help", "-i", "demo.prg"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    std::string text = usage(MORVANE_PROGRAM);
    // The long options follow the short usage, so the output has to be longer than it.
    ASSERT_GT(r.out.size(), text.size());
    EXPECT_EQ(text, r.out.substr(0, text.size()));
    // Each option is looked for from the start of its line to the tab behind it, so the line of
    // --labels=keep cannot pass for the one of --labels.
    for (const char* option : {"--check", "--auto", "--exact", "--labels", "--labels=keep", "--number", "--renumber",
                               "--quiet", "--help", "--version"})
        EXPECT_NE(std::string::npos, r.out.find(std::string("\n  ") + option + "\t")) << option;

    // The version is printed before any file is opened: nosuch.txt does not exist, yet nothing is
    // reported and the status is 0.
    r = f.run({"-o", "--version", "nosuch.txt"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("morvane 1.0\n", r.out);
    EXPECT_EQ("", r.err);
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

// --quiet leaves out the progress lines and nothing else.
TEST(Main, QuietLeavesOutTheProgressLines)
{
    if (optionswitch != '-') GTEST_SKIP() << "the OS/2 flavour has no long options";
    fixture f;
    // The good file is still listed, and the missing one still reported and counted in the status.
    runresult r = f.run({"-i", "--quiet", "demo.prg", "nosuch.prg"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(demolisting, r.out);
    EXPECT_EQ("Unable to open input file: nosuch.prg\n", r.err);

    writetext(f.dir.file("list.txt"), "start morvane 4096\nstart tok64 a.prg\n10 PRINT~\nstop tok64\n");
    r = f.run({"-o", "--quiet", "list.txt"});
    EXPECT_EQ(1, r.status);  // a program written with the summary of its errors
    EXPECT_EQ("* Unrecognized start address of BASIC: 1000\n"
              "* Illegal character in input (nonquoted): ~ (126) at line 10\n",
              r.err);
    // The errors set the status but do not keep the program from being written.
    EXPECT_TRUE(exists(f.dir.file("a.prg")));
}

TEST(Main, ListsToStandardOutput)
{
    fixture f;
    // Four ways to the same output: the default, "-" as the name for the standard output, a forced
    // dialect that reads PRINT alike, and two modes, of which the last one counts.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{opt("-i"), "demo.prg"}, {opt("-i"), opt("-d"), "-", "demo.prg"},
          {opt("-i"), opt("-3"), "demo.prg"}, {opt("-o"), opt("-i"), "demo.prg"}}) {
        runresult r = f.run(args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(demolisting, r.out);
        EXPECT_EQ("Processing: demo.prg\n", r.err);
    }
}

TEST(Main, AppendsListingsToTheNamedFile)
{
    fixture f;
    // Text already in the file must survive, which tells appending from overwriting.
    writetext(f.dir.file("out.txt"), "kept\n");
    writebytes(f.dir.file("b.prg"), demo);
    runresult r = f.run({opt("-i"), opt("-d"), "out.txt", "demo.prg", "b.prg"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Processing: demo.prg\nProcessing: b.prg\n", r.err);
    // The listing of b.prg differs from the first in its name only, so the 8 characters of
    // "demo.prg" are replaced.
    std::string second = demolisting;
    second.replace(second.find("demo.prg"), 8, "b.prg");
    EXPECT_EQ("kept\n" + demolisting + second, readtext(f.dir.file("out.txt")));

    // A listing file that does not exist yet is created.
    r = f.run({opt("-i"), opt("-d"), "new.txt", "demo.prg"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(demolisting, readtext(f.dir.file("new.txt")));
}

TEST(Main, UnopenableListingFileEndsTheRun)
{
    fixture f;
    // The directory nodir does not exist, so the file cannot be created. The whole message is
    // compared: without a "Processing" line in it, the run ended before the first input.
    runresult r = f.run({opt("-i"), opt("-d"), "nodir/out.txt", "demo.prg"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string(MORVANE_PROGRAM) + ": Unable to open output file: nodir/out.txt\n", r.err);
}

TEST(Main, MissingInputEndsTheRunAtThatArgument)
{
    fixture f;
    // demo.prg comes again behind the missing file. One listing and two "Processing" lines show
    // that the run never got to it.
    runresult r = f.run({opt("-i"), "demo.prg", "nosuch.prg", "demo.prg"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(demolisting, r.out);
    EXPECT_EQ("Processing: demo.prg\nProcessing: nosuch.prg\nUnable to open input file: nosuch.prg\n", r.err);
}

TEST(Main, OutputModeIgnoresTheListingPath)
{
    fixture f;
    // An empty listing holds no program, so the run succeeds without writing one, and the -d file
    // must not appear.
    writetext(f.dir.file("list.txt"), "");
    runresult r = f.run({opt("-o"), opt("-d"), "out.txt", "list.txt"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Processing: list.txt\n", r.err);
    EXPECT_FALSE(exists(f.dir.file("out.txt")));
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
    fixture f;
    // A start address and a zero link make a program without lines, so the expected section has an
    // empty body and only the name matters.
    writebytes(f.dir.file("sub\\demo.prg"), {0x01, 0x08, 0x00, 0x00});
    // Replaces the fixture's demo.prg, because all the arguments are compared with the same empty
    // body.
    writebytes(f.dir.file("demo.prg"), {0x01, 0x08, 0x00, 0x00});
    for (const argumentcase& c : arguments) {
        SCOPED_TRACE(c.argument);
        runresult r = f.run({opt("-i"), c.argument});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(listedsection(pathseparator == '/' ? c.name : c.os2name, ""), r.out);
        EXPECT_EQ(std::string("Processing: ") + c.argument + "\n", r.err);
    }
}

// The OS/2 flavour knows "/" options only: a word beginning with '-' ends
// the options and is the first file argument.
TEST(MainOs2, DashWordsAreFileArguments)
{
    if (optionswitch != '/') GTEST_SKIP() << "the OS/2 flavour";
    fixture f;
    writebytes(f.dir.file("-demo.prg"), demo);
    // The file word ends the options, so /a behind it is taken for a second file, which does not
    // exist.
    runresult r = f.run({"/i", "-demo.prg", "/a"});
    EXPECT_EQ(1, r.status);
    // The first 13 characters of the listing stand before the name; the rest is written out with
    // the new one.
    EXPECT_EQ(demolisting.substr(0, 13) + "-demo.prg\n10 PRINT\nstop tok64\n(morvane 1.0)\n", r.out);
    EXPECT_EQ("Processing: -demo.prg\nProcessing: /a\nUnable to open input file: /a\n", r.err);

    // In each row the options end before a mode is read. In the third, x is the value of /d and -i
    // the first file, so the /i behind it no longer counts.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-i", "demo.prg"}, {"-h"}, {"/d", "x", "-i", "/i", "demo.prg"}}) {
        SCOPED_TRACE(args[0]);
        r = f.run(args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(std::string("No operation mode specified\n-- use '") + MORVANE_PROGRAM
                      + " /h' for help\n",
                  r.err);
    }
}

TEST(MainOs2, GroupedOptionsAndAttachedArgument)
{
    if (optionswitch != '/') GTEST_SKIP() << "the OS/2 flavour";
    fixture f;
    // /ia is two switches in one word, and /d has its file name attached; both must work as if
    // written apart.
    runresult r = f.run({"/ia", "/dout.txt", "demo.prg"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(demolisting, readtext(f.dir.file("out.txt")));
}

}  // namespace

namespace {

// The example of the README lists as its checked-in listing, which reads
// back to the very program.
TEST(Example, ListsAndReadsBackExactly)
{
    const std::string examples = std::string(MORVANE_EXAMPLES) + "/";
    scratchdir dir;
    bytes prg = readbytes(examples + "rainbow.prg");
    // With an empty program the comparison at the end would prove little.
    ASSERT_FALSE(prg.empty());
    writebytes(dir.file("rainbow.prg"), prg);
    runresult listed = runmorvane(dir.path, {opt("-i"), "rainbow.prg"});
    EXPECT_EQ(0, listed.status);
    EXPECT_EQ(readtext(examples + "rainbow.txt"), listed.out);

    writetext(dir.file("rainbow.txt"), listed.out);
    // The copy has to go first, so that the rainbow.prg compared at the end can only come from the
    // -o run.
    std::remove(dir.file("rainbow.prg").c_str());
    // The output is named by the section in the listing, which the first run named after its
    // input, hence rainbow.prg again.
    runresult back = runmorvane(dir.path, {opt("-o"), opt("-2"), "rainbow.txt"});
    EXPECT_EQ("Processing: rainbow.txt\nTokenizing: rainbow.prg\n", back.err);
    EXPECT_EQ(prg, readbytes(dir.file("rainbow.prg")));
}

}  // namespace
