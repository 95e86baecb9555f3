// Options and dispatch: every file argument goes to the converter of its mode.
#include <cerrno>
#include <cstring>
#include <tuple>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "morvane.h"

// The long options come back as these values.
constexpr int exactoption = 0x100;
constexpr int checkoption = 0x101;
constexpr int autooption = 0x102;
constexpr int quietoption = 0x103;
constexpr int helpoption = 0x104;
constexpr int versionoption = 0x105;
constexpr int diskoption = 0x106;

// The option parser for the platform. emx's getopt and the OS/2 flavour's
// own take their switch characters from _optswchar; they know no long
// options. The Linux builds read them through getopt_long.
#if defined(__EMX__) || defined(MORVANE_OS2)
static int getoption(int argc, char* const argv[], const char* options)
{
    static char switches[] = "/";
    _optswchar = switches;
#if defined(__EMX__)
    return getopt(argc, argv, options);
#else
    return emxgetopt(argc, argv, options);
#endif
}
#else
#include <getopt.h>
static int getoption(int argc, char* const argv[], const char* options)
{
    static const option longoptions[] = {
        {"exact", no_argument, nullptr, exactoption}, {"check", no_argument, nullptr, checkoption},
        {"auto", no_argument, nullptr, autooption},   {"quiet", no_argument, nullptr, quietoption},
        {"help", no_argument, nullptr, helpoption},   {"version", no_argument, nullptr, versionoption},
        // --disk alone in input mode, --disk=IMAGE in output mode.
        {"disk", optional_argument, nullptr, diskoption}, {}};
    return getopt_long(argc, argv, options, longoptions, nullptr);
}
#endif

namespace {

// Every '-' here stands before an option letter; the OS/2 build shows its
// own switch character in their place.
constexpr char usagetext[] =
    "Usage: %s -i|-o|-h [modifiers] infile(s) outfile\n"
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

// --help shows these after the usage text; -h keeps to the usage text alone.
constexpr char longoptionstext[] =
    "\n"
    " Long options:\n"
    "  --check\tOutput mode: report faults as FILE:LINE: message, write nothing\n"
    "  --auto\tOutput mode: read a section without address line in the\n"
    "        \t dialect input mode lists it in (tok64: 0801, tok128: 7.1)\n"
    "  --exact\tInput mode: listings that read back to the very bytes\n"
    "  --disk\tInput mode: read the files as D64, D71 or D81 disk images\n"
    "  --disk=IMAGE\tOutput mode: add the programs to the disk image IMAGE\n"
    "  --quiet\tNo Processing: and Tokenizing: lines\n"
    "  --help\tPrint this text on the standard output\n"
    "  --version\tPrint the name and version\n";

void usage(const char* invocation, std::FILE* out)
{
    char text[sizeof usagetext];
    for (std::size_t i = 0; i < sizeof usagetext; ++i)
        text[i] = usagetext[i] == '-' ? optionswitch : usagetext[i];
    std::fprintf(out, text, invocation);
}

constexpr char versiontext[] = "morvane 1.0\n";

// What --help and --version print must have reached the standard output.
int written(std::FILE* out, const char* invocation)
{
    if (std::fflush(out) != 0 || std::ferror(out))
        fatal("%s: Unable to write output file: standard output\n", invocation);
    return 0;
}

constexpr int inputmode = 1;
constexpr int outputmode = 2;

// A standard stream that is closed would hand its descriptor to the first
// file opened, and the listing or the messages would land in that file.
// /dev/null, opened for reading only, holds the place: a write to it fails
// as the write to a closed stream would, and is seen.
void holdstandardstreams()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDONLY) != fd) return;
}

// A listing written into a file of the run's own would destroy what is read:
// the listing output may be none of the file arguments.
void refuseinputoutput(std::FILE* listing, char* const* inputs, int inputcount, const char* invocation)
{
    struct stat output;
    if (fstat(fileno(listing), &output) != 0 || !S_ISREG(output.st_mode)) return;
    int input = fileargument(output, inputs, inputcount);
    if (input >= 0) fatal("%s: Refusing to write the listing into an input file: %s\n", invocation, inputs[input]);
}

// The listing output. Everything written so far must have reached the file;
// when it has not, a listing file is cut back to its length before the file
// argument whose listing failed, so no part of it looks complete.
struct listingoutput {
    std::FILE* file;
    const char* name;  // for the messages: the path, or "standard output"
    const char* invocation;
    off_t length;  // of a listing file, after the last listing that was written whole
};

[[noreturn]] void listingfailed(listingoutput* out)
{
    if (out->file != stdout) {
        int fd = dup(fileno(out->file));
        std::fclose(out->file);
        if (fd >= 0) {
            std::ignore = ftruncate(fd, out->length);
            close(fd);
        }
    }
    fatal("%s: Unable to write output file: %s\n", out->invocation, out->name);
}

