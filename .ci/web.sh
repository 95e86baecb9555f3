#!/usr/bin/env bash
# The web page: installs what its build and test need when a machine lacks
# it (emscripten, Chromium, Node.js), builds the program and the page, then
# runs the page's tests (web/CMakeLists.txt): the size of its script, the
# page in headless Chromium opened from file://, and its WebAssembly under
# Node.js over the whole corpus, each against the program's own output.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v emcc >/dev/null || need+=(emscripten)
command -v chromium >/dev/null || command -v chromium-browser >/dev/null || need+=(chromium)
command -v node >/dev/null || need+=(nodejs)
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}"
fi

[ -x build/morvane ] || { cmake -S . -B build && cmake --build build -j"$(nproc)" --target morvane; }
corpus=$(sed -n 's/^MORVANE_CORPUS:[A-Z]*=//p' build/CMakeCache.txt)
# The README's command for the page, with the program to compare with.
emcmake cmake -S . -B build-web -DMORVANE_PROGRAM="$PWD/build/morvane" ${corpus:+-DMORVANE_CORPUS="$corpus"} >/dev/null
cmake --build build-web -j"$(nproc)"
# Verbose, for the time the 50 KB listing took and where the screenshots are.
ctest --test-dir build-web --output-on-failure -V
