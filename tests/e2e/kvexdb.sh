#!/usr/bin/env bash
# Runs the real kvexdb on a temporary folder and checks the files it makes with the sqlite3 CLI.
# usage: kvexdb.sh KVEXDB
set -euo pipefail
# shellcheck source=../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

kvexdb=${1:?usage: kvexdb.sh KVEXDB}
require_tools kvexdb.sh sqlite3

make_work_folder
clean_up_at_exit


q() { sqlite3 -batch -noheader "$1" "$2"; }

# The table and indexes that kordemon binds to, checked by what SQLite reports about them.
check_schema() {
    local db=$1
    expect_equal "$db: columns (cid|name|type|notnull|default|pk)" \
        "0|ID|INTEGER|0||1
1|Kvex|TEXT|0||0
2|Level|SMALLINT|0||0
3|Pr|SMALLINT|0||0
4|Dec|BLOB|0||0" "$(q "$db" 'PRAGMA table_info(Kvex)')"
    expect_equal "$db: AUTOINCREMENT key" 1 \
        "$(q "$db" "SELECT count(*) FROM sqlite_master WHERE name = 'Kvex' AND sql LIKE '%ID%INTEGER PRIMARY KEY AUTOINCREMENT%'")"
    expect_equal "$db: indexes" "KvexLevel|0|Level
KvexPr|0|Pr" "$(q "$db" "SELECT il.name, il.\"unique\", ii.name FROM pragma_index_list('Kvex') il, pragma_index_info(il.name) ii ORDER BY il.name")"
    expect_equal "$db: journal mode" delete "$(q "$db" 'PRAGMA journal_mode')"
    expect_equal "$db: application id (\"KvDb\")" 1266041954 "$(q "$db" 'PRAGMA application_id')"
    expect_equal "$db: format version" 1 "$(q "$db" 'PRAGMA user_version')"
    expect_equal "$db: integrity" ok "$(q "$db" 'PRAGMA integrity_check')"
    if [[ -e $db-journal ]]; then
        fail "$db: a rollback journal was left behind"
    fi
}

# --- wrong arguments: usage text on stderr, exit code 2, nothing created
cd "$work"
usage_cases=(
    ""
    "init"
    "init --sample"
    "create Kvex.db"
    "init --empty Kvex.db"
    "init Kvex.db extra"
    "init --sample Kvex.db extra"
)
for args in "${usage_cases[@]}"; do
    rc=0
    # shellcheck disable=SC2086 # the case is a list of words
    "$kvexdb" $args >out.txt 2>err.txt || rc=$?
    expect_equal "kvexdb $args: exit code" 2 "$rc"
    grep -Eq '^(usage|использование): kvexdb' err.txt && grep -Eq 'init \[--sample\] (FILE|ФАЙЛ)' err.txt ||
        fail "kvexdb $args: no usage text on stderr"
    if [[ -e Kvex.db ]]; then
        fail "kvexdb $args: created Kvex.db"
        rm -f Kvex.db
    fi
done

# --- init: the empty table
"$kvexdb" init "$work/empty.db"
check_schema "$work/empty.db"
expect_equal "empty.db: records" 0 "$(q "$work/empty.db" 'SELECT count(*) FROM Kvex')"

# --- init --sample: the sample collection, with a name that needs quoting
sample="$work/с пробелом/Kvex.db"
mkdir "$work/с пробелом"
"$kvexdb" init --sample "$sample"
check_schema "$sample"
expect_equal "sample: subject-and-grade codes" "1 2 3 4 5 6 7 8" \
    "$(q "$sample" 'SELECT DISTINCT Pr FROM Kvex ORDER BY Pr' | paste -sd' ')"
expect_equal "sample: levels" "1 2 3 4 5" \
    "$(q "$sample" 'SELECT DISTINCT Level FROM Kvex ORDER BY Level' | paste -sd' ')"
expect_equal "sample: keys follow insertion" "$(q "$sample" 'SELECT count(*) FROM Kvex')" \
    "$(q "$sample" 'SELECT max(ID) FROM Kvex')"
expect_equal "sample: wordings that are not Cyrillic text" 0 \
    "$(q "$sample" "SELECT count(*) FROM Kvex WHERE typeof(Kvex) <> 'text' OR Kvex NOT GLOB '*[А-я]*'")"
# Line breaks are CR LF: no LF without its CR, no CR without its LF, and some wordings have them.
expect_equal "sample: bare LF or CR" 0 \
    "$(q "$sample" "SELECT count(*) FROM Kvex WHERE instr(replace(Kvex, char(13,10), ''), char(10)) OR instr(replace(Kvex, char(13,10), ''), char(13))")"
(($(q "$sample" "SELECT count(*) FROM Kvex WHERE instr(Kvex, char(13,10))") > 0)) ||
    fail "sample: no wording has several lines"
q "$sample" 'SELECT Kvex FROM Kvex' | iconv -f UTF-8 -t UTF-8 >/dev/null || fail "sample: not UTF-8"
# Pictures are whole BMP files: "BM", then the file size (32 bits, little-endian) equal to the
# stored length.
while IFS='|' read -r id head length; do
    size=$((16#${head:10:2}${head:8:2}${head:6:2}${head:4:2}))
    [[ ${head:0:4} == 424D && $size == "$length" ]] ||
        fail "sample: the picture of task $id is not a whole BMP file"
done < <(q "$sample" 'SELECT ID, hex(substr(Dec, 1, 6)), length(Dec) FROM Kvex WHERE Dec IS NOT NULL')

# --- an existing file is never overwritten, whatever it holds
printf 'not a database\n' >"$work/notes.txt"
for target in "$work/empty.db" "$sample" "$work/notes.txt"; do
    for mode in "" "--sample"; do
        before=$(sha256sum "$target")
        rc=0
        # shellcheck disable=SC2086 # an empty mode is no argument
        "$kvexdb" init $mode "$target" 2>err.txt || rc=$?
        expect_equal "init $mode over $target: exit code" 2 "$rc"
        grep -qF "$target" err.txt || fail "init $mode over $target: the message does not name the file"
        expect_equal "init $mode over $target: file unchanged" "$before" "$(sha256sum "$target")"
    done
done

# --- a file that cannot be created: a message, and nothing left behind
rc=0
"$kvexdb" init "$work/missing-folder/Kvex.db" 2>err.txt || rc=$?
expect_equal "init in a missing folder: exit code" 2 "$rc"
[[ -s err.txt ]] || fail "init in a missing folder: no message"

finish_checks kvexdb
