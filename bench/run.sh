#!/usr/bin/env bash
# Benchmark: tunedrg's wall time as a ratio against a baseline measured in the same
# run (the median of several runs, timed with hyperfine), and the peak resident
# memory of tunedrg. Three tables:
#
# cases:
#   clean    1 GiB of random bytes           / cat FILE > /dev/null (warm cache)
#   all      the clean file with /ALL (every  / tunedrg on the clean file (the
#            format the program knows)           default table)
#   strict   the clean file with /ALL /STRICT / tunedrg on the clean file (the
#            (every format, with the players'    default table)
#            checks of the table's)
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
#   small    10,000 files of 4 KiB of random  / cat of the same files > /dev/null
#            bytes, scanned as one mask
#
# hostile: each construction of bench/hostile_inputs.cpp at 8 and 64 MiB, every
#   answer "n" (stdin /dev/null), output to /dev/null: the time at each size, the
#   growth (time at 64 / time at 8; linear is 8), the ratio against a scan of random
#   bytes of the same size, the time per candidate (a position where a pattern of the
#   default table occurs, counted by make_inputs) and the peak RSS. A construction
#   may name the format switches its scan uses (the formats behind the switches:
#   /ALL); its baseline is then a scan of random bytes of the same size with the same
#   switches, and its candidates the positions where a pattern of that switch set
#   occurs (byte classes included). A run is cut off
#   at HOSTILE_CAP seconds (120) and shown as "> 120"; a construction cut off at
#   8 MiB is not run at 64. A run that takes HOSTILE_REPEAT_BELOW seconds (10) or
#   more is timed once; faster ones take the median of the runs.
#
# unpack: /UNPACK against what it must be held to, each row with its own baseline:
#   clean    1 GiB of random bytes with /UNPACK   / the same scan without it (≤ 1.10)
#   archives /UNPACK /N over the zip archives of   / unzip -p of the same archives
#            Debian game packages (fetched by         > /dev/null (≤ 1.5)
#            tests/real_archives/fetch.sh: a .love,
#            a .pk3 and a .jar)
#   gzip-zeros, zip-nested, zip-overlap at 64 MiB   / zlib alone decoding the same
#            (the hostile constructions)              bytes under the same limits
#                                                     (bench/decode_alone.cpp) (≤ 5)
#   and the peak RSS of each (< 16 MiB with /UNPACK, the decoders' own dictionaries
#   aside).
#
# filter: the candidate filter's throughput with 16 to 96 patterns against
#   vectorscan (when libvectorscan-dev is installed), on 1 GiB in memory.
#
# Usage: bench/run.sh [runs] [table ...]    runs: default 5; tables: cases hostile
#        unpack filter (default all four). Needs hyperfine, jq and GNU time; the inputs
#        need about 1.6 GB in /tmp. HOSTILE_ONLY="name ..." limits the hostile table.
set -euo pipefail

