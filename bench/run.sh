#!/usr/bin/env bash
# Benchmark: tunedrg's wall time as a ratio against a baseline measured in the same
# run, the median of several runs each, and the peak resident memory of tunedrg.
#
#   clean    1 GiB of random bytes           / cat FILE > /dev/null (warm cache)
#   dense    64 MiB of random bytes with a    / tunedrg on 64 MiB of random bytes
#            find every 512 bytes that its
#            recognizer rejects (a CHN after
#            no digit, an MTM with a 4 GiB
#            sample, a RIFF running past the
#            end)
#   extract  256 MiB of random bytes with    / cat FILE > /dev/null + cp -r of the
#            2,000 MOD, MTM, wave, MIDI and     written copies into an empty directory
#            voice files, every answer "a"
#   scrm     2 MiB of nothing but "SCRM": a  / tunedrg on 2 MiB of random bytes
#            find every 4 bytes, each asking
#            thousands of instrument records
#
# Usage: bench/run.sh [runs]    (default 5; the inputs need about 1.6 GB in /tmp)
set -euo pipefail

runs=${1:-5}
repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-bench"
work=$(mktemp -d /tmp/tunedrg-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S "$repo/bench" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j >/dev/null
tunedrg="$build/tunedrg/tunedrg"
make_inputs="$build/make_inputs"

echo "generating inputs in $work ..." >&2
"$make_inputs" random $((1 << 30)) "$work/clean.bin"
"$make_inputs" random $((64 << 20)) "$work/random64.bin"
"$make_inputs" dense $((64 << 20)) "$work/dense.bin"
"$make_inputs" extract $((256 << 20)) 2000 "$work/extract.bin"
head -c $((2 << 20)) < <(yes SCRM | tr -d '\n') > "$work/scrm.bin"
head -c $((2 << 20)) "$work/random64.bin" > "$work/random2.bin"

# Wall time of one run of "$@" in seconds; stdout of the command goes to /dev/null.
seconds() {
    local start end
    start=$EPOCHREALTIME
    "$@" >/dev/null
    end=$EPOCHREALTIME
    echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak resident memory of tunedrg in KiB (GNU time).
peak_kib() {
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
    cat "$work/rss"
}

scan() { "$tunedrg" "$1" </dev/null; }
cat_file() { cat "$1" >/dev/null; }

extract_dir="$work/extract"
# tunedrg asked "a" for everything, in a fresh directory each time.
extract_run() {
    rm -rf "$extract_dir" && mkdir "$extract_dir"
    (cd "$extract_dir" && { yes a || true; } | "$tunedrg" ../extract.bin)
}
# The baseline: read the file, copy what tunedrg wrote.
copies="$work/copies"
copy_run() {
    rm -rf "$work/copied"
    mkdir "$work/copied"
    cat "$work/extract.bin" >/dev/null
    cp -r "$copies" "$work/copied/"
}

declare -A tool base
measure() {  # name, tool command..., --, baseline command...
    local name=$1
    shift
    local tool_cmd=() base_cmd=()
    while [ "$1" != "--" ]; do tool_cmd+=("$1"); shift; done
    shift
    base_cmd=("$@")
    local t=() b=()
    "${tool_cmd[@]}" >/dev/null  # warms the cache
    "${base_cmd[@]}" >/dev/null
    for _ in $(seq "$runs"); do
        t+=("$(seconds "${tool_cmd[@]}")")
        b+=("$(seconds "${base_cmd[@]}")")
    done
    tool[$name]=$(printf '%s\n' "${t[@]}" | median)
    base[$name]=$(printf '%s\n' "${b[@]}" | median)
}

measure clean scan "$work/clean.bin" -- cat_file "$work/clean.bin"
measure dense scan "$work/dense.bin" -- scan "$work/random64.bin"
measure scrm scan "$work/scrm.bin" -- scan "$work/random2.bin"
extract_run >/dev/null
rm -rf "$copies" && mv "$extract_dir" "$copies"
written=$(ls "$copies" | wc -l)
measure extract extract_run -- copy_run

rss_clean=$(peak_kib "$tunedrg" "$work/clean.bin")
rss_dense=$(peak_kib "$tunedrg" "$work/dense.bin")
rss_scrm=$(peak_kib "$tunedrg" "$work/scrm.bin")
rm -rf "$extract_dir" && mkdir "$extract_dir"
rss_extract=$(cd "$extract_dir" && { yes a || true; } | peak_kib "$tunedrg" ../extract.bin)

echo
echo "tunedrg benchmark: $(nproc) cores, median of $runs runs, $written files written in the extract case"
printf '%-8s %12s %12s %8s %8s %12s\n' case tunedrg_s baseline_s ratio target peak_rss_KiB
row() {
    printf '%-8s %12.4f %12.4f %8.2f %8s %12s\n' "$1" "${tool[$1]}" "${base[$1]}" \
        "$(echo "${tool[$1]} ${base[$1]}" | awk '{ print $1 / $2 }')" "$2" "$3"
}
row clean "<= 2.0" "$rss_clean"
row dense "<= 5" "$rss_dense"
row scrm "-" "$rss_scrm"
row extract "<= 2.5" "$rss_extract"

# ---- many small files ---------------------------------------------------------
#   small    10,000 files of 4 KiB of random  / cat of the same files > /dev/null
#            bytes, scanned as one mask          (warm cache)
mkdir "$work/small"
head -c $((10000 * 4096)) "$work/random64.bin" |
    (cd "$work/small" && split -b 4096 -a 5 -d --additional-suffix=.bin - f)
scan_small() { (cd "$work/small" && "$tunedrg" '*.bin' </dev/null); }
cat_small() { (cd "$work/small" && cat ./*.bin >/dev/null); }
measure small scan_small -- cat_small
rss_small=$(cd "$work/small" && peak_kib "$tunedrg" '*.bin' </dev/null)
row small "<= 1.0" "$rss_small"
