#!/usr/bin/env bash
# The long reliability runs; their figures are printed for the record.
set -euo pipefail
build="${1:-build}"
"$build/tests/reliability/crash_and_concurrency" kill 500
"$build/tests/reliability/crash_and_concurrency" killdelete 500
"$build/tests/reliability/crash_and_concurrency" writers 1000
