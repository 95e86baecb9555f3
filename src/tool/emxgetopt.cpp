// What the OS/2 flavour parses its options with when it is built on another C
// library than emx, as it is for testing on Linux: getopt as POSIX describes
// it (optind, optarg, optopt, opterr, '?' and ':'), except that an option
// begins with any character of _optswchar instead of '-' alone, as emx's does.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform.h"

// emx's own library brings all of this.
#if !defined(__EMX__)

namespace {
char defaultswitches[] = "-";
}  // namespace

char* _optswchar = defaultswitches;

namespace {

// Where the parser stands within a group such as "/ia": the argument and
// the offset of its next letter. A caller that moves optind starts afresh.
char* const* groupargv = nullptr;
int groupind = 0;
int groupoffset = 0;

bool isswitch(char c)
{
    const char* switches = _optswchar && *_optswchar ? _optswchar : "-";
    return c != '\0' && std::strchr(switches, c) != nullptr;
}

}  // namespace

int emxgetopt(int argc, char* const argv[], const char* options)
{
    if (optind == 0 || argv != groupargv || optind != groupind) {
        if (optind == 0) optind = 1;
        groupoffset = 0;
    }
    groupargv = argv;
    bool quiet = options[0] == ':';

    if (groupoffset == 0) {
        if (optind >= argc) return -1;
        const char* arg = argv[optind];
        // A switch character alone is an operand; doubled, it ends the options.
        if (!isswitch(arg[0]) || arg[1] == '\0') return -1;
        if (arg[1] == arg[0] && arg[2] == '\0') {
            ++optind;
            return -1;
        }
        groupoffset = 1;
    }

    const char* arg = argv[optind];
    char c = arg[groupoffset++];
    const char* spec = c == ':' ? nullptr : std::strchr(options, c);
    bool last = arg[groupoffset] == '\0';
    if (!spec) {
        if (last) {
            ++optind;
            groupoffset = 0;
        }
        groupind = optind;
        optopt = static_cast<unsigned char>(c);
        if (opterr && !quiet) std::fprintf(stderr, "%s: invalid option -- '%c'\n", argv[0], c);
        return '?';
    }

    if (spec[1] == ':') {
        // The argument is the rest of this word, or else the next word.
        if (!last) {
            optarg = argv[optind] + groupoffset;
            ++optind;
        } else if (optind + 1 < argc) {
            optarg = argv[optind + 1];
            optind += 2;
        } else {
            ++optind;
            groupoffset = 0;
            groupind = optind;
            optopt = static_cast<unsigned char>(c);
            if (quiet) return ':';
            if (opterr)
                std::fprintf(stderr, "%s: option requires an argument -- '%c'\n", argv[0], c);
            return '?';
        }
        groupoffset = 0;
    } else if (last) {
        ++optind;
        groupoffset = 0;
    }
    groupind = optind;
    return static_cast<unsigned char>(c);
}

#endif
