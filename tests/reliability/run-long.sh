#!/usr/bin/env bash
# The long reliability runs; their figures are printed for the record.
set -euo pipefail
build="${1:-build}"
"$build/tests/reliability/crash_and_concurrency" kill 500
"$build/tests/reliability/crash_and_concurrency" killdelete 500
"$build/tests/reliability/crash_and_concurrency" writers 1000
# Fault injection: every call of every kind fails once (EIO and ENOSPC), and every call starts a
# disk that stays broken; then kills at random moments. Allocations fail one by one from main on;
# worksheets take some 20,000 of them, so this part runs for hours (FAULT_POINTS=N tries N calls
# of each kind instead of all).
runner="$build/tests/reliability/fault_runner"
status=0
for scenario in init convert import-paradox backup restore trash-empty sheet-pdf-new \
    sheet-pdf-over-old sheet-odt-new sheet-odt-over-old table; do
    "$runner" faults "$scenario" "${FAULT_POINTS:-0}" all-errnos || status=1
done
for scenario in convert import-paradox backup sheet-pdf-new sheet-pdf-over-old sheet-odt-new \
    sheet-odt-over-old; do
    "$runner" kills "$scenario" 500 || status=1
done
exit "$status"
