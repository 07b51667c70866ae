#!/usr/bin/env bash
# The window's start-up to its first paint beside a bare Qt main window of the same size, in the
# same run: offscreen and under an Xvfb of its own, the two started in turn so that the machine's
# mood touches them alike. Each start is timed as a whole process (the shell's `time`: wall
# clock, and the CPU time of user and system together). Prints per platform each program's
# medians and the median of the ratios pair by pair. A measurement, not a test.
#
# The window starts on the sample collection (its first task's text is laid out and painted) in
# a Russian desktop, so that Qt's Russian translations are loaded as the teacher's start loads
# them.
#
# usage: bench/first_paint.sh [BUILD_DIR [RUNS]]
#   BUILD_DIR holds bench/startup_probe, bench/bare_window and tools/kvexdb (default:
#   build-release, made with `cmake --preset release && cmake --build --preset release -j2`);
#   RUNS per program and platform (21).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-$root/build-release}")
runs=${2:-21}
probe=$build/bench/startup_probe
bare=$build/bench/bare_window
kvexdb=$build/tools/kvexdb
for program in "$probe" "$bare" "$kvexdb"; do
    [[ -x $program ]] || {
        echo "first_paint.sh: $program is missing; build $build first" >&2
        exit 1
    }
done
command -v Xvfb >/dev/null || {
    echo "first_paint.sh: Xvfb is missing (apt-get install xvfb)" >&2
    exit 1
}
# shellcheck source=../scripts/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/xvfb.sh"

work=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$work"' EXIT
mkdir "$work/collection"
"$kvexdb" init --sample "$work/collection/Kvex.db" >/dev/null

unset LC_ALL LANGUAGE
export LANG=ru_RU.UTF-8
readonly target=1.25

# start_once PROGRAM: one start-up in the collection's folder, as "wall_ms cpu_ms". No `timeout`
# around it, as its own CPU time would be counted with the program's: the collection is one that
# opens without a message box, so nothing waits for a click.
start_once() {
    local TIMEFORMAT='%3R %3U %3S' timing
    if ! timing=$(
        cd "$work/collection"
        { time "$1" >/dev/null 2>"$work/program.log"; } 2>&1
    ); then
        echo "first_paint.sh: $1 failed:" >&2
        cat "$work/program.log" >&2
        exit 1
    fi
    awk '{ printf "%.3f %.3f\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$timing"
}

median() { sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

# measure PLATFORM: the two programs in turn, RUNS times each, and their figures.
measure() {
    export QT_QPA_PLATFORM=$1
    start_once "$probe" >/dev/null # warm the page cache
    start_once "$bare" >/dev/null
    : >"$work/pairs"
    for ((run = 0; run < runs; run++)); do
        echo "$(start_once "$probe") $(start_once "$bare")" >>"$work/pairs"
    done
    local column figure window floor
    for column in 'wall 1 3' 'cpu 2 4'; do
        read -r figure window floor <<<"$column"
        awk -v w="$window" -v f="$floor" '{ print $w }' "$work/pairs" | median >"$work/window"
        awk -v w="$window" -v f="$floor" '{ print $f }' "$work/pairs" | median >"$work/floor"
        awk -v w="$window" -v f="$floor" '{ print $w / $f }' "$work/pairs" | median >"$work/ratio"
        printf '%-10s %-5s %14.1f %12.1f %14.2f %8s\n' "$1" "$figure" "$(<"$work/window")" \
            "$(<"$work/floor")" "$(<"$work/ratio")" "${target}x"
    done
}

printf '%-10s %-5s %14s %12s %14s %8s\n' platform time "window (ms)" "bare (ms)" "window/bare" target
measure offscreen
start_xvfb "$work"
measure xcb
