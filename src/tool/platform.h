// The OS/2 build (emx) differs in three things only: options begin with '/',
// a path's base name follows its last backslash, and a file is written
// under a temporary name, since there are no unnamed files. MORVANE_OS2
// switches the same behaviour on for a Linux build, so that it is tested
// here too.
#ifndef MORVANE_PLATFORM_H
#define MORVANE_PLATFORM_H

#if defined(__EMX__) || defined(MORVANE_OS2)
constexpr char optionswitch = '/';
constexpr char pathseparator = '\\';
constexpr bool longoptions = false;
constexpr bool unnamedfiles = false;
#else
constexpr char optionswitch = '-';
constexpr char pathseparator = '/';
constexpr bool longoptions = true;
constexpr bool unnamedfiles = true;  // where the system has them: O_TMPFILE
#endif

// The OS/2 flavour's option parser where emx's own is not at hand.
// Options begin with a character of _optswchar, as with emx.
extern "C" char* _optswchar;
int emxgetopt(int argc, char* const argv[], const char* options);

namespace morvane {

// The name of a file in its folder, as every name the program takes from a
// path: behind the last separator of the platform.
const char* basenameof(const char* path);

}  // namespace morvane

#endif
