#!/usr/bin/env bash
# Whole-process benchmark. The main batch is the corpus of real programs
# copied ten times under new names: one run of morvane lists it, one run
# tokenizes that listing back into program files (once as C128 BASIC 7.0,
# as a tok64 section without an address line is read, once with -2 as
# Graphics52). Each run is timed against its floor, the work that moves the
# same bytes without converting them: for listing cat reading the programs
# and writing the listing's bytes, for tokenizing cat reading the listing
# plus cp -r writing the same program files. valgrind's callgrind counts the
# instructions per byte, which repeat exactly where timings do not (user
# space only: the copying that the kernel does is not counted). Peak memory
# comes from GNU time. The corpus copied once against ten times, and two
# generated batches against each other, show how the cost grows. Then a
# generated batch of each dialect chosen by name against BASIC 2.0, and the
# per-line benchmarks.
#
#   bench/run.sh [COUNT] [--profile]
#
# COUNT generated programs in the small batch (default 1000), four times as
# many in the large one. --profile adds where the instructions go.
# MORVANE_BENCH_REPS runs of each command, the best counting (default 5);
# MORVANE_BENCH_BUILD the build directory (default build-bench);
# MORVANE_CORPUS the corpus (default: the one the build names, .ci/corpus.sh).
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
copies=10

if [ ! -x /usr/bin/time ]; then
    echo "bench/run.sh needs GNU time for the peak memory: apt-get install time" >&2
    exit 1
fi
if ! command -v valgrind >/dev/null; then
    echo "bench/run.sh needs valgrind for the instruction counts: apt-get install valgrind" >&2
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
# Peak resident memory of one run, in kilobytes: the last line, as GNU time
# writes a line of the exit status before it when that is not 0.
peak() {
    /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$work/peak"
}
# User-space instructions of one run.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" >/dev/null 2>"$work/valgrind.err" || true
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.err"
}
hotspots() {
    callgrind_annotate "$work/callgrind.out" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | sed -n '2,7s/^/      /p'
}
size() { cat "$@" | wc -c; }

nothing() { :; }
freshlisting() { rm -f "$work/listing.txt" "$work/cat.txt"; }
freshout() { rm -rf "$work/out" "$work/cat.out"; mkdir "$work/out"; }

# The runs of one batch: the programs in files, the listing of them in
# listing.ref, the programs written back from it in programs.ref/.
listall() { "$morvane" -i -d "$work/listing.txt" "${files[@]}" 2>/dev/null; }
catin() { cat "${files[@]}" >/dev/null; cat "$work/listing.ref" >"$work/cat.txt"; }
# Exit status 1 is a section written with faults: the corpus holds a few
# programs with lines that list longer than output mode reads whole. Only
# a worse status is a failure of the run.
tokenizeall() {
    local status=0
    (cd "$work/out" && "$morvane" -o $dialect ../listing.ref 2>/dev/null) || status=$?
    [ $status -le 1 ] || { echo "output mode failed with exit status $status" >&2; return 1; }
}
catout() { cat "$work/listing.ref" >/dev/null && cp -r "$work/programs.ref" "$work/cat.out"; }

printf '%-34s %-7s %8s %8s %8s %8s %7s %8s\n' batch run "in MB" "out MB" "ms" "floor ms" ratio "peak KB"
row() {  # batch, run, input bytes, output bytes, morvane us, floor us, peak
    awk -v n="$1" -v w="$2" -v i="$3" -v o="$4" -v t="$5" -v c="$6" -v p="$7" 'BEGIN {
        printf "%-34s %-7s %8.2f %8.2f %8.1f %8.1f %7.2f %8d\n",
            n, w, i / 1e6, o / 1e6, t / 1000, c / 1000, t / c, p }'
}

