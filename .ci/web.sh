#!/usr/bin/env bash
# The web page: installs what its build and test need when a machine lacks
# it (emscripten, Chromium, Node.js), builds the page and the program, then
# runs the page in headless Chromium and its WebAssembly under Node.js over
# the corpus, both against the program's own output.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/corpus.sh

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
emcmake cmake -S web -B build-web >/dev/null
cmake --build build-web -j"$(nproc)"
corpus=$(corpusof build)

# The whole page must stay a quick download.
size=$(stat -c %s build-web/morvane.js)
echo "morvane.js: $size bytes"
[ "$size" -lt $((600 * 1024)) ] || { echo "morvane.js is over 600 KB" >&2; exit 1; }

node web/test/browser.js build-web/index.html build/morvane tests/data "$corpus"
node --no-experimental-fetch web/test/corpus.js build-web/morvane.js build/morvane tests/data "$corpus"
