#!/usr/bin/env bash
# Every platform and every input: the whole test suite under AddressSanitizer
# and UBSan, the thread tests under ThreadSanitizer, on Linux on SPARC
# (big-endian, through the user-mode emulator), on Linux on i386 and in the
# OS/2 flavour; a clang build without a warning; then the same bytes from
# every build on the corpus, and a bounded run of every fuzz target. Expects
# the host build in build/ (the README's test command makes it). Every step
# runs; the script fails when any of them did.
#   .ci/platforms.sh [seconds per fuzz target, default 60]
set -uo pipefail
cd "$(dirname "$0")/.."

fuzzseconds=${1:-60}
jobs=$(nproc)
gtest=/usr/src/googletest
failed=()

step() {
    local name=$1
    shift
    echo "=== $name"
    local start=$SECONDS
    if "$@"; then
        echo "=== $name: passed ($((SECONDS - start)) s)"
    else
        echo "=== $name: FAILED ($((SECONDS - start)) s)"
        failed+=("$name")
    fi
}

suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; return 1; }
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 300
}

# The runs of the core on workspaces of their own, on two threads at once,
# under ThreadSanitizer: the thread tests only, since the rest of the suite
# runs one thread and the sanitizers step covers it.
threads() {
    local dir=$1
    cmake -S . -B "$dir" -DMORVANE_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$dir.configure.log" 2>&1 ||
        { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; return 1; }
    ctest --test-dir "$dir" -R '^Threads\.' --no-tests=error --output-on-failure --timeout 300
}

# Every warning of clang fails this step, where the other builds print theirs
# and go on: the program, the tests, the benchmark and, in a build of their
# own, the fuzz targets.
clangwarnings() {
    local dir
    for dir in build-clang build-clang-fuzz; do
        local options=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-Werror)
        if [ "$dir" = build-clang ]; then
            options+=(-DMORVANE_BENCH=ON)
        else
            options+=(-DMORVANE_FUZZ=ON -DMORVANE_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
        fi
        cmake -S . -B "$dir" "${options[@]}" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
        cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1 || { grep -A3 -e 'error:' "$dir.build.log"; return 1; }
    done
}

# An x86-64 kernel runs i386 programs itself when it has the i386 runtime;
# otherwise they go through the emulator too.
i686runner=()
probe=$(mktemp -d)
printf 'int main(void) { return 0; }\n' >"$probe/probe.c"
if ! { i686-linux-gnu-gcc "$probe/probe.c" -o "$probe/probe" && "$probe/probe"; } 2>/dev/null; then
    echo "i386 programs do not run natively here: using qemu-i386"
    i686runner=(-DCMAKE_CROSSCOMPILING_EMULATOR="qemu-i386;-L;/usr/i686-linux-gnu")
fi
rm -rf "$probe"

step "sanitizers" suite build-sanitize -DMORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "threads" threads build-threads
step "sparc64" suite build-sparc64 -DCMAKE_TOOLCHAIN_FILE=cmake/sparc64-linux.cmake \
    -DMORVANE_GTEST_SOURCE="$gtest"
step "i686" suite build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux.cmake \
    -DMORVANE_GTEST_SOURCE="$gtest" "${i686runner[@]}"
step "os2 flavour" suite build-os2 -DMORVANE_OS2=ON
step "clang warnings" clangwarnings
step "same bytes" .ci/samebytes.sh build build-sparc64 build-i686
step "fuzz" .ci/fuzz.sh build-fuzz "$fuzzseconds"

if [ ${#failed[@]} -gt 0 ]; then
    echo "failed: ${failed[*]}"
    exit 1
fi
echo "all platform steps passed"