# Lists and tokenizes one batch, timed against the floors; leaves the
# listing in listing.ref and the programs in programs.ref/, and a line of
# figures in $work/figures.
measure() {
    local name=$1
    shift
    files=("$@")
    local inbytes listbytes progbytes
    inbytes=$(size "${files[@]}")

    freshlisting
    listall
    mv "$work/listing.txt" "$work/listing.ref"
    listbytes=$(size "$work/listing.ref")
    local tin cin pin
    tin=$(timeit freshlisting listall)
    cin=$(timeit freshlisting catin)
    freshlisting
    pin=$(peak "$morvane" -i -d "$work/listing.txt" "${files[@]}")
    row "$name" list "$inbytes" "$listbytes" "$tin" "$cin" "$pin"

    local ratios="$tin $cin"
    for dialect in "" -2; do
        freshout
        tokenizeall
        rm -rf "$work/programs.ref"
        mv "$work/out" "$work/programs.ref"
        progbytes=$(find "$work/programs.ref" -type f -print0 | xargs -0 cat | wc -c)
        local tout cout pout
        tout=$(timeit freshout tokenizeall)
        cout=$(timeit freshout catout)
        freshout
        pout=$( (cd "$work/out" && peak "$morvane" -o $dialect ../listing.ref))
        row "$name" "out $dialect" "$listbytes" "$progbytes" "$tout" "$cout" "$pout"
        ratios="$ratios $tout $cout"
        pin=$((pout > pin ? pout : pin))
    done
    echo "$inbytes $listbytes $ratios $pin" >"$work/figures"
}

# Instructions per byte of one batch in each direction; a line of them in
# $work/counts.
countinstructions() {
    local inbytes listbytes
    inbytes=$(size "${files[@]}")
    listbytes=$(size "$work/listing.ref")
    freshlisting
    local list tok tok2
    list=$(instructions "$morvane" -i -d "$work/listing.txt" "${files[@]}")
    [ $profile = 1 ] && { echo "    listing:"; hotspots; }
    freshout
    tok=$( (cd "$work/out" && instructions "$morvane" -o ../listing.ref))
    [ $profile = 1 ] && { echo "    tokenizing:"; hotspots; }
    freshout
    tok2=$( (cd "$work/out" && instructions "$morvane" -o -2 ../listing.ref))
    [ $profile = 1 ] && { echo "    tokenizing with -2:"; hotspots; }
    echo "$inbytes $listbytes $list $tok $tok2" >"$work/counts"
}

