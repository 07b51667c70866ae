#!/usr/bin/env bash
# A backup of a 1 GB collection (1,000 tasks with a 1 MB picture each) by kvexdb backup, beside
# cp of the same file, and cp followed by sync (kvexdb syncs its copy, cp alone does not).
# Each is run three times; the file stays in the page cache as it would after a day's use.
#
# usage: bench/backup.sh [KVEXDB]   (default build/tools/kvexdb)
#        files go to $KORDEMON_BENCH_DIR (default /tmp/kordemon-bench)
set -euo pipefail

kvexdb=$(realpath "${1:-build/tools/kvexdb}")
folder=${KORDEMON_BENCH_DIR:-/tmp/kordemon-bench}/backup
mkdir -p "$folder"
db=$folder/Kvex.db

if [[ ! -e $db ]]; then
    "$kvexdb" init "$db.partial"
    sqlite3 "$db.partial" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
        INSERT INTO Kvex (Kvex, Level, Pr, Dec) SELECT 'Задача ' || i, i % 5 + 1, i % 8 + 1,
        randomblob(1048576) FROM n"
    mv "$db.partial" "$db"
fi
echo "collection: $(du -h "$db" | cut -f1)"
cat "$db" >/dev/null

seconds() { # seconds COMMAND...: wall time of one run
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    awk -v start="$start" -v end="$EPOCHREALTIME" 'BEGIN { printf "%.2f\n", end - start }'
}

median() { sort -n | sed -n 2p; }

backup() { "$kvexdb" backup "$db"; }
copy() { cp "$db" "$folder/copy.db"; }
copy_and_sync() { cp "$db" "$folder/copy.db" && sync "$folder/copy.db"; }

# The previous run's snapshot and copy are removed before the clock starts: freeing a 1 GB file
# is the file system's work, not the backup's.
for what in backup copy copy_and_sync; do
    runs=$(for _ in 1 2 3; do
        rm -rf "$folder/backups" "$folder/copy.db"
        seconds "$what"
    done)
    printf '%-14s median %6.2f s   runs: %s\n' "$what" "$(median <<<"$runs")" "$(xargs <<<"$runs")"
done
rm -rf "$folder/backups" "$folder/copy.db"
