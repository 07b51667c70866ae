# shellcheck shell=bash
# Sourced by the shell tests: checks that count a failure and go on, and the summary at the end;
# with them scripts/prelude.sh (the tools they need, the scratch folder, the clean-up).

# shellcheck source=../../scripts/prelude.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/prelude.sh"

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
