// The options, each with its letter, long name, argument and help text, in
// the order the usage text shows them.
#include "options.h"

#include <cstring>
#include <iterator>
#include <unistd.h>

#include "fileio.h"
#include "rooms.h"
#include "petcatreader.h"
#include "platform.h"

#if !defined(__EMX__) && !defined(MORVANE_OS2)
#include <getopt.h>
#endif

namespace morvane {

namespace {

// What an option stands for; letters stand for themselves.
constexpr int exactoption = 0x100;
constexpr int checkoption = 0x101;
constexpr int autooption = 0x102;
constexpr int quietoption = 0x103;
constexpr int helpoption = 0x104;
constexpr int versionoption = 0x105;
constexpr int diskoption = 0x106;
constexpr int dialectoption = 0x107;
constexpr int replaceoption = 0x108;
constexpr int notationoption = 0x109;
constexpr int charsetoption = 0x10A;
constexpr int namesoption = 0x10B;
constexpr int labelsoption = 0x10C;
constexpr int numberoption = 0x10D;
constexpr int renumberoption = 0x10E;

constexpr int noargument = 0;
constexpr int needsargument = 1;
constexpr int mayhaveargument = 2;

// A row of the usage text and, where it has a value, an option. heading: a
// line of its own before it. shown: the option as the text writes it, where
// that is more than its letter or name. help: behind a tab; a line break in
// it goes on under the tab. The rows with a letter are the usage text of
// -h; --help adds the rest.
struct optionrow {
    const char* heading;
    int value;
    const char* name;
    int argument;
    const char* shown;
    const char* help;
};
constexpr optionrow options[] = {
    {" Mode (one of these required):", 'i', nullptr, noargument, nullptr, "Input mode (binary to text)"},
    {nullptr, 'o', nullptr, noargument, nullptr, "Output mode (text to binary)"},
    {nullptr, 'h', nullptr, noargument, nullptr, "Print help page"},
    {" General modfiers:", 't', nullptr, noargument, nullptr,
     "T64 mode (in: reads from specified T64 archive(s)\n          out: creates/appends to morvane.t64)"},
    {" Input mode modfiers:", 'a', nullptr, noargument, nullptr,
     "Convert all, not just recognized start addresses\n (0401/0801/132D/1C01/4001)"},
    {nullptr, 's', nullptr, noargument, nullptr, "Strict tok64 compatibility"},
    {nullptr, 'd', nullptr, needsargument, "d fn", "Send output to file fn"},
    {" Output mode modifiers:", '2', nullptr, noargument, nullptr, "Force C64 BASIC 2.0 interpretation"},
    {nullptr, '3', nullptr, noargument, nullptr, "Force C64 TFC3 interpretation"},
    {nullptr, '5', nullptr, noargument, nullptr, "Force C64 Graphics52 interpretation"},
    {nullptr, '7', nullptr, noargument, nullptr, "Force C128 BASIC 7.0 interpretation"},
    {nullptr, '1', nullptr, noargument, nullptr, "Force C128 BASIC 7.1 interpretation"},
    {" Long options:", checkoption, "check", noargument, nullptr,
     "Output mode: report faults as FILE:LINE: message, write nothing"},
    {nullptr, autooption, "auto", noargument, nullptr,
     "Output mode: read a section without address line in the\n dialect input mode lists it in (tok64: 0801, tok128: 7.1)"},
    {nullptr, dialectoption, "dialect", needsargument, "dialect=NAME",
     "Every program in dialect NAME, any address: basic2,\n graphics52, tfc3, basic70, basic71 (-2 -5 -3 -7 -1),\n basic35 (C16, Plus/4), basic4 (PET, CBM), basic1\n (PET 2001), simons (Simons' BASIC), basic10 (C65),\n basic65 (MEGA65); in input mode also auto (by address)"},
    {nullptr, exactoption, "exact", noargument, nullptr, "Input mode: listings that read back to the very bytes"},
    {nullptr, diskoption, "disk", mayhaveargument, nullptr, "Input mode: read the files as D64, D71 or D81 disk images"},
    {nullptr, 0, nullptr, noargument, "disk=IMAGE", "Output mode: add the programs to the disk image IMAGE"},
    {nullptr, replaceoption, "replace", noargument, nullptr,
     "Output mode with --disk=IMAGE: replace a file of the section's name"},
    {nullptr, notationoption, "notation", needsargument, "notation=NAME",
     "The listing's notation: tok64 (the default), petcat or\n unicode"},
    {nullptr, charsetoption, "charset", needsargument, "charset=SET",
     "Unicode listings: the character set graphics (the\n default) or text; output mode takes the set a listing names"},
    {nullptr, namesoption, "names", needsargument, "names=other",
     "Output mode: also read the brace names other tools and\n magazines write (default own: the notation's names only)"},
    {nullptr, labelsoption, "labels", mayhaveargument, nullptr,
     "Input mode: @labels at the jump targets and no line numbers,\n so that -o numbers the lines from 10 by 10"},
    {nullptr, 0, nullptr, noargument, "labels=keep", "Input mode: @labels at the jump targets, every line number kept"},
    {nullptr, numberoption, "number", mayhaveargument, nullptr,
     "Output mode: number the lines without a number, from 10 by 10"},
    {nullptr, 0, nullptr, noargument, "number=START,STEP", "Output mode: the same, from START by STEP"},
    {nullptr, renumberoption, "renumber", mayhaveargument, nullptr,
     "Output mode: renumber every line and every jump target,\n from 10 by 10"},
    {nullptr, 0, nullptr, noargument, "renumber=START,STEP", "Output mode: the same, from START by STEP"},
    {nullptr, quietoption, "quiet", noargument, nullptr, "No Processing:, Converting: and Tokenizing: lines"},
    {nullptr, helpoption, "help", noargument, nullptr, "Print this text on the standard output"},
    {nullptr, versionoption, "version", noargument, nullptr, "Print the name and version"},
};

bool isletteroption(const optionrow& row) { return row.value > 0 && row.value < 0x100; }

// The rows with a letter, or with a long name only; a row of neither
// belongs with the long options, as a second form of the one before.
void printrows(std::FILE* out, bool letters)
{
    for (const optionrow& row : options) {
        bool letter = isletteroption(row);
        if (letter != letters) continue;
        if (row.heading) std::fprintf(out, "\n%s\n", row.heading);
        const char own[2] = {static_cast<char>(row.value), '\0'};
        if (letter) std::fprintf(out, "  %c%s\t", optionswitch, row.shown ? row.shown : own);
        else std::fprintf(out, "  --%s\t", row.shown ? row.shown : row.name);
        // A following line starts under the tab: as many blanks as the option
        // took, then a tab.
        int width = letter ? 3 + static_cast<int>(row.shown ? std::strlen(row.shown) : 1)
                           : 4 + static_cast<int>(std::strlen(row.shown ? row.shown : row.name));
        for (const char* p = row.help; *p; ++p) {
            if (*p == '\n') std::fprintf(out, "\n%*s\t", width, "");
            else std::fputc(*p, out);
        }
        std::fputc('\n', out);
    }
}

void usage(const char* invocation, std::FILE* out)
{
    std::fprintf(out, "Usage: %s %ci|%co|%ch [modifiers] infile(s) outfile\n", invocation, optionswitch, optionswitch,
                 optionswitch);
    printrows(out, true);
}

// What --help and --version print must have reached the standard output.
int written(std::FILE* out, const char* invocation)
{
    if (std::fflush(out) != 0 || std::ferror(out)) {
        tell("%s: Unable to write output file: standard output\n", invocation);
        return 1;
    }
    return 0;
}

// The option parser for the platform. emx's getopt and the OS/2 flavour's
// own take their switch characters from _optswchar; they know no long
// options. The Linux builds read them through getopt_long.
int getoption(int argc, char* const argv[])
{
    static char letters[2 * std::size(options) + 2];
    if (!letters[0]) {
        char* p = letters;
        for (const optionrow& row : options) {
            if (!isletteroption(row)) continue;
            *p++ = static_cast<char>(row.value);
            if (row.argument == needsargument) *p++ = ':';
        }
        *p++ = '?';
    }
#if defined(__EMX__) || defined(MORVANE_OS2)
    static char switches[] = "/";
    _optswchar = switches;
#if defined(__EMX__)
    return getopt(argc, argv, letters);
#else
    return emxgetopt(argc, argv, letters);
#endif
#else
    static option longs[std::size(options) + 1];
    if (!longs[0].name) {
        int n = 0;
        for (const optionrow& row : options)
            if (row.name) longs[n++] = {row.name, row.argument, nullptr, row.value};
    }
    return getopt_long(argc, argv, letters, longs, nullptr);
#endif
}

// The value of --dialect: a dialect for the modes, or auto for input mode.
// An unknown name is reported with the names there are.
bool readdialect(const char* name, commandline* line, int* listed)
{
    if (samename(name, "auto")) {
        *listed = dialectauto;
        return true;
    }
    int dialect = namedbasic(name);
    if (!dialect) {
        std::fprintf(stderr, "Unknown dialect: %s; --dialect takes", name);
        for (const dialectname& known : dialectnames) std::fprintf(stderr, " %s,", known.name);
        std::fprintf(stderr, " or auto\n");
        return false;
    }
    line->options.dialect = static_cast<basicdialect>(dialect);
    *listed = dialect;
    return true;
}

}  // namespace

int readoptions(int argc, char* argv[], commandline* line)
{
    *line = {};
    line->listingpath = "-";
    runoptions& options = line->options;
    // Input mode takes --dialect alone, output mode the letters too.
    int listed = 0;
    numbering number = {};
    numbering renumber = {};
    int notation = 0;
    int charset = 0;
    int labels = 0;
    int c;
    int before = optind;
    optopt = 0;
    while ((c = getoption(argc, argv)) != -1) {
        switch (c) {
        case 'i': line->mode = inputmode; break;
        case 'o': line->mode = outputmode; break;
        case 't': line->t64 = true; break;
        case 'a': options.convertall = true; break;
        case 's': options.strict = true; break;
        case 'd': line->listingpath = optarg; break;
        case '2': options.dialect = basicdialect::c64basic; break;
        case '5': options.dialect = basicdialect::graphics52; break;
        case '3': options.dialect = basicdialect::tfc3; break;
        case '7': options.dialect = basicdialect::c128basic70; break;
        case '1': options.dialect = basicdialect::c128basic71; break;
        case exactoption: options.exact = true; break;
        case checkoption: line->check = true; break;
        case autooption: options.autodialect = true; break;
        case quietoption: options.quiet = true; break;
        case dialectoption:
            if (!readdialect(optarg, line, &listed)) return 1;
            break;
        case replaceoption: options.replace = true; break;
        case notationoption:
            if ((notation = namedindex(optarg, notationnames, notationcount)) < 0) {
                std::fprintf(stderr, "Unknown notation: %s (tok64, petcat or unicode)\n", optarg);
                return 1;
            }
            break;
        case charsetoption:
            if ((charset = namedindex(optarg, charsetnames, charsetcount)) < 0) {
                std::fprintf(stderr, "Unknown character set: %s (graphics or text)\n", optarg);
                return 1;
            }
            break;
        case namesoption: {
            constexpr const char* names[] = {"own", "other"};
            int which = namedindex(optarg, names, 2);
            if (which < 0) {
                std::fprintf(stderr, "Unknown names: %s (own or other)\n", optarg);
                return 1;
            }
            options.names = which == 1 ? bracenames::other : bracenames::own;
            break;
        }
        case helpoption:
            usage(argv[0], stdout);
            printrows(stdout, false);
            return written(stdout, argv[0]);
        case versionoption: std::printf("morvane %s\n", version); return written(stdout, argv[0]);
        // --disk alone in input mode, --disk=IMAGE in output mode.
        case diskoption:
            line->disk = true;
            line->diskpath = optarg;
            break;
        case labelsoption:
            if (optarg && std::strcmp(optarg, "keep") != 0) {
                std::fprintf(stderr, "Option --labels takes no value but keep: %s\n", optarg);
                return 1;
            }
            labels = optarg ? labelskept : labelsrenumbered;
            break;
        case numberoption:
        case renumberoption:
            if (!readnumbering(optarg, c == numberoption ? &number : &renumber)) {
                std::fprintf(stderr, "Option --%s takes START,STEP: a line number up to %u and a step from 1: %s\n",
                             c == numberoption ? "number" : "renumber", linenumberlast, optarg);
                return 1;
            }
            break;
        case 'h':
        case '?':
        case ':':
            usage(argv[0], stderr);
            // A mistyped command line is no success. The parser sets optopt
            // for a letter it refused or a missing argument; an unknown long
            // option leaves it 0, as -? does, but has moved past a "--" word.
            return c == ':' || optopt != 0 || (optind != before && std::strncmp(argv[optind - 1], "--", 2) == 0)
                       ? 1
                       : 0;
        default: std::fprintf(stderr, "getopt error: %d\n", c); break;
        }
        optopt = 0;
        before = optind;
    }
    int forced = static_cast<int>(options.dialect);
    if (notation == petcatnotation && forced && !petcatlists(forced)) {
        std::fprintf(stderr, "Notation petcat has no dialect %s\n", basicname(forced));
        return 1;
    }
    options.notation = static_cast<listingnotation>(notation);
    options.charset = static_cast<characterset>(charset);
    options.labels = static_cast<labelstyle>(labels);
    options.number = number;
    options.renumber = renumber;
    line->automatic = listed == dialectauto;
    if (line->mode == inputmode) options.dialect = static_cast<basicdialect>(listed);
    options.input = line->t64 ? inputkind::archive : line->disk ? inputkind::diskimage : inputkind::programfile;
    options.output = line->t64        ? outputkind::archive
                     : line->diskpath ? outputkind::diskimage
                                      : outputkind::programfiles;
    line->first = optind;
    return -1;
}

}  // namespace morvane
