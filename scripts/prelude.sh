# shellcheck shell=bash
# Sourced by the scripts that run the real programs (tests, benchmarks): the tools they need, a
# scratch folder, the program they started, and one clean-up at exit.

# require_tools SCRIPT TOOL...: stops with a message when a tool that ./test.sh installs is missing.
require_tools() {
    local script=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || {
            echo "$script: $tool is not installed (./test.sh installs it)" >&2
            exit 1
        }
    done
}

# make_work_folder: a scratch folder of the script's own, as $work.
make_work_folder() {
    work=$(mktemp -d)
}

# stop_app: ends the program the script started as app_pid, if it still runs, with whatever it
# started where it leads a process group of its own, and forgets it.
app_pid=""
stop_app() {
    if [[ -n $app_pid ]]; then
        kill -- "-$app_pid" 2>/dev/null || kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
        app_pid=""
    fi
}

# run_if_defined FUNCTION: calls FUNCTION where the script (or what it sourced) defines it.
run_if_defined() {
    if declare -F "$1" >/dev/null; then "$1"; fi
}

# clean_up_at_exit: at exit, and on Ctrl+C or TERM, stops the program the script started, runs the
# script's own clean_up_more where it defines one, stops its X server (scripts/xvfb.sh) where it
# started one, and removes $work.
clean_up_at_exit() {
    trap 'stop_app; run_if_defined clean_up_more; run_if_defined stop_xvfb; rm -rf "${work:-}"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}
