#!/usr/bin/env bash
# Worksheet benchmark: a sheet of the 1,000 tasks with 1 MB pictures out of a 10^4-task
# collection, as PDF and as ODT, beside the floor (reading those tasks and decoding their
# pictures, nothing else): wall time and peak memory of each, and the ratio to the floor. A
# sheet of 100 of the same tasks shows whether memory grows with the length of the sheet. The
# same sheets of black drawings (a second collection) show the pictures that a PDF stores with one
# bit per pixel. A measurement, not a test.
#
# usage: bench/sheet.sh [BUILD_DIR]
#   BUILD_DIR holds tools/kvexdb, bench/sheet_floor and bench/sheet_bench_data (default:
#   build-release, made with `cmake --preset release && cmake --build --preset release -j2`).
#   The collections (about 1 GB each) are made once into $KORDEMON_BENCH_DIR (/tmp/kordemon-bench).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-$root/build-release}")
for program in tools/kvexdb bench/sheet_floor bench/sheet_bench_data; do
    [[ -x $build/$program ]] || {
        echo "sheet.sh: $build/$program is missing; build $build first" >&2
        exit 1
    }
done
[[ -x /usr/bin/time ]] || { echo "sheet.sh: GNU time is missing (apt-get install time)" >&2; exit 1; }

data=${KORDEMON_BENCH_DIR:-/tmp/kordemon-bench}
mkdir -p "$data"
collection=$data/sheets-10000.db
"$build/bench/sheet_bench_data" "$collection"
black=$data/sheets-10000-black.db
"$build/bench/sheet_bench_data" "$black" --black
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

choice=(--subject алгебра --grade 8 --level 3)
# measure NAME OUTPUT COMMAND...: one row of the table. The ratio to the floor is of CPU time
# (user + system), which a busy machine disturbs less than wall time.
measure() {
    local name=$1 output=$2
    shift 2
    /usr/bin/time -f '%e %U %S %M' -o "$out/time" "$@" >/dev/null
    read -r seconds user system kilobytes <"$out/time"
    local cpu
    cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
    local size=-
    [[ $output == - ]] || size="$(($(stat -c %s "$output") / 1048576)) MB"
    local ratio=-
    [[ -z $floor_cpu || $name != *1,000* ]] ||
        ratio=$(awk -v a="$cpu" -v b="$floor_cpu" 'BEGIN { printf "%.1f", a / b }')
    printf '%-28s %8.2f s %8.2f s %8d MB %8s %8s\n' "$name" "$seconds" "$cpu" $((kilobytes / 1024)) "$size" "$ratio"
    last_cpu=$cpu
}

printf '%-28s %10s %10s %11s %8s %8s\n' "" "wall" "CPU" "peak RSS" "output" "x floor"
floor_cpu=
measure "floor: read + decode 1,000" - "$build/bench/sheet_floor" "$collection" "${choice[@]}"
floor_cpu=$last_cpu
measure "PDF, 1,000 tasks" "$out/sheet.pdf" "$build/tools/kvexdb" sheet "$collection" "${choice[@]}" -o "$out/sheet.pdf"
measure "ODT, 1,000 tasks" "$out/sheet.odt" "$build/tools/kvexdb" sheet "$collection" "${choice[@]}" -o "$out/sheet.odt"
measure "PDF, 100 tasks" "$out/short.pdf" "$build/tools/kvexdb" sheet "$collection" "${choice[@]}" --random 100 --seed 1 -o "$out/short.pdf"
measure "ODT, 100 tasks" "$out/short.odt" "$build/tools/kvexdb" sheet "$collection" "${choice[@]}" --random 100 --seed 1 -o "$out/short.odt"
measure "PDF, 1,000 black tasks" "$out/black.pdf" "$build/tools/kvexdb" sheet "$black" "${choice[@]}" -o "$out/black.pdf"
measure "ODT, 1,000 black tasks" "$out/black.odt" "$build/tools/kvexdb" sheet "$black" "${choice[@]}" -o "$out/black.odt"
echo "pages of the 1,000-task PDF: $(pdfinfo "$out/sheet.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')"
