#!/usr/bin/env bash
# Start-up to the first painted window, side by side on three collections: an empty Kvex.db, one
# of 10^6 short tasks, and one whose first task holds a 6 MB picture. The runs of the three
# alternate, so that the machine's mood touches them alike; prints each median and the ratios to
# the empty collection. A measurement, not a test.
#
# usage: bench/startup.sh [BUILD_DIR [RUNS]]
#   BUILD_DIR holds bench/startup_probe and tools/kvexdb (default: build-release, made with
#   `cmake --preset release && cmake --build --preset release -j2`); RUNS per collection (21).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-$root/build-release}")
runs=${2:-21}
probe=$build/bench/startup_probe
kvexdb=$build/tools/kvexdb
for program in "$probe" "$kvexdb"; do
    [[ -x $program ]] || {
        echo "startup.sh: $program is missing; build $build first" >&2
        exit 1
    }
done
command -v sqlite3 >/dev/null || {
    echo "startup.sh: the sqlite3 shell is missing (apt-get install sqlite3)" >&2
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

readonly -a collections=(empty big picture)
readonly -A label=([empty]="empty" [big]="10^6 tasks" [picture]="6 MB picture")
readonly -A target=([big]=1.3 [picture]=2.2)

# le32 N: N as four little-endian bytes, in printf's escape form.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) \
    $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }

# write_bmp FILE: a 1448 x 1448 24-bit BMP, 6 290 166 bytes.
write_bmp() {
    local side=1448
    local pixels=$((side * side * 3)) # rows of 4344 bytes need no padding
    {
        # shellcheck disable=SC2059 # the format is built from escapes on purpose
        printf "BM$(le32 $((54 + pixels)))$(le32 0)$(le32 54)$(le32 40)$(le32 $side)$(le32 $side)"
        printf '\x01\x00\x18\x00'
        # shellcheck disable=SC2059
        printf "$(le32 0)$(le32 "$pixels")$(le32 3780)$(le32 3780)$(le32 0)$(le32 0)"
        head -c "$pixels" /dev/zero | tr '\0' '\200'
    } >"$1"
}

echo "making the collections in $work" >&2
for name in "${collections[@]}"; do
    mkdir "$work/$name"
    "$kvexdb" init "$work/$name/Kvex.db"
done
sqlite3 "$work/big/Kvex.db" <<'SQL'
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
INSERT INTO Kvex (Kvex, Level, Pr) SELECT 'Задача ' || i, i % 5 + 1, i % 8 + 1 FROM n;
COMMIT;
SQL
write_bmp "$work/picture.bmp"
sqlite3 "$work/picture/Kvex.db" <<SQL
BEGIN;
INSERT INTO Kvex (Kvex, Level, Pr, Dec) VALUES ('Задача с рисунком', 2, 1, readfile('$work/picture.bmp'));
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9)
INSERT INTO Kvex (Kvex, Level, Pr) SELECT 'Задача ' || i, i % 5 + 1, i % 8 + 1 FROM n;
COMMIT;
SQL

export QT_QPA_PLATFORM=offscreen

# start_once NAME: one start-up on that collection, in microseconds.
start_once() {
    local before after
    before=${EPOCHREALTIME/./}
    # A message box would wait for a click that never comes.
    if ! (cd "$work/$1" && exec timeout 60 "$probe") 2>"$work/probe.log"; then
        echo "startup.sh: the probe failed on the $1 collection:" >&2
        cat "$work/probe.log" >&2
        exit 1
    fi
    after=${EPOCHREALTIME/./}
    echo $((after - before))
}

for name in "${collections[@]}"; do
    start_once "$name" >/dev/null # warm the page cache
done
echo "timing $runs start-ups of each, alternating" >&2
for ((run = 0; run < runs; run++)); do
    for name in "${collections[@]}"; do
        start_once "$name" >>"$work/$name.times"
    done
done

median() { sort -n "$1" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

empty=$(median "$work/empty.times")
printf '%-14s %12s %10s %8s\n' collection "median (ms)" "x empty" target
for name in "${collections[@]}"; do
    time_us=$(median "$work/$name.times")
    awk -v name="${label[$name]}" -v t="$time_us" -v e="$empty" -v goal="${target[$name]:-}" \
        'BEGIN { printf "%-14s %12.1f %10.2f %8s\n", name, t / 1000, t / e, goal == "" ? "" : goal "x" }'
done
