// The OS/2 flavour's option parser, called as main calls it: options begin
// with a character of _optswchar, everything else is where they end. Only
// that flavour has it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rooms.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;
#include "support.h"

#if defined(MORVANE_OS2)
namespace {

constexpr char optionstring[] = "iot23571asd:h?";

struct parsecase {
    std::vector<const char*> args;  // after the invocation name
    const char* seen;               // what each call gave; '=' marks optarg
    int optind;                     // where the file arguments begin
    const char* err;                // the parser's diagnostics
};
// '?' with its letter in parentheses is an error with optopt set to it.
const parsecase parses[] = {
    {{"/i", "/d", "out.txt", "a.prg"}, "i d=out.txt", 4, ""},
    {{"/ia", "/dout.txt", "a.prg"}, "i a d=out.txt", 3, ""},
    {{"/ad", "x", "/o"}, "a d=x o", 4, ""},
    {{"-i", "a.prg"}, "", 1, ""},
    {{"/i", "-o", "/a"}, "i", 2, ""},
    {{"/i", "a.prg", "/o"}, "i", 2, ""},
    {{"/", "/i"}, "", 1, ""},
    {{"//", "/i"}, "", 2, ""},
    {{"/?", "/i"}, "? i", 3, ""},
    {{"/iq", "a.prg"}, "i ?(q)", 2, "morvane: invalid option -- 'q'\n"},
    {{"/:", "a.prg"}, "?(:)", 2, "morvane: invalid option -- ':'\n"},
    {{"/i", "/d"}, "i ?(d)", 3, "morvane: option requires an argument -- 'd'\n"},
    {{}, "", 1, ""},
};

char slash[] = "/";

// Runs the parser over args as main does and writes down what it gave.
std::string parse(const std::vector<const char*>& args, const char* options, int* end)
{
    std::vector<char*> argv;
    std::vector<std::string> words = {"morvane"};
    words.insert(words.end(), args.begin(), args.end());
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());

    _optswchar = slash;
    optind = 0;
    std::string seen;
    int c;
    optopt = 0;
    while ((c = emxgetopt(argc, argv.data(), options)) != -1) {
        if (!seen.empty()) seen += ' ';
        seen += static_cast<char>(c);
        if (optopt != 0) seen += std::string("(") + static_cast<char>(optopt) + ")";
        else if (c == 'd') seen += std::string("=") + optarg;
        optopt = 0;
    }
    *end = optind;
    return seen;
}

TEST(Emxgetopt, ReadsSlashOptionsUpToTheFirstOtherArgument)
{
    for (const parsecase& c : parses) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        int end = 0;
        std::string seen;
        std::string err = capturestderr([&] { seen = parse(c.args, optionstring, &end); });
        EXPECT_EQ(c.seen, seen);
        EXPECT_EQ(c.optind, end);
        EXPECT_EQ(c.err, err);
    }
}

TEST(Emxgetopt, LeadingColonGivesColonForAMissingArgument)
{
    int end = 0;
    std::string seen;
    std::string err = capturestderr([&] { seen = parse({"/d"}, ":d:", &end); });
    EXPECT_EQ(":(d)", seen);
    EXPECT_EQ(2, end);
    EXPECT_EQ("", err);
}

TEST(Emxgetopt, TakesEverySwitchCharacterOfOptswchar)
{
    char* saved = _optswchar;
    char both[] = "-/";
    std::vector<std::string> words = {"morvane", "-i", "/a", "x"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    _optswchar = both;
    optind = 0;
    EXPECT_EQ('i', emxgetopt(4, argv.data(), optionstring));
    EXPECT_EQ('a', emxgetopt(4, argv.data(), optionstring));
    EXPECT_EQ(-1, emxgetopt(4, argv.data(), optionstring));
    EXPECT_EQ(3, optind);
    _optswchar = saved;
}

}  // namespace
#endif
