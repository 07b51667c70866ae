#!/usr/bin/env bash
# The window's start-up to its first paint beside a bare Qt main window of the same size, in the
# same run: offscreen and under an Xvfb of its own, the programs started in turn so that the
# machine's mood touches them alike. Each start is timed as a whole process (the shell's `time`:
# wall clock, and the CPU time of user and system together). Prints per platform each program's
# medians and the medians of the ratios run by run: the window to the bare window (the target),
# and beside it the bare window that shows one line of text to the bare one, the share of the
# fonts that any window with a text pays. A measurement, not a test.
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
# shellcheck source=../scripts/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/xvfb.sh"
# shellcheck source=../scripts/prelude.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/prelude.sh"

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
require_tools first_paint.sh Xvfb awk
make_work_folder
clean_up_at_exit

mkdir "$work/collection"
"$kvexdb" init --sample "$work/collection/Kvex.db" >/dev/null

unset LC_ALL LANGUAGE
export LANG=ru_RU.UTF-8
readonly target=1.25

# start_once PROGRAM [ARGUMENT...]: one start-up in the collection's folder, as "wall_ms cpu_ms".
# No `timeout` around it, as its own CPU time would be counted with the program's: the
# collection opens without a message box, so nothing waits for a click.
start_once() {
    local TIMEFORMAT='%3R %3U %3S' timing
    if ! timing=$(
        cd "$work/collection"
        { time "$@" >/dev/null 2>"$work/program.log"; } 2>&1
    ); then
        echo "first_paint.sh: $* failed:" >&2
        cat "$work/program.log" >&2
        exit 1
    fi
    awk '{ printf "%.3f %.3f\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$timing"
}

# one_round: the window, the bare window and the bare window with a text, one start each. Each
# is assigned on its own, so that a failed start ends the script.
one_round() {
    local window floor text
    window=$(start_once "$probe")
    floor=$(start_once "$bare")
    text=$(start_once "$bare" --caption)
    echo "$window $floor $text"
}

median() { sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

# column N: the Nth figure of every round.
column() { awk -v n="$1" '{ print $n }' "$work/rounds"; }

# ratios N M: the Nth figure of every round over its Mth.
ratios() { awk -v n="$1" -v m="$2" '{ print $n / $m }' "$work/rounds"; }

# report PLATFORM FIGURE WINDOW BARE TEXT: one line of medians, from the rounds' columns.
report() {
    printf '%-10s %-5s %9.1f %9.1f %9.1f %12.2f %10.2f %7s\n' "$1" "$2" \
        "$(column "$3" | median)" "$(column "$4" | median)" "$(column "$5" | median)" \
        "$(ratios "$3" "$4" | median)" "$(ratios "$5" "$4" | median)" "${target}x"
}

# measure PLATFORM: RUNS rounds after one that warms the page cache, and their medians.
measure() {
    export QT_QPA_PLATFORM=$1
    one_round >/dev/null
    : >"$work/rounds"
    for ((run = 0; run < runs; run++)); do
        one_round >>"$work/rounds"
    done
    # A round's columns: window wall, window CPU, bare wall, bare CPU, text wall, text CPU.
    report "$1" wall 1 3 5
    report "$1" cpu 2 4 6
}

printf '%-10s %-5s %9s %9s %9s %12s %10s %7s\n' platform "(ms)" window bare "bare+text" \
    window/bare text/bare target
measure offscreen
start_xvfb "$work"
measure xcb