void checklisting(listingoutput* out)
{
    if (std::fflush(out->file) != 0 || std::ferror(out->file)) listingfailed(out);
    struct stat info;
    if (out->file != stdout && fstat(fileno(out->file), &info) == 0) out->length = info.st_size;
}

}  // namespace

int main(int argc, char* argv[])
{
    holdstandardstreams();
    int mode = 0;
    int t64 = 0;
    int convertall = 0;
    int strict = 0;
    int dialect = 0;
    int exact = 0;
    int check = 0;
    int autodialect = 0;
    int quiet = 0;
    int disk = 0;
    const char* listingpath = "-";
    const char* diskpath = nullptr;

    int c;
    int before = optind;
    optopt = 0;
    while ((c = getoption(argc, argv, "iot23571asd:h?")) != -1) {
        switch (c) {
        case 'i': mode = inputmode; break;
        case 'o': mode = outputmode; break;
        case 't': t64 = 1; break;
        case 'a': convertall = 1; break;
        case 's': strict = 1; break;
        case 'd': listingpath = optarg; break;
        case '2': dialect = c64basic; break;
        case '5': dialect = graphics52; break;
        case '3': dialect = tfc3; break;
        case '7': dialect = c128basic70; break;
        case '1': dialect = c128basic71; break;
        case exactoption: exact = 1; break;
        case checkoption: check = 1; break;
        case autooption: autodialect = 1; break;
        case quietoption: quiet = 1; break;
        case helpoption:
            usage(argv[0], stdout);
            std::fputs(longoptionstext, stdout);
            return written(stdout, argv[0]);
        case versionoption: std::fputs(versiontext, stdout); return written(stdout, argv[0]);
        case diskoption:
            disk = 1;
            diskpath = optarg;
            break;
        case 'h':
        case '?':
        case ':':
            usage(argv[0], stderr);
            // A mistyped command line is no success. The parser sets optopt
            // for a letter it refused or a missing argument; an unknown long
            // option leaves it 0, as -? does, but has moved past a "--" word.
            return c == ':' || optopt != 0
                           || (optind != before && std::strncmp(argv[optind - 1], "--", 2) == 0)
                       ? 1
                       : 0;
        default: std::fprintf(stderr, "getopt error: %d\n", c); break;
        }
        optopt = 0;
        before = optind;
    }

    if (mode == 0) {
        std::fprintf(stderr, "No operation mode specified\n-- use '%s %ch' for help\n", argv[0],
                     optionswitch);
        return 1;
    }
    if (disk && t64) fatal("Options -t and --disk cannot be used together\n");
    if (disk && mode == inputmode && diskpath) fatal("Option --disk takes no image in input mode: %s\n", diskpath);
    if (disk && mode == outputmode && !diskpath) fatal("Option --disk needs an image in output mode: --disk=IMAGE\n");
    if (diskpath && !diskdrive(diskpath))
        fatal("Disk image name must end in .d64, .d71 or .d81: %s\n", diskpath);
    if (argc - optind <= 0) {
        std::fprintf(stderr, "Filename missing\n");
        return 1;
    }

    listingoutput listing = {stdout, "standard output", argv[0], 0};
    if (mode == inputmode && std::strcmp(listingpath, "-") != 0) {
        listing.file = std::fopen(listingpath, "at");
        if (!listing.file) listing.file = std::fopen(listingpath, "wt");
        if (!listing.file) fatal("%s: Unable to open output file: %s\n", argv[0], listingpath);
        listing.name = listingpath;
        checklisting(&listing);
    }
    if (mode == inputmode) refuseinputoutput(listing.file, argv + optind, argc - optind, argv[0]);

    // A check writes nothing but its findings, so that an editor can take
    // its messages as they are.
    int found = 0;
    // The image written to stays open and locked from the first listing to
    // the last. One that is not there yet is made by the first listing that
    // can be read, so that a run that ends before leaves none; a check
    // leaves it alone.
    diskimage image = {};
    if (diskpath && !check) opendisk(&image, diskpath, false);
    for (int i = optind; i < argc; ++i) {
        if (mode == outputmode && check) {
            found |= findfaults(argv[i], dialect, autodialect);
            continue;
        }
        if (!quiet) std::fprintf(stderr, "Processing: %s\n", argv[i]);
        if (mode == outputmode) {
            txt2bas(argv[i], dialect, t64, argv + optind, argc - optind, autodialect, quiet,
                    diskpath ? &image : nullptr);
            continue;
        }
        if (t64) t642txt(argv[i], listing.file, convertall, strict, exact);
        else if (disk) disk2txt(argv[i], listing.file, convertall, strict, exact);
        else bas2txt(argv[i], listing.file, convertall, strict, exact);
        checklisting(&listing);
    }
    if (image.file) closedisk(&image);
    if (listing.file != stdout && std::fclose(listing.file) != 0)
        fatal("%s: Unable to write output file: %s\n", argv[0], listing.name);
    return found;
}
