#!/usr/bin/env bash
# Whole-process benchmark. One run of morvane lists a large batch of program
# files, one run tokenizes that listing back into program files; each is
# timed against cat moving the same bytes (reading the same input files,
# writing the same number of output bytes), with the peak memory of each run.
# Two batch sizes show how the cost grows; the corpus of real programs is a
# third batch when it is there (.ci/corpus.sh says where). Then the per-line
# benchmarks.
#
#   bench/run.sh [COUNT] [--profile]
#
# COUNT programs in the small batch (default 1000), four times as many in the
# large one. --profile adds instruction counts from valgrind's callgrind,
# which repeat exactly from run to run where timings do not (user space
# only: the copying that the kernel does for cat is not counted).
# MORVANE_BENCH_REPS runs of each command, the best counting (default 5);
# MORVANE_BENCH_BUILD the build directory (default build-bench);
# MORVANE_CORPUS the corpus (default: the one the build names).
#
# The cat of the output direction reads the listing and writes the programs'
# bytes into one file, where output mode writes one file per program.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/.ci/corpus.sh"
count=1000
profile=0
for arg in "$@"; do
    case $arg in
    --profile) profile=1 ;;
    *) count=$arg ;;
    esac
done
reps=${MORVANE_BENCH_REPS:-5}
build=${MORVANE_BENCH_BUILD:-$root/build-bench}

if [ ! -x /usr/bin/time ]; then
    echo "bench/run.sh needs GNU time for the peak memory: apt-get install time" >&2
    exit 1
fi
if [ $profile = 1 ] && ! command -v valgrind >/dev/null; then
    echo "--profile needs valgrind: apt-get install valgrind" >&2
    exit 1
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVANE_BENCH=ON -DMORVANE_TESTS=OFF \
    ${MORVANE_CORPUS:+-DMORVANE_CORPUS="$MORVANE_CORPUS"} >/dev/null
cmake --build "$build" -j"$(nproc)" --target morvane genprograms morvane_bench >/dev/null
corpus=$(corpusof "$build")
morvane=$build/morvane

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Best wall time of the runs, in microseconds; the setup runs untimed before each.
timeit() {
    local setup=$1
    shift
    local best=
    for ((i = 0; i < reps; i++)); do
        $setup
        local t0=${EPOCHREALTIME/./}
        "$@"
        local t1=${EPOCHREALTIME/./}
        local d=$((t1 - t0))
        if [ -z "$best" ] || [ $d -lt $best ]; then best=$d; fi
    done
    echo $best
}
# Peak resident memory of one run, in kilobytes.
peak() {
    /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1 || true
    cat "$work/peak"
}
size() { cat "$@" | wc -c; }
mb() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1048576 }'; }

nothing() { :; }
freshlisting() { rm -f "$work/listing.txt" "$work/cat.txt"; }
freshout() { rm -rf "$work/out" "$work/cat.bin"; mkdir "$work/out"; }

listall() { "$morvane" -i -d "$work/listing.txt" "${files[@]}" 2>/dev/null; }
catin() { cat "${files[@]}" >/dev/null; cat "$work/listing.ref" >"$work/cat.txt"; }
tokenizeall() {
    (cd "$work/out" && "$morvane" -o ../listing.ref 2>/dev/null) || { echo "output mode failed" >&2; return 1; }
}
catout() { (cd "$work/out" && cat ../listing.ref >/dev/null && cat ../programs.ref >../cat.bin); }

printf '%-30s %-4s %8s %8s %9s %9s %9s %7s %9s\n' batch way "in MB" "out MB" "ms" "ms/MB" "cat ms" ratio "peak KB"
row() {  # batch, way, input bytes, output bytes, morvane us, cat us, peak
    awk -v n="$1" -v w="$2" -v i="$3" -v o="$4" -v t="$5" -v c="$6" -v p="$7" 'BEGIN {
        printf "%-30s %-4s %8.2f %8.2f %9.1f %9.1f %9.1f %7.2f %9d\n",
            n, w, i / 1048576, o / 1048576, t / 1000, t / 1000 / (i / 1048576), c / 1000, t / c, p }'
}

