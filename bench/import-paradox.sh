#!/usr/bin/env bash
# Times `kvexdb import-paradox` on an old collection of TASKS tasks with PICTURE_BYTES pictures,
# beside a plain copy (with fsync) of the same bytes, and reports the import's peak memory.
# usage: bench/import-paradox.sh [TASKS [PICTURE_BYTES]]   (defaults: 10000 and 102400)
# Needs the dev build (tools/kvexdb and bench/paradox_bench_fixture) and about 3.5 GB of /tmp.
set -euo pipefail

tasks=${1:-10000}
picture_bytes=${2:-102400}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KORDEMON_BUILD:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/old" "$work/copy"
"$build/bench/paradox_bench_fixture" "$work/old/Kvex.db" "$tasks" "$picture_bytes"
echo "old collection: $(du -b "$work/old/Kvex.db" | cut -f1) + $(du -b "$work/old/Kvex.MB" | cut -f1) bytes"
cat "$work/old/Kvex.db" "$work/old/Kvex.MB" >/dev/null # both runs start with the files cached

# Wall time in seconds and peak resident memory in KiB of one command.
measure() {
    python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
elapsed = time.monotonic() - start
print(f"{elapsed:.2f} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss}")
PY
}

read -r copy_seconds copy_kib < <(measure sh -c \
    'cp "$1/Kvex.db" "$1/Kvex.MB" "$2/" && sync "$2/Kvex.db" "$2/Kvex.MB"' sh "$work/old" "$work/copy")
rm -f "$work/copy/"*
read -r import_seconds import_kib < <(measure "$build/tools/kvexdb" import-paradox \
    "$work/old/Kvex.db" "$work/new.db")

echo "plain copy:     ${copy_seconds} s, peak ${copy_kib} KiB"
echo "import-paradox: ${import_seconds} s, peak ${import_kib} KiB (one picture: $((picture_bytes / 1024)) KiB)"
python3 -c "print(f'import / copy: {$import_seconds / max($copy_seconds, 0.01):.2f}x')"
