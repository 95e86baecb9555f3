# Linux on SPARC: Debian's sparc64 cross compiler (big-endian), with the
# tests run through the user-mode emulator.
#   cmake -S . -B build-sparc64 -DCMAKE_TOOLCHAIN_FILE=cmake/sparc64-linux.cmake
#         -DMORVANE_GTEST_SOURCE=/usr/src/googletest
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR sparc64)

set(morvanetriple sparc64-linux-gnu)
set(CMAKE_C_COMPILER ${morvanetriple}-gcc)
set(CMAKE_CXX_COMPILER ${morvanetriple}-g++)

# Debian keeps the target's libraries under /usr/<morvanetriple>; the emulator
# takes its dynamic loader and libraries from there.
set(MORVANE_TARGET_ROOT /usr/${morvanetriple} CACHE PATH "Libraries of the target machine")
set(CMAKE_FIND_ROOT_PATH ${MORVANE_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Cached, so that scripts find it in CMakeCache.txt as well.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-sparc64 -L ${MORVANE_TARGET_ROOT}
    CACHE STRING "How programs of the target machine run here")
