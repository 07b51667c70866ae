# shellcheck shell=bash
# Sourced by the shell tests: the tools they need, the program they started, checks that count a
# failure and go on, and the summary at the end.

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

# stop_app: ends the program the script started as app_pid, if it still runs, and forgets it.
app_pid=""
stop_app() {
    if [[ -n $app_pid ]]; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
        app_pid=""
    fi
}

# clean_up_at_exit: at exit, stops the program the script started and its X server
# (scripts/xvfb.sh), where it started one, and removes the scratch folder $work.
clean_up_at_exit() {
    # shellcheck disable=SC2154 # $work is the sourcing script's
    trap 'stop_app; if declare -F stop_xvfb >/dev/null; then stop_xvfb; fi; rm -rf "$work"' EXIT
}

failures=0

# fail TEXT: counts a failed check and says which.
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect_equal WHAT EXPECTED ACTUAL
expect_equal() {
    [[ $2 == "$3" ]] || fail "$1: expected [$2], got [$3]"
}

# expect_contains WHAT PART TEXT
expect_contains() {
    grep -qF -- "$2" <<<"$3" || fail "$1: [$2] not found"
}

# finish_checks NAME: says how many checks failed and exits with 1, or says that all passed.
finish_checks() {
    if ((failures > 0)); then
        echo "$1: $failures check(s) failed" >&2
        exit 1
    fi
    echo "$1: all checks passed"
}
