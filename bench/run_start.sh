#!/usr/bin/env bash
# ./run.sh's start-up as a new user meets it: a fresh clone of this checkout (its packages already
# installed), then the time from `./run.sh` to the window on the screen, for the first start
# (which builds) and the second (which only checks the build). Runs in an Xvfb of its own, with
# no compiler cache, so the first start builds everything it needs. A measurement, not a test.
#
# usage: bench/run_start.sh
set -euo pipefail
# shellcheck source=../scripts/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/xvfb.sh"
# shellcheck source=../scripts/prelude.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/prelude.sh"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
require_tools run_start.sh git Xvfb xdotool awk
make_work_folder
clean_up_at_exit

start_xvfb "$work"

git clone --quiet "$root" "$work/clone"
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
export CCACHE_DISABLE=1

# start_to_window LABEL: seconds from ./run.sh to a visible window of the program.
start_to_window() {
    local start end
    start=$(date +%s.%N)
    "$work/clone/run.sh" "$work/data" >"$work/run-$1.log" 2>&1 &
    app_pid=$!
    until xdotool search --all --onlyvisible --pid "$app_pid" --name '^ОРБЕН$' >/dev/null 2>&1; do
        if ! kill -0 "$app_pid" 2>/dev/null; then
            cat "$work/run-$1.log" >&2
            echo "run_start.sh: ./run.sh ended without a window" >&2
            exit 1
        fi
        sleep 0.05
    done
    end=$(date +%s.%N)
    stop_app
    awk -v label="$1" -v s="$start" -v e="$end" 'BEGIN { printf "%-14s %7.2f s\n", label, e - s }'
}

echo "nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
start_to_window "first start"
start_to_window "second start"
start_to_window "third start"