# One batch in both directions; its listing and programs are kept in
# listing.ref and programs.ref for the cat runs.
measure() {
    local name=$1
    shift
    files=("$@")
    local inbytes
    inbytes=$(size "${files[@]}")

    freshlisting
    listall
    mv "$work/listing.txt" "$work/listing.ref"
    local listbytes
    listbytes=$(size "$work/listing.ref")
    local tin cin pin
    tin=$(timeit freshlisting listall)
    cin=$(timeit freshlisting catin)
    freshlisting
    pin=$(peak "$morvane" -i -d "$work/listing.txt" "${files[@]}")
    row "$name" in "$inbytes" "$listbytes" "$tin" "$cin" "$pin"

    freshout
    tokenizeall
    find "$work/out" -type f -print0 | sort -z | xargs -0 cat >"$work/programs.ref"
    local progbytes
    progbytes=$(size "$work/programs.ref")
    local tout cout pout
    tout=$(timeit freshout tokenizeall)
    cout=$(timeit freshout catout)
    freshout
    pout=$( (cd "$work/out" && peak "$morvane" -o ../listing.ref))
    row "$name" out "$listbytes" "$progbytes" "$tout" "$cout" "$pout"
    echo "$inbytes $tin $listbytes $tout" >>"$work/growth"

    if [ $profile = 1 ]; then callgrind "$name"; fi
}

# Instructions per input byte, for morvane and for cat on the same bytes.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" >/dev/null 2>"$work/valgrind.err" || true
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.err"
}
callgrind() {
    local inbytes listbytes
    inbytes=$(size "${files[@]}")
    listbytes=$(size "$work/listing.ref")
    freshlisting
    local min mcat
    min=$(instructions "$morvane" -i -d "$work/listing.txt" "${files[@]}")
    cp "$work/callgrind.out" "$work/callgrind.in"
    mcat=$(instructions cat "${files[@]}" "$work/listing.ref")
    freshout
    local mout mcatout
    mout=$( (cd "$work/out" && instructions "$morvane" -o ../listing.ref))
    cp "$work/callgrind.out" "$work/callgrind.outmode"
    mcatout=$(instructions cat "$work/listing.ref" "$work/programs.ref")
    awk -v n="$1" -v a="$min" -v b="$mcat" -v i="$inbytes" -v c="$mout" -v d="$mcatout" -v l="$listbytes" 'BEGIN {
        printf "  callgrind, %s: in %.1f user-space instructions per input byte (cat %.2f), out %.1f (cat %.2f)\n",
            n, a / i, b / i, c / l, d / l }'
    echo "  where input mode spends them:"
    callgrind_annotate "$work/callgrind.in" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | sed -n '2,7s/^/    /p'
    echo "  where output mode spends them:"
    callgrind_annotate "$work/callgrind.outmode" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | sed -n '2,7s/^/    /p'
}

: >"$work/growth"
for n in "$count" $((4 * count)); do
    mkdir -p "$work/g$n"
    "$build/bench/genprograms" "$work/g$n" "$n"
    measure "generated, $n programs" "$work/g$n"/*.prg
done
awk 'NR == 1 { i1 = $1; t1 = $2; l1 = $3; u1 = $4 }
     NR == 2 { printf "growth: %.2fx the input takes %.2fx the time listing; %.2fx the listing takes %.2fx the time tokenizing\n",
                      $1 / i1, $2 / t1, $3 / l1, $4 / u1 }' "$work/growth"

if [ -d "$corpus/prg" ]; then
    mapfile -t programs < <(find "$corpus/prg" -type f | sort)
    measure "corpus, ${#programs[@]} programs" "${programs[@]}"
fi
if [ -d "$corpus/t64" ]; then
    mapfile -t archives < <(find "$corpus/t64" -type f | sort)
    files=("${archives[@]}")
    t64in() { "$morvane" -i -t -d "$work/listing.txt" "${archives[@]}" 2>/dev/null; }
    freshlisting
    t64in
    mv "$work/listing.txt" "$work/listing.ref"
    row "corpus, ${#archives[@]} T64 archives" in "$(size "${archives[@]}")" "$(size "$work/listing.ref")" \
        "$(timeit freshlisting t64in)" "$(timeit freshlisting catin)" \
        "$(freshlisting; peak "$morvane" -i -t -d "$work/listing.txt" "${archives[@]}")"
fi

# However long a line: one section whose only line is 16 MB long, read back.
{
    echo "start tok64 long.prg"
    head -c 16777216 /dev/zero | tr '\0' 'a'
    echo
} >"$work/long.txt"
freshout
echo "peak KB tokenizing a 16 MB line: $( (cd "$work/out" && peak "$morvane" -o ../long.txt))" \
     "(cat of it: $(peak cat "$work/long.txt"))"

echo
"$build/bench/morvane_bench" --benchmark_min_time=0.5 2>&1 | grep -v 'Library was built as DEBUG'