if [ -d "$corpus/prg" ]; then
    mapfile -t programs < <(find "$corpus/prg" -type f | sort)
    mkdir -p "$work/once" "$work/copies"
    for p in "${programs[@]}"; do cp "$p" "$work/once/"; done
    for ((k = 0; k < copies; k++)); do
        for p in "${programs[@]}"; do cp "$p" "$work/copies/$k-$(basename "$p")"; done
    done

    files=("$work/once"/*)
    freshlisting
    listall
    mv "$work/listing.txt" "$work/listing.ref"
    countinstructions
    read -r _ _ onelist onetok onetok2 <"$work/counts"

    measure "corpus x$copies, $((copies * ${#programs[@]})) programs" "$work/copies"/*
    read -r inbytes listbytes tin cin tout cout tout2 cout2 peakkb <"$work/figures"
    [ $profile = 1 ] && echo "  where the instructions go:"
    countinstructions
    read -r _ _ list tok tok2 <"$work/counts"

    echo
    echo "The corpus copied $copies times, against the targets:"
    awk -v i="$inbytes" -v l="$listbytes" -v a="$list" -v b="$tok" -v c="$tok2" \
        -v tin="$tin" -v cin="$cin" -v tout="$tout" -v cout="$cout" -v tout2="$tout2" -v cout2="$cout2" \
        -v p="$peakkb" -v a1="$onelist" -v b1="$onetok" -v c1="$onetok2" -v n="$copies" 'BEGIN {
        printf "  listing:          %6.1f instructions per input byte (at most 28), %.2fx the floor (1.5)\n", a / i, tin / cin
        printf "  tokenizing:       %6.1f instructions per listing byte (at most 110), %.2fx the floor (1.5)\n", b / l, tout / cout
        printf "  tokenizing, -2:   %6.1f instructions per listing byte (at most 75), %.2fx the floor (1.5)\n", c / l, tout2 / cout2
        printf "  peak memory:      %6.2f MB (under 2)\n", p * 1024 / 1e6
        printf "  growth:           %dx the input takes %.2fx the instructions listing, %.2fx and %.2fx tokenizing\n",
            n, a / a1, b / b1, c / c1
    }'
    echo
fi

if [ -d "$corpus/t64" ]; then
    mapfile -t archives < <(find "$corpus/t64" -type f | sort)
    files=("${archives[@]}")
    t64in() { "$morvane" -i -t -d "$work/listing.txt" "${archives[@]}" 2>/dev/null; }
    freshlisting
    t64in
    mv "$work/listing.txt" "$work/listing.ref"
    row "corpus, ${#archives[@]} T64 archives" list "$(size "${archives[@]}")" "$(size "$work/listing.ref")" \
        "$(timeit freshlisting t64in)" "$(timeit freshlisting catin)" \
        "$(freshlisting; peak "$morvane" -i -t -d "$work/listing.txt" "${archives[@]}")"
fi

# Generated programs, larger and fuller of escapes than the real ones, in
# two batch sizes.
: >"$work/growth"
for n in "$count" $((4 * count)); do
    mkdir -p "$work/g$n"
    "$build/bench/genprograms" "$work/g$n" "$n"
    measure "generated, $n programs" "$work/g$n"/*.prg
    cat "$work/figures" >>"$work/growth"
done
awk 'NR == 1 { i1 = $1; t1 = $3; l1 = $2; u1 = $5 }
     NR == 2 { printf "growth: %.2fx the input takes %.2fx the time listing; %.2fx the listing takes %.2fx the time tokenizing\n",
                      $1 / i1, $3 / t1, $2 / l1, $5 / u1 }' "$work/growth"

# The dialects chosen by name: one generated batch each, at the dialect's
# usual address, listed with --dialect and tokenized back from the listing,
# which names the dialect; each against BASIC 2.0 named the same way, in
# instructions per byte (the new ones are to stay within 1.5 times).
named=$((count / 4))
echo
echo "The dialects by name, $named generated programs each, against basic2:"
printf '  %-9s %9s %9s %9s %9s %8s %8s\n' dialect "list i/B" "tok i/B" "list ms" "tok ms" "list x" "tok x"
listnamed() { "$morvane" -i --dialect="$dialectname" -d "$work/listing.txt" "${files[@]}" 2>/dev/null; }
tokenizenamed() { (cd "$work/out" && "$morvane" -o ../listing.ref 2>/dev/null); }
baselist=
basetok=
for dialectname in basic2 basic35 basic4 basic1 simons basic10 basic65; do
    mkdir -p "$work/n-$dialectname"
    "$build/bench/genprograms" "$work/n-$dialectname" "$named" 1 "$dialectname"
    files=("$work/n-$dialectname"/*.prg)
    freshlisting
    listnamed
    mv "$work/listing.txt" "$work/listing.ref"
    freshlisting
    list=$(instructions "$morvane" -i --dialect="$dialectname" -d "$work/listing.txt" "${files[@]}")
    freshout
    tok=$( (cd "$work/out" && instructions "$morvane" -o ../listing.ref))
    lt=$(timeit freshlisting listnamed)
    tt=$(timeit freshout tokenizenamed)
    perlist=$(awk -v a="$list" -v i="$(size "${files[@]}")" 'BEGIN { printf "%.2f", a / i }')
    pertok=$(awk -v a="$tok" -v i="$(size "$work/listing.ref")" 'BEGIN { printf "%.2f", a / i }')
    [ -z "$baselist" ] && baselist=$perlist && basetok=$pertok
    awk -v d="$dialectname" -v l="$perlist" -v t="$pertok" -v lt="$lt" -v tt="$tt" -v bl="$baselist" -v bt="$basetok" \
        'BEGIN { printf "  %-9s %9.1f %9.1f %9.1f %9.1f %7.2fx %7.2fx\n", d, l, t, lt / 1000, tt / 1000, l / bl, t / bt }'
done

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
