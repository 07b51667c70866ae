#!/usr/bin/env bash
# The second window's benchmark on 10^4 and 10^6 generated Russian tasks (the collections of
# bench/search.sh, made when missing), three runs each, offscreen. A measurement, not a test.
#
# usage: bench/picker.sh [BUILD_DIR]   (default build-release: cmake --preset release, then
#   cmake --build --preset release -j2). The collections go to $KORDEMON_BENCH_DIR
#   (/tmp/kordemon-bench).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-$root/build-release}")
data=${KORDEMON_BENCH_DIR:-/tmp/kordemon-bench}
mkdir -p "$data"
export XDG_CACHE_HOME=$data/cache XDG_CONFIG_HOME=$data/config
for count in 10000 1000000; do
    collection=$data/search-$count.db
    [[ -f $collection ]] || "$build/bench/search_bench" "$collection" "$count" >/dev/null
    "$build/tools/kvexdb" list "$collection" --search окружность >/dev/null # the index, warm
    for run in 1 2 3; do
        printf '%s tasks, run %s\n' "$count" "$run"
        "$build/bench/picker_bench" "$collection"
    done
done