runs=${1:-5}
shift || true
tables=("$@")
[ ${#tables[@]} -gt 0 ] || tables=(cases hostile unpack filter)
cap=${HOSTILE_CAP:-120}
repeat_below=${HOSTILE_REPEAT_BELOW:-10}

for tool in hyperfine jq /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench/run.sh needs $tool (apt-get install hyperfine jq time)" >&2; exit 2; }
done

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-bench"
work=$(mktemp -d /tmp/tunedrg-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S "$repo/bench" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 >/dev/null
tunedrg="$build/tunedrg/tunedrg"
make_inputs="$build/make_inputs"

wants() { local t; for t in "${tables[@]}"; do [ "$t" = "$1" ] && return 0; done; return 1; }

# hyperfine over the commands given (shell strings), runs each; prints the median of
# each command in seconds, one a line. HYPERFINE_PREPARE, when set, is run before
# every timed run of every command.
median_of() {
    local json="$work/hyperfine.json" prepare=()
    [ -n "${HYPERFINE_PREPARE:-}" ] && prepare=(--prepare "$HYPERFINE_PREPARE")
    hyperfine --style none --runs "$runs" --warmup "${HYPERFINE_WARMUP:-1}" "${prepare[@]}" \
        --export-json "$json" "$@" >/dev/null
    jq -r '.results[].median' "$json"
}
# The relative spread of the last median_of, per command: (max - min) / median.
spread_of() { jq -r '.results[] | ((.max - .min) / .median * 100 | floor | tostring) + "%"' "$work/hyperfine.json"; }

# Peak resident memory of a command in KiB (GNU time).
peak_kib() {
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
    tail -n 1 "$work/rss"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "tunedrg benchmark: $(nproc) cores ($(lscpu | sed -n 's/^Model name: *//p' | head -n 1)), median of $runs runs"

if wants cases; then
    echo "generating the inputs of the cases in $work ..." >&2
    "$make_inputs" random $((1 << 30)) "$work/clean.bin"
    "$make_inputs" random $((64 << 20)) "$work/random64.bin"
    "$make_inputs" dense $((64 << 20)) "$work/dense.bin"
    "$make_inputs" extract $((256 << 20)) 2000 "$work/extract.bin"
    head -c $((2 << 20)) < <(yes SCRM | tr -d '\n') > "$work/scrm.bin"
    head -c $((2 << 20)) "$work/random64.bin" > "$work/random2.bin"
    # The inputs just written are still being written back to the disk: timing before
    # that ends times the write-back too, on whichever command comes first.
    sync

    declare -A tool base spread
    pair() {  # name, tool command, baseline command
        local medians spreads
        mapfile -t medians < <(median_of "$2" "$3")
        mapfile -t spreads < <(spread_of)
        tool[$1]=${medians[0]}
        base[$1]=${medians[1]}
        spread[$1]="${spreads[0]} / ${spreads[1]}"
    }
    pair clean "'$tunedrg' '$work/clean.bin' </dev/null" "cat '$work/clean.bin' >/dev/null"
    pair all "'$tunedrg' '$work/clean.bin' /ALL </dev/null" "'$tunedrg' '$work/clean.bin' </dev/null"
    pair strict "'$tunedrg' '$work/clean.bin' /ALL /STRICT </dev/null" "'$tunedrg' '$work/clean.bin' </dev/null"
    pair dense "'$tunedrg' '$work/dense.bin' </dev/null" "'$tunedrg' '$work/random64.bin' </dev/null"
    pair scrm "'$tunedrg' '$work/scrm.bin' </dev/null" "'$tunedrg' '$work/random2.bin' </dev/null"
    # 10,000 files of 4 KiB of random bytes, scanned as one mask, against cat of them.
    mkdir "$work/small"
    head -c $((10000 * 4096)) "$work/random64.bin" |
        (cd "$work/small" && split -b 4096 -a 5 -d --additional-suffix=.bin - f)
    pair small "cd '$work/small' && '$tunedrg' '*.bin' </dev/null" "cd '$work/small' && cat ./*.bin >/dev/null"
    rss_small=$(cd "$work/small" && peak_kib "$tunedrg" '*.bin' </dev/null)

    # The copies tunedrg writes, answering "a" to everything in a fresh directory; the
    # baseline reads the file and copies what tunedrg wrote.
    extract_dir="$work/extract" copies="$work/copies" copied="$work/copied"
    mkdir "$extract_dir"
    (cd "$extract_dir" && { yes a || true; } | "$tunedrg" ../extract.bin >/dev/null)
    mv "$extract_dir" "$copies"
    written=$(ls "$copies" | wc -l)
    HYPERFINE_PREPARE="rm -rf '$extract_dir' '$copied' && mkdir '$extract_dir' '$copied'" pair extract \
        "cd '$extract_dir' && { yes a || true; } | '$tunedrg' ../extract.bin" \
        "cat '$work/extract.bin' >/dev/null && cp -r '$copies' '$copied/'"

    rss_clean=$(peak_kib "$tunedrg" "$work/clean.bin" </dev/null)
    rss_all=$(peak_kib "$tunedrg" "$work/clean.bin" /ALL </dev/null)
    rss_strict=$(peak_kib "$tunedrg" "$work/clean.bin" /ALL /STRICT </dev/null)
    rss_dense=$(peak_kib "$tunedrg" "$work/dense.bin" </dev/null)
    rss_scrm=$(peak_kib "$tunedrg" "$work/scrm.bin" </dev/null)
    rm -rf "$extract_dir" && mkdir "$extract_dir"
    rss_extract=$(cd "$extract_dir" && { yes a || true; } | peak_kib "$tunedrg" ../extract.bin)
    rm -rf "$extract_dir" "$copied" "$copies" "$work/small" "$work"/*.bin

    echo
    echo "cases ($written files written in the extract case; spread: (max - min) / median, tunedrg / baseline)"
    echo
    echo "| case | tunedrg s | baseline s | ratio | target | spread | peak RSS KiB |"
    echo "|---|---|---|---|---|---|---|"
    row() {
        printf '| %s | %.4f | %.4f | %s | %s | %s | %s |\n' "$1" "${tool[$1]}" "${base[$1]}" \
            "$(ratio "${tool[$1]}" "${base[$1]}")" "$2" "${spread[$1]}" "$3"
    }
    row clean "≤ 1.25" "$rss_clean"
    row all "≤ 1.10" "$rss_all"
    row strict "≤ 1.10" "$rss_strict"
    row dense "≤ 5" "$rss_dense"
    row extract "≤ 2.5" "$rss_extract"
    row scrm "—" "$rss_scrm"
    row small "≤ 1.0" "$rss_small"
fi

if wants hostile; then
    # The random baselines, one pair of sizes for each set of switches the rows use
    # (the set "-" is none: the default table), measured when a row first needs it.
    declare -A random_s
    random_baseline() {  # switches ("-" for none)
        local key=$1 args=""
        [ -n "${random_s[$key,8]:-}" ] && return 0
        [ "$key" = "-" ] || args=" $key"
        echo "  the random baseline${args:- without switches} ..." >&2
        for mib in 8 64; do
            [ -f "$work/random$mib.bin" ] || "$make_inputs" random $((mib << 20)) "$work/random$mib.bin"
        done
        mapfile -t medians < <(median_of "'$tunedrg' '$work/random8.bin'$args </dev/null" \
                                          "'$tunedrg' '$work/random64.bin'$args </dev/null")
        random_s[$key,8]=${medians[0]}
        random_s[$key,64]=${medians[1]}
    }
    echo "generating the random baselines of the hostile table ..." >&2
    random_baseline -

    # Times one construction at one size with its switches ("" for none): sets seconds
    # ("" when cut off), runs_used, rss and candidates (positions where a pattern of
    # the same switch set occurs).
    time_hostile() {
        local name=$1 mib=$2 switches=$3 file="$work/$1.bin" rc=0 args=()
        [ -n "$switches" ] && read -r -a args <<<"$switches"
        "$make_inputs" hostile "$name" $((mib << 20)) "$file"
        candidates=$("$make_inputs" candidates "$file" "${args[@]}")
        /usr/bin/time -f '%e %M' -o "$work/probe" timeout "$cap" "$tunedrg" "$file" "${args[@]}" </dev/null >/dev/null || rc=$?
        read -r probe_s rss < <(tail -n 1 "$work/probe")
        if [ "$rc" -eq 124 ]; then
            seconds="" runs_used=1
        elif awk -v s="$probe_s" -v b="$repeat_below" 'BEGIN { exit !(s >= b) }'; then
            seconds=$probe_s runs_used=1
        else
            seconds=$(HYPERFINE_WARMUP=0 median_of "'$tunedrg' '$file'${switches:+ $switches} </dev/null")
            runs_used=$runs
        fi
        rm -f "$file"
    }

    rows="$work/hostile-rows"
    : >"$rows"
    while IFS=$'\t' read -r name switch_set description; do
        if [ -n "${HOSTILE_ONLY:-}" ] && [[ " $HOSTILE_ONLY " != *" $name "* ]]; then continue; fi
        random_baseline "$switch_set"
        switches=$switch_set label="$name"
        [ "$switch_set" = "-" ] && switches=""
        [ -n "$switches" ] && label="$name ($switches)"
        echo "  $label ..." >&2
        time_hostile "$name" 8 "$switches"
        s8=$seconds c8=$candidates r8=$rss runs8=$runs_used
        if [ -n "$s8" ]; then
            time_hostile "$name" 64 "$switches"
            s64=$seconds c64=$candidates r64=$rss runs64=$runs_used
        else
            s64="" c64="" r64="" runs64=0
        fi
        awk -v name="$label" -v d="$description" -v s8="$s8" -v s64="$s64" -v c8="$c8" -v c64="$c64" \
            -v b8="${random_s[$switch_set,8]}" -v b64="${random_s[$switch_set,64]}" -v r8="$r8" -v r64="$r64" -v cap="$cap" \
            -v runs="$runs8 / $runs64" 'BEGIN {
            ok = 1
            t8 = (s8 == "") ? "> " cap : sprintf("%.3f", s8)
            t64 = (s64 == "") ? "> " cap : sprintf("%.3f", s64)
            if (s8 == "") { growth = "—"; ok = 0 }
            else if (s64 == "") { growth = sprintf("> %.1f", cap / s8); ok = 0 }
            else { g = s64 / s8; growth = sprintf("%.1f", g); if (g > 11) ok = 0 }
            # ratio and time per candidate at one size; a cut-off run gives a lower bound
            split("8 64", sizes, " ")
            for (i = 1; i <= 2; ++i) {
                mib = sizes[i]; s = (mib == 8) ? s8 : s64; b = (mib == 8) ? b8 : b64; c = (mib == 8) ? c8 : c64
                if (mib == 64 && s8 == "") { rt[mib] = "—"; us[mib] = "—"; continue }
                cut = (s == ""); if (cut) s = cap
                rt[mib] = (cut ? "> " : "") sprintf("%.0f", s / b)
                us[mib] = (c > 0) ? (cut ? "> " : "") sprintf("%.2f", s * 1e6 / c) : "—"
                if (cut || (s / b > 5 && (c == 0 || s * 1e6 / c > 3))) ok = 0
            }
            rss = (r64 != "" && r64 + 0 > r8 + 0) ? r64 : r8
            # /UNPACK holds a window, a search and a buffer for each depth of streams
            if (rss + 0 >= (index(name, "/UNPACK") ? 16384 : 8192)) ok = 0
            printf "| %s: %s | %s / %s | %s | %s | %s | %s / %s | %s / %s | %s | %s | %s |\n", name, d, c8, \
                (c64 == "" ? "—" : c64), t8, t64, growth, rt[8], rt[64], us[8], us[64], rss, runs, ok ? "yes" : "no"
        }' >>"$rows"
    done < <("$make_inputs" hostile-list)
    rm -f "$work"/random*.bin

    echo
    printf 'hostile (random bytes: %.4f s at 8 MiB, %.4f s at 64 MiB' "${random_s[-,8]}" "${random_s[-,64]}"
    for key in "${!random_s[@]}"; do
        set_name=${key%,*}
        [ "$set_name" = "-" ] || [ "${key##*,}" != 8 ] && continue
        printf '; with %s: %.4f s / %.4f s' "$set_name" "${random_s[$set_name,8]}" "${random_s[$set_name,64]}"
    done
    echo "; a row with switches is held to the"
    echo "baseline and the patterns of its own switches; bounds: growth ≤ 11; ratio ≤ 5 or ≤ 3 µs per candidate at each"
    echo "size; RSS < 8 MiB, < 16 MiB with /UNPACK; runs: of each size, 1 when timed once)"
    echo
    echo "| construction | candidates 8 / 64 MiB | 8 MiB s | 64 MiB s | growth | ratio 8 / 64 | µs per candidate 8 / 64 | peak RSS KiB | runs | within bounds |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    cat "$rows"
fi

if wants unpack; then
    decode_alone="$build/decode_alone"
    echo "generating the inputs of the /UNPACK table in $work ..." >&2
    [ -f "$work/clean.bin" ] || "$make_inputs" random $((1 << 30)) "$work/clean.bin"
    for name in gzip-zeros zip-nested zip-overlap; do
        "$make_inputs" hostile "$name" $((64 << 20)) "$work/$name.bin"
    done
    archives="$work/archives"
    mkdir -p "$archives"
    if bash "$repo/tests/real_archives/fetch.sh" "$archives"; then
        have_archives=1
    else
        have_archives=0
        echo "could not fetch the game archives (tests/real_archives/fetch.sh): their row is left out" >&2
    fi
    sync
    declare -A unpack_s unpack_base unpack_rss
    unpack_pair() {  # name, tool command, baseline command, tool arguments for the RSS
        local medians row=$1
        mapfile -t medians < <(median_of "$2" "$3")
        unpack_s[$row]=${medians[0]}
        unpack_base[$row]=${medians[1]}
        shift 3
        unpack_rss[$row]=$(peak_kib "$@" </dev/null 2>/dev/null)
    }
    unpack_pair clean "'$tunedrg' '$work/clean.bin' /UNPACK </dev/null" \
        "'$tunedrg' '$work/clean.bin' </dev/null" "$tunedrg" "$work/clean.bin" /UNPACK
    if [ "$have_archives" = 1 ]; then
        unpack_pair archives "'$tunedrg' '$archives/*.*' /UNPACK /N </dev/null" \
            "for a in '$archives'/*.*; do unzip -p \"\$a\" >/dev/null; done" \
            "$tunedrg" "$archives/*.*" /UNPACK /N
    fi
    unpack_pair gzip-zeros "'$tunedrg' '$work/gzip-zeros.bin' /UNPACK </dev/null 2>/dev/null" \
        "'$decode_alone' gzip '$work/gzip-zeros.bin' >/dev/null" "$tunedrg" "$work/gzip-zeros.bin" /UNPACK
    for chain in zip-nested zip-overlap; do
        unpack_pair "$chain" "'$tunedrg' '$work/$chain.bin' /UNPACK </dev/null 2>/dev/null" \
            "'$decode_alone' zip-chain '$work/$chain.bin' >/dev/null" "$tunedrg" "$work/$chain.bin" /UNPACK
    done
    rm -rf "$archives" "$work"/*.bin

    echo
    echo "unpack (each row against its own baseline, above; RSS of tunedrg with /UNPACK)"
    echo
    echo "| case | tunedrg s | baseline s | ratio | target | peak RSS KiB |"
    echo "|---|---|---|---|---|---|"
    unpack_row() {
        [ -n "${unpack_s[$1]:-}" ] || return 0
        printf '| %s | %.4f | %.4f | %s | %s | %s |\n' "$1" "${unpack_s[$1]}" "${unpack_base[$1]}" \
            "$(ratio "${unpack_s[$1]}" "${unpack_base[$1]}")" "$2" "${unpack_rss[$1]}"
    }
    unpack_row clean "≤ 1.10"
    unpack_row archives "≤ 1.5"
    unpack_row gzip-zeros "≤ 5"
    unpack_row zip-nested "≤ 5"
    unpack_row zip-overlap "≤ 5"
fi

if wants filter; then
    echo
    filter="$build/filter_scaling_vectorscan"
    [ -x "$filter" ] || filter="$build/filter_scaling"
    "$filter" --runs "$runs"
fi
