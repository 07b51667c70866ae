#!/usr/bin/env bash
# Runs the real "kvexdb convert" on tables that other tools made and checks the new files with
# the sqlite3 CLI; the old file must stay byte for byte as it was.
# usage: convert.sh KVEXDB
set -euo pipefail
# shellcheck source=../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

kvexdb=${1:?usage: convert.sh KVEXDB}
require_tools convert.sh sqlite3

make_work_folder
clean_up_at_exit
cd "$work"


q() { sqlite3 -batch -noheader "$1" "$2"; }

# --- a converter's table: other names' case, column order and types, no key, an extra column,
# IDs that are fractional, shared, or unique, text in Windows-1251 and in UTF-8, a picture
sqlite3 old.db "CREATE TABLE kvex (Extra TEXT, dec GRAPHIC, pr INT, LEVEL WORD, kvex MEMO, id AUTOINC);
INSERT INTO kvex VALUES ('e', X'00FF10', 6, 3, CAST(X'C7E0E4E0F7E0' AS TEXT), 7);
INSERT INTO kvex VALUES (NULL, NULL, 1, 1, 'Задача', 1.5);
INSERT INTO kvex VALUES (NULL, NULL, 2, 2, 'два', 2);
INSERT INTO kvex VALUES (NULL, NULL, 2, 2, 'два снова', 2);
INSERT INTO kvex VALUES (NULL, X'', NULL, NULL, NULL, 3);"
before=$(sha256sum <old.db)
out=$("$kvexdb" convert old.db new.db)
expect_equal "report" "Скопировано задач: 5
Новые номера (ID) получили: 3
Тексты перекодированы из Windows-1251: 1" "$out"
expect_equal "old file unchanged" "$before" "$(sha256sum <old.db)"
expect_equal "tasks: unique integer IDs kept, the rest numbered after the largest" "3||||X''
7|Задача|3|6|X'00FF10'
8|Задача|1|1|NULL
9|два|2|2|NULL
10|два снова|2|2|NULL" "$(q new.db "SELECT ID, Kvex, Level, Pr, quote(Dec) FROM Kvex ORDER BY ID")"
expect_equal "texts are stored as text" "text" "$(q new.db "SELECT DISTINCT typeof(Kvex) FROM Kvex WHERE Kvex IS NOT NULL")"
expect_equal "new file has the task table's layout" "0|ID|INTEGER|0||1
1|Kvex|TEXT|0||0
2|Level|SMALLINT|0||0
3|Pr|SMALLINT|0||0
4|Dec|BLOB|0||0" "$(q new.db 'PRAGMA table_info(Kvex)')"
expect_equal "new file: journal mode and integrity" "delete
ok" "$(q new.db 'PRAGMA journal_mode; PRAGMA integrity_check')"
expect_equal "a later task is numbered after the largest" 11 \
    "$(q new.db "INSERT INTO Kvex (Kvex) VALUES ('x'); SELECT last_insert_rowid()")"

# --- refusals: exit code 2, the old file unchanged, no new file left behind, an existing one kept
sqlite3 view.db "CREATE TABLE t (ID, Kvex, Level, Pr, Dec); CREATE VIEW Kvex AS SELECT * FROM t"
sqlite3 nopr.db "CREATE TABLE Kvex (ID INTEGER PRIMARY KEY, Kvex TEXT, Level INT, Dec BLOB)"
echo "kept" >existing.db
echo "hot" >journaled.db-journal
refusal_cases=(
    "view.db out1.db|Kvex в старом файле — не таблица (view)"
    "nopr.db out2.db|в таблице Kvex нет поля Pr"
    "missing.db out3.db|файл missing.db не найден"
    "old.db existing.db|файл уже есть и оставлен как есть"
    "old.db journaled.db|рядом лежит journaled.db-journal"
)
for case in "${refusal_cases[@]}"; do
    args=${case%%|*}
    message=${case#*|}
    rc=0
    # shellcheck disable=SC2086 # the case is a list of words
    err=$("$kvexdb" convert $args 2>&1 >/dev/null) || rc=$?
    expect_equal "convert $args: exit code" 2 "$rc"
    [[ $err == *"$message"* ]] || fail "convert $args: expected [$message] in [$err]"
    target=${args#* }
    if [[ $target != existing.db && -e $target ]]; then
        fail "convert $args: left $target behind"
    fi
done
expect_equal "an existing file is kept" kept "$(cat existing.db)"
expect_equal "a leftover journal is kept for its owner" hot "$(cat journaled.db-journal)"
[[ -z $(find . -name '.kordemon-*') ]] || fail "refusals left temporaries: $(find . -name '.kordemon-*')"
expect_equal "old file unchanged after the refusals" "$before" "$(sha256sum <old.db)"

for args in "convert" "convert old.db" "convert old.db a.db b.db"; do
    rc=0
    # shellcheck disable=SC2086 # the case is a list of words
    "$kvexdb" $args >/dev/null 2>&1 || rc=$?
    expect_equal "$args: usage error" 2 "$rc"
done

finish_checks convert.sh
