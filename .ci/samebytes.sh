#!/usr/bin/env bash
# Runs the same conversions with each build and requires the same bytes
# from all of them: listings (plain, strict, exact, of archives and disk
# images), the program files, archives and disk images written back from
# those listings, the messages and the exit statuses. The inputs are the test
# fixtures and the corpus of real programs when it is there (.ci/corpus.sh
# says where); with neither there is nothing to compare, which fails, and so
# does a corpus folder that is there but empty.
#   .ci/samebytes.sh <reference build dir> <build dir>...
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. .ci/corpus.sh

if [ $# -lt 2 ]; then
    echo "usage: $0 reference-build build..." >&2
    exit 2
fi

corpus=$(corpusof "$1")
programs=()
archives=()
disks=()
if [ -d "$corpus" ]; then
    for f in "$corpus"/prg/*; do [ -f "$f" ] && programs+=("$f"); done
    for f in "$corpus"/t64/*; do [ -f "$f" ] && archives+=("$f"); done
    for f in "$corpus"/disk/*.d64 "$corpus"/disk/*.d71 "$corpus"/disk/*.d81; do [ -f "$f" ] && disks+=("$f"); done
    # A corpus folder that is there but holds nothing is a wrong path, not
    # a machine without the corpus: the comparison would be thinner unseen.
    if [ ${#programs[@]} -eq 0 ] && [ ${#archives[@]} -eq 0 ] && [ ${#disks[@]} -eq 0 ]; then
        echo "the corpus folder $corpus holds no program, archive or disk image to compare on" >&2
        exit 1
    fi
fi
for f in tests/data/*; do
    case "$f" in
    *.prg | *.PRG) programs+=("$root/$f") ;;
    *.t64 | *.T64) archives+=("$root/$f") ;;
    esac
done
if [ ${#programs[@]} -eq 0 ] && [ ${#archives[@]} -eq 0 ]; then
    echo "no programs or archives to compare on (no fixtures, nothing in $corpus)" >&2
    exit 1
fi
echo "comparing on ${#programs[@]} programs, ${#archives[@]} archives and ${#disks[@]} disk images"

# One build's conversions into its own folder. The program's path and the
# folder's are taken out of the messages: only what the program says counts.
convert() {
    local build=$1 out=$2
    local program runner
    program=$(cd "$build" && pwd)/morvane
    if [ ! -x "$program" ]; then
        echo "no program in $build" >&2
        return 1
    fi
    runner=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$build/CMakeCache.txt" | tr ';' ' ')
    rm -rf "$out"
    mkdir -p "$out"
    run() {
        local name=$1 dir=$2
        shift 2
        mkdir -p "$dir"
        local status=0
        (cd "$dir" && $runner "$program" "$@" >"$out/$name.out" 2>"$out/$name.err") || status=$?
        echo "$status" >"$out/$name.status"
        sed -i -e "s|$program|morvane|g" -e "s|$out|OUT|g" "$out/$name.err"
    }
    if [ ${#programs[@]} -gt 0 ]; then
        run list "$out/list" -i -a -d "$out/programs.txt" "${programs[@]}"
        run strict "$out/list" -i -a -s -d "$out/strict.txt" "${programs[@]}"
        run back "$out/programs" -o "$out/programs.txt"
        run back7 "$out/programs7" -o -7 "$out/programs.txt"
        run exact "$out/list" -i -a --exact -d "$out/exact.txt" "${programs[@]}"
        run exactback "$out/exactprograms" -o "$out/exact.txt"
        # The other notations, where every build knows them.
        if [ -n "$notations" ]; then
            run petcat "$out/list" -i -a --notation=petcat -d "$out/petcat.txt" "${programs[@]}"
            run petcatback "$out/petcatprograms" -o --notation=petcat "$out/petcat.txt"
            for set in graphics text; do
                run "unicode$set" "$out/list" -i -a --exact --notation=unicode --charset=$set -d "$out/unicode$set.txt" \
                    "${programs[@]}"
                run "unicodeback$set" "$out/unicode$set" -o --notation=unicode "$out/unicode$set.txt"
            done
        fi
    fi
    local i=0
    for archive in "${archives[@]}"; do
        i=$((i + 1))
        run "archive$i" "$out/list" -i -t -a -d "$out/archive$i.txt" "$archive"
        run "archiveback$i" "$out/archive$i" -o -t "$out/archive$i.txt"
        run "archivefiles$i" "$out/archivefiles$i" -o "$out/archive$i.txt"
        run "archiveexact$i" "$out/list" -i -t -a --exact -d "$out/archiveexact$i.txt" "$archive"
        run "archiveexactback$i" "$out/archiveexact$i" -o -t "$out/archiveexact$i.txt"
    done
    # Each image listed, plain and exact, and its exact listing written
    # into a new image of its kind.
    i=0
    for disk in "${disks[@]}"; do
        i=$((i + 1))
        run "disk$i" "$out/list" -i -a --disk -d "$out/disk$i.txt" "$disk"
        run "diskexact$i" "$out/list" -i --exact --disk -d "$out/diskexact$i.txt" "$disk"
        run "diskback$i" "$out/disk$i" -o "--disk=back.${disk##*.}" "$out/diskexact$i.txt"
    done
}

reference=$1
shift
# The notations beside tok64 are compared when every build has them; a
# build from before them is compared on tok64 alone.
notations=yes
for build in "$reference" "$@"; do
    runner=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$build/CMakeCache.txt" | tr ';' ' ')
    $runner "$build/morvane" --help 2>/dev/null | grep -q -- --notation= || notations=
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert "$reference" "$work/reference" || exit 1
# A comparison of nothing proves nothing.
for listing in programs exact; do
    if [ ${#programs[@]} -gt 0 ] && [ ! -s "$work/reference/$listing.txt" ]; then
        echo "$(basename "$reference") wrote no $listing listing" >&2
        exit 1
    fi
done
if [ ${#archives[@]} -gt 0 ] && [ ! -s "$work/reference/archive1.txt" ]; then
    echo "$(basename "$reference") wrote no archive listing" >&2
    exit 1
fi
if [ ${#disks[@]} -gt 0 ] && [ -z "$(cat "$work"/reference/disk[0-9]*.txt)" ]; then
    echo "$(basename "$reference") wrote no disk image listing" >&2
    exit 1
fi
status=0
for build in "$@"; do
    name=$(basename "$build")
    convert "$build" "$work/$name" || { status=1; continue; }
    if diff -r "$work/reference" "$work/$name" >"$work/$name.diff" 2>&1; then
        echo "$name: the same bytes as $(basename "$reference")"
    else
        echo "$name: differs from $(basename "$reference"):"
        head -n 40 "$work/$name.diff"
        status=1
    fi
done
exit $status
