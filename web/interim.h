// Force-included into the program's sources for the interim build: exit
// ends the run and not the module, and the emscripten release of Debian
// has a library without std::bit_cast.
#include <version>
extern "C" [[noreturn]] void webexit(int status);
#define exit webexit
#include <cstdlib>
#ifndef __cpp_lib_bit_cast
namespace std {
template <class to, class from>
constexpr to bit_cast(const from& value) noexcept
{
    return __builtin_bit_cast(to, value);
}
}
#endif
