#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time, as
# many at once as there are processors. Seeds come from morvane_seeds, which
# takes in the corpus of real programs when it is there (.ci/corpus.sh says
# where): each seed begins with the bytes that choose its target's options.
# What a run finds is kept in <build dir>/findings/<target>/.
#   .ci/fuzz.sh [build dir, default build-fuzz] [seconds per target, default 60]
#               [runs per target instead of a time, e.g. 10000000]
set -uo pipefail
cd "$(dirname "$0")/.."
. .ci/corpus.sh

build=${1:-build-fuzz}
seconds=${2:-60}
runs=${3:-}
jobs=$(nproc)
targets=(inconvert detokenize tokenize txt2bas t642txt check disk2txt diskwrite imagewrite)

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DMORVANE_FUZZ=ON -DMORVANE_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo ${MORVANE_CORPUS:+-DMORVANE_CORPUS="$MORVANE_CORPUS"} >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$jobs" >"$build.build.log" 2>&1 || { cat "$build.build.log"; exit 1; }
build=$(cd "$build" && pwd)

corpus=$(corpusof "$build")
[ -d "$corpus" ] || corpus=
rm -rf "$build/seeds"
"$build/fuzz/morvane_seeds" "$build/seeds" $corpus 2>/dev/null || { echo "seeds could not be made"; exit 1; }

# The targets' files go where they cost least.
scratch=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm

fuzz() {
    local name=$1
    local work=$build/fuzzwork/$name findings=$build/findings/$name
    mkdir -p "$work" "$findings"
    local seeds=("$build/seeds/$name")
    local options=(-close_fd_mask=3 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$findings/")
    # A caller hands tokenize at most 511 characters and detokenize 255 bytes;
    # listings of a few dozen lines already hold several sections.
    case $name in
    detokenize) options+=(-max_len=300) ;;
    tokenize) options+=(-max_len=1024 -dict="$build/seeds/morvane.dict") ;;
    txt2bas | check) options+=(-max_len=2048 -dict="$build/seeds/morvane.dict") ;;
    # An image's first byte picks its kind; the rest covers the directory
    # track and the tracks around it, where the files of a disk begin.
    disk2txt) options+=(-max_len=16384) ;;
    diskwrite) options+=(-max_len=2048 -dict="$build/seeds/morvane.dict") ;;
    # Real images, their blocks given one by one, and a listing behind them.
    imagewrite) options+=(-max_len=65536) ;;
    esac
    if [ -n "$runs" ]; then options+=(-runs="$runs"); else options+=(-max_total_time="$seconds"); fi
    TMPDIR=$scratch "$build/fuzz/${name}_fuzz" "${options[@]}" "$work" "${seeds[@]}" >"$build/$name.log" 2>&1
}

status=0
pids=()
names=()
finish() {
    local i=$1
    if wait "${pids[$i]}"; then
        echo "${names[$i]}: $(sed -n 's/^stat::number_of_executed_units: *//p' "$build/${names[$i]}.log") inputs, no finding"
    else
        echo "${names[$i]}: FINDING (kept in $build/findings/${names[$i]}/)"
        grep -v '^#' "$build/${names[$i]}.log" | tail -n 60
        status=1
    fi
}
for name in "${targets[@]}"; do
    # Wait for the oldest run to end while all processors are busy.
    if [ ${#pids[@]} -ge "$jobs" ]; then
        finish 0
        pids=("${pids[@]:1}")
        names=("${names[@]:1}")
    fi
    fuzz "$name" &
    pids+=($!)
    names+=("$name")
done
for i in "${!pids[@]}"; do finish "$i"; done
exit $status
