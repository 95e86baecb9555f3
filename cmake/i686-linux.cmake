# Linux on i386: Debian's i686 cross compiler. An x86-64 kernel runs its
# programs itself (with the i386 C and C++ runtime installed), so no
# emulator is set; where the kernel cannot, pass
#   -DCMAKE_CROSSCOMPILING_EMULATOR="qemu-i386;-L;/usr/i686-linux-gnu"
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux.cmake
#         -DMORVANE_GTEST_SOURCE=/usr/src/googletest
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(morvanetriple i686-linux-gnu)
set(CMAKE_C_COMPILER ${morvanetriple}-gcc)
set(CMAKE_CXX_COMPILER ${morvanetriple}-g++)

set(MORVANE_TARGET_ROOT /usr/${morvanetriple} CACHE PATH "Libraries of the target machine")
set(CMAKE_FIND_ROOT_PATH ${MORVANE_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
