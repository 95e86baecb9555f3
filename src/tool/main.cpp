// The program: options read, every file argument handed to its mode.
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "listingfile.h"
#include "modes.h"
#include "diskgeometry.h"
#include "tables.h"
#include "options.h"
#include "platform.h"
#include "safefile.h"

namespace morvane {

namespace {

// The listing output: the standard output, or the file of -d, which other
// runs may append to as well. Everything written to the standard output must
// have reached it; a section written to the file goes whole or not at all.
struct listingoutput {
    std::FILE* file;      // the standard output, or null for the file
    listingfile* shared;  // the file, or null
    const char* name;  // for the messages: the path, or "standard output"
    const char* invocation;
};

[[noreturn]] void listingfailed(const listingoutput* out)
{
    fatal("%s: Unable to write output file: %s\n", out->invocation, out->name);
}

void checklisting(const listingoutput* out)
{
    if (out->file && (std::fflush(out->file) != 0 || std::ferror(out->file))) listingfailed(out);
}

void sectionwritten(void* context)
{
    auto* out = static_cast<const listingoutput*>(context);
    if (!endsection(out->shared)) listingfailed(out);
}

// A listing written into a file of the run's own would destroy what is read:
// the listing output may be none of the file arguments.
void refuseinputoutput(int listing, char* const* inputs, const char* invocation)
{
    struct stat output;
    if (fstat(listing, &output) != 0 || !S_ISREG(output.st_mode)) return;
    int input = inputindex(output);
    if (input >= 0) fatal("%s: Refusing to write the listing into an input file: %s\n", invocation, inputs[input]);
}

int run(int argc, char* argv[])
{
    holdstandardstreams();
    catchsignals();
    commandline line;
    int ended = readoptions(argc, argv, &line);
    if (ended >= 0) return ended;
    if (line.mode == 0) {
        tell("No operation mode specified\n");
        tell("-- use '%s %ch' for help\n", argv[0], optionswitch);
        return 1;
    }
    if (line.disk && line.t64) fatal("Options -t and --disk cannot be used together\n");
    if (line.automatic && line.mode == outputmode)
        fatal("Option --dialect=auto is for input mode only; output mode has --auto\n");
    if (line.disk && line.mode == inputmode && line.diskpath)
        fatal("Option --disk takes no image in input mode: %s\n", line.diskpath);
    if (line.disk && line.mode == outputmode && !line.diskpath)
        fatal("Option --disk needs an image in output mode: --disk=IMAGE\n");
    if (line.options.replace && !(line.mode == outputmode && line.diskpath))
        fatal("Option --replace needs an image to write into: --disk=IMAGE\n");
    if (line.diskpath && !diskdrive(line.diskpath))
        fatal("Disk image name must end in .d64, .d71 or .d81: %s\n", line.diskpath);
    if (argc - line.first <= 0) {
        std::fprintf(stderr, "Filename missing\n");
        return 1;
    }
    char* const* inputs = argv + line.first;
    beginrun(inputs, argc - line.first);
    forgetnames();

    listingoutput listing = {stdout, nullptr, "standard output", argv[0]};
    static listingfile shared;
    if (line.mode == inputmode && std::strcmp(line.listingpath, "-") != 0) {
        if (!openlisting(&shared, line.listingpath))
            fatal("%s: Unable to open output file: %s\n", argv[0], line.listingpath);
        listing = {nullptr, &shared, line.listingpath, argv[0]};
    }
    if (line.mode == inputmode)
        refuseinputoutput(listing.file ? fileno(listing.file) : shared.fd, inputs, argv[0]);
    const listingout sectioned = listing.file ? listingout{streamsink(listing.file)}
                                              : listingout{listingtext(&shared), sectionwritten, &listing};

    // A check writes nothing but its findings, so that an editor can take
    // its messages as they are. found: anything found, or a section not
    // written for the errors of its labels or line numbers.
    int found = 0;
    // The image written to stays open and locked from the first listing to
    // the last. One that is not there yet is made by the first listing that
    // can be read, so that a run that ends before leaves none; a check
    // leaves it alone.
    static outputdisk disk;
    disk.path = line.diskpath;
    if (line.diskpath && !line.check) opendisk(&disk, false);
    const runoptions& options = line.options;
    // Whether any file argument was not converted whole: a section refused or
    // written with faults, a file that gave no section.
    int unconverted = 0;
    for (int i = line.first; i < argc; ++i) {
        if (line.mode == outputmode && line.check) {
            found |= findfaults(argv[i], options);
            continue;
        }
        announce(options, argv[i], printedmessages());
        if (line.mode == outputmode) {
            unconverted |= txt2bas(argv[i], options, &disk);
            continue;
        }
        unconverted |= listinput(argv[i], options, sectioned);
        checklisting(&listing);
    }
    closedisk(&disk);
    if (listing.shared && close(shared.fd) != 0) listingfailed(&listing);
    // The run ended well: a new image stays, with files or without.
    keepimage();
    return found | unconverted;
}

}  // namespace

}  // namespace morvane

int main(int argc, char* argv[]) { return morvane::run(argc, argv); }
