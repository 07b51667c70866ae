#!/usr/bin/env bash
# Search and choice benchmark: the index on 10^4 and 10^6 generated Russian tasks (build, size,
# warm queries, catch-up after one change, beside reading every wording), then whole kvexdb
# processes: a cold `list --search` beside `list --text` and beside sqlite3 selecting the same by
# LIKE, and `list --level 3` and `sheet --random 20` beside sqlite3 making the same selection.
# A measurement, not a test.
#
# usage: bench/search.sh [BUILD_DIR]   (default build-release: cmake --preset release, then
#   cmake --build --preset release -j2). The collections go to $KORDEMON_BENCH_DIR
#   (/tmp/kordemon-bench).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-$root/build-release}")
data=${KORDEMON_BENCH_DIR:-/tmp/kordemon-bench}
mkdir -p "$data"
for count in 10000 1000000; do
    collection=$data/search-$count.db
    XDG_CACHE_HOME=$data/cache "$build/bench/search_bench" "$collection" "$count"
    export XDG_CACHE_HOME=$data/cache
    "$build/tools/kvexdb" list "$collection" --search окружность >/dev/null # the index, warm
    for run in 1 2 3; do
        sync
        printf '%s tasks, run %s\n' "$count" "$run"
        /usr/bin/time -f '  list --search окружность: %e s, %M KB' \
            "$build/tools/kvexdb" list "$collection" --search окружность >/dev/null
        /usr/bin/time -f '  list --text окружност:    %e s, %M KB' \
            "$build/tools/kvexdb" list "$collection" --text окружност >/dev/null
        /usr/bin/time -f "  sqlite3 LIKE '%%окружност%%':  %e s, %M KB" \
            sqlite3 "$collection" "SELECT ID FROM Kvex WHERE Kvex LIKE '%окружност%'" >/dev/null
        /usr/bin/time -f '  list --level 3:           %e s, CPU %U + %S s, %M KB' \
            "$build/tools/kvexdb" list "$collection" --level 3 >/dev/null
        /usr/bin/time -f '  sqlite3 the same:         %e s, CPU %U + %S s, %M KB' \
            sqlite3 "$collection" "SELECT ID, Level, Pr, substr(Kvex, 1, 60) FROM Kvex WHERE Level = 3" >/dev/null
        /usr/bin/time -o "$data/time" -f '  sheet --random 20:        %e s, CPU %U + %S s, %M KB' \
            "$build/tools/kvexdb" sheet "$collection" --random 20 --seed "$run" -o "$data/random.pdf" >/dev/null 2>&1
        cat "$data/time"
        /usr/bin/time -f '  sqlite3 20 at random:     %e s, CPU %U + %S s, %M KB' \
            sqlite3 "$collection" "SELECT ID, Kvex, Dec FROM Kvex ORDER BY random() LIMIT 20" >/dev/null
    done
done
