#!/usr/bin/env bash
# The real kvexdb's trash, restore, backup and check commands on a temporary folder, checked with
# the sqlite3 shell.
# usage: kvexdb-safety.sh KVEXDB
set -euo pipefail
# shellcheck source=../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

kvexdb=$(realpath "${1:?usage: kvexdb-safety.sh KVEXDB}")
require_tools kvexdb-safety.sh sqlite3

make_work_folder
clean_up_at_exit
cd "$work"
export TZ=UTC


# expect WHAT EXPECTED_RC EXPECTED_STDOUT COMMAND...: runs kvexdb with the arguments; the expected
# output is a glob pattern.
expect() {
    local what=$1 rc_expected=$2 out_expected=$3 rc=0 out
    shift 3
    out=$("$kvexdb" "$@" 2>"$work/stderr") || rc=$?
    [[ $rc == "$rc_expected" ]] || fail "$what: exit code $rc, expected $rc_expected ($(<"$work/stderr"))"
    # shellcheck disable=SC2053 # a pattern on purpose
    [[ $out == $out_expected ]] || fail "$what: said [$out], expected [$out_expected]"
}

q() { sqlite3 -batch -noheader "$1" "$2"; }

# A collection whose trash holds task 2 deleted long ago, task 3 deleted now, a draft of task 1 and
# the wording of task 4 before a save replaced it, as the window leaves them.
trash_fixture() {
    rm -f Kvex.db
    "$kvexdb" init --sample Kvex.db
    q Kvex.db "CREATE TABLE KvexTrash (Entry INTEGER PRIMARY KEY AUTOINCREMENT, At TEXT NOT NULL,
            Kind TEXT NOT NULL, ID, Kvex, Level, Pr, Dec);
        INSERT INTO KvexTrash (At, Kind, ID, Kvex, Level, Pr, Dec)
            SELECT '2026-01-05 10:00:00', 'deleted', ID, Kvex, Level, Pr, Dec FROM Kvex WHERE ID = 2;
        INSERT INTO KvexTrash (At, Kind, ID, Kvex, Level, Pr, Dec)
            SELECT strftime('%Y-%m-%d %H:%M:%S', 'now'), 'deleted', ID, Kvex, Level, Pr, Dec
            FROM Kvex WHERE ID = 3;
        INSERT INTO KvexTrash (At, Kind, ID, Kvex, Level, Pr)
            VALUES (strftime('%Y-%m-%d %H:%M:%S', 'now'), 'draft', 1, 'Черновик' || char(13, 10) ||
            'со второй строкой', 4, 6);
        INSERT INTO KvexTrash (At, Kind, ID, Kvex, Level, Pr, Dec)
            SELECT strftime('%Y-%m-%d %H:%M:%S', 'now'), 'previous', ID, 'Прежнее условие', Level,
            Pr, Dec FROM Kvex WHERE ID = 4;
        DELETE FROM Kvex WHERE ID IN (2, 3);"
}

# --- wrong arguments: usage on stderr, exit code 2
for args in "trash" "trash a b" "trash Kvex.db --older-than 3" "trash Kvex.db --empty --older-than x" \
    "restore Kvex.db" "restore Kvex.db 0" "restore Kvex.db x" "backup" "backup --weekly Kvex.db" \
    "check" "check a b"; do
    # shellcheck disable=SC2086 # the case is a list of words
    expect "kvexdb $args" 2 "" $args
    grep -Eq '^(usage|использование): kvexdb' "$work/stderr" || fail "kvexdb $args: no usage text"
done
for args in "trash missing.db" "restore missing.db 1" "backup missing.db" "check missing.db"; do
    # shellcheck disable=SC2086 # the case is a list of words
    expect "kvexdb $args" 2 "" $args
    grep -q 'файл missing.db не найден' "$work/stderr" || fail "kvexdb $args: $(<"$work/stderr")"
done

# --- a name that leads to no regular file is refused before it is opened: a FIFO would block the
# open until some writer came, a device or a folder holds no collection
mkdir folder.db
mkfifo fifo.db
for kind in "fifo.db:это именованный канал (FIFO)" "/dev/null:это устройство" \
    "/dev/zero:это устройство" "folder.db:это папка"; do
    name=${kind%%:*} said=${kind#*:}
    for args in "list $name" "trash $name" "sheet $name -o sheet.pdf" "check $name" \
        "backup $name" "restore $name 1" "import-paradox $name new.db"; do
        rc=0
        # shellcheck disable=SC2086 # the case is a list of words
        timeout 10 "$kvexdb" $args >/dev/null 2>"$work/stderr" || rc=$?
        [[ $rc == 2 ]] || fail "kvexdb $args: exit code $rc, expected 2 ($(<"$work/stderr"))"
        grep -qF "$name — $said" "$work/stderr" || fail "kvexdb $args: $(<"$work/stderr")"
    done
done
[[ ! -e sheet.pdf && ! -e new.db && ! -e backups ]] || fail "a refused command wrote a file: $(ls)"
rm -r folder.db fifo.db

# --- control characters of a wording reach the terminal as visible symbols, never raw: an escape
# sequence in a task would clear the screen or retitle the window of whoever lists it
"$kvexdb" init controls.db
q controls.db "INSERT INTO Kvex (ID, Kvex, Level, Pr) VALUES (1, 'Угол' || char(27) || '[2J ABC' ||
        char(7) || char(9) || 'равен' || char(155) || '31m 30°', 2, 1);
    CREATE TABLE KvexTrash (Entry INTEGER PRIMARY KEY AUTOINCREMENT, At TEXT NOT NULL,
        Kind TEXT NOT NULL, ID, Kvex, Level, Pr, Dec);
    INSERT INTO KvexTrash (At, Kind, ID, Kvex, Level, Pr)
        SELECT '2026-01-05 10:00:00', 'deleted', ID, Kvex, Level, Pr FROM Kvex;"
shown='Угол␛[2J ABC␇ равен␛[31m 30°'
piped=$("$kvexdb" list controls.db) || fail "list with control characters: exit code $?"
expect_equal "list piped: control characters shown, four fields" "$(printf '1\t2\tгеометрия, 7 класс\t%s' "$shown")" "$piped"
on_terminal=$(script -qec "$(printf '%q ' "$kvexdb" list controls.db)" /dev/null) ||
    fail "list on a terminal: exit code $?"
expect_contains "list on a terminal: control characters shown" "$shown" "$on_terminal"
in_trash=$("$kvexdb" trash controls.db) || fail "trash with control characters: exit code $?"
expect_contains "trash: control characters shown" "$shown" "$in_trash"
for what in piped on_terminal in_trash; do
    if LC_ALL=C grep -q $'[\x01-\x08\x0b\x0c\x0e-\x1f\x7f]\|\xc2[\x80-\x9f]' <<<"${!what}"; then
        fail "$what: a raw control character reached the output: $(od -c <<<"${!what}" | head -5)"
    fi
done

# --- trash and restore
"$kvexdb" init --sample Kvex.db
sample=$(q Kvex.db "SELECT count(*) FROM Kvex")
next_id=$((sample + 1))
expect "trash of a file without one" 0 "Корзина пуста." trash Kvex.db
trash_fixture
task3=$(sqlite3 Kvex.db "SELECT hex(Kvex), Level, Pr, hex(Dec) FROM KvexTrash WHERE ID = 3")
expect "trash lists" 0 "№ *когда*
1 *2026-01-05 10:00 *удалена *2 *1 *геометрия, 7 класс *Один из смежных углов*…
2 *удалена *3 *2 *геометрия, 8 класс *Диагонали ромба*
3 *черновик *1 *4 *алгебра, 7 класс *Черновик со второй строкой
4 *до правки *4 *Прежнее условие*" trash Kvex.db
expect "restore with an entry that is not there" 2 "" restore Kvex.db 2 7
grep -q 'в корзине нет записей: 7; ничего не восстановлено' "$work/stderr" || fail "$(<"$work/stderr")"
[[ $(q Kvex.db "SELECT count(*) FROM KvexTrash") == 4 ]] || fail "a failed restore changed the trash"
expect "restore" 0 "Запись 2: задача 3 снова в коллекции.
Запись 3: номер 1 занят, задача вернулась под номером $next_id." restore Kvex.db 2 3
[[ $(q Kvex.db "SELECT hex(Kvex), Level, Pr, hex(Dec) FROM Kvex WHERE ID = 3") == "$task3" ]] ||
    fail "the restored task differs from the deleted one"
[[ $(q Kvex.db "SELECT Kvex = 'Черновик' || char(13, 10) || 'со второй строкой' FROM Kvex WHERE ID = $next_id") == 1 ]] ||
    fail "the draft came back as [$(q Kvex.db "SELECT Kvex FROM Kvex WHERE ID = $next_id")]"

# A restore the table swallows or a table the window refuses: exit 2, nothing changed.
trash_fixture
q Kvex.db "CREATE TRIGGER Swallow BEFORE INSERT ON Kvex BEGIN SELECT RAISE(IGNORE); END"
before=$(q Kvex.db "SELECT count(*) FROM Kvex; SELECT count(*) FROM KvexTrash")
expect "restore into a table whose trigger ignores inserts" 2 "" restore Kvex.db 2
grep -q 'запись 2: таблица Kvex не приняла задачу' "$work/stderr" || fail "$(<"$work/stderr")"
[[ $(q Kvex.db "SELECT count(*) FROM Kvex; SELECT count(*) FROM KvexTrash") == "$before" ]] ||
    fail "a swallowed restore changed the file"
q Kvex.db "DROP TRIGGER Swallow; ALTER TABLE Kvex RENAME TO KvexRows;
    CREATE VIEW Kvex AS SELECT * FROM KvexRows;
    CREATE TRIGGER Swallow INSTEAD OF INSERT ON Kvex BEGIN SELECT 1; END"
expect "restore into a view" 2 "" restore Kvex.db 2
grep -q "ничего не восстановлено, программа не откроет эту таблицу: .*'Kvex' is a view" \
    "$work/stderr" || fail "$(<"$work/stderr")"
[[ $(q Kvex.db "SELECT count(*) FROM Kvex; SELECT count(*) FROM KvexTrash") == "$before" ]] ||
    fail "a restore into a view changed the file"

# An ID beyond the table's 32-bit key comes back under a new number, and new tasks still get one.
trash_fixture
q Kvex.db "UPDATE KvexTrash SET ID = 9223372036854775807 WHERE Entry = 2"
expect "restore of an ID beyond the key" 0 \
    "Запись 2: номер 9223372036854775807 вне диапазона номеров коллекции, задача вернулась под номером $next_id." \
    restore Kvex.db 2
q Kvex.db "INSERT INTO Kvex (Kvex) VALUES ('новая')" || fail "no new task after the restore"

trash_fixture
expect "empty older entries" 0 "Удалено из корзины записей: 1" trash Kvex.db --empty --older-than 30
expect "empty all" 0 "Удалено из корзины записей: 3" trash --empty Kvex.db
expect "trash after emptying" 0 "Корзина пуста." trash Kvex.db

# Output that cannot be written: emptying is done all the same and said to be, with a warning;
# a listing whose lines are lost is not done.
trash_fixture
rc=0
"$kvexdb" trash Kvex.db --empty >/dev/full 2>"$work/stderr" || rc=$?
expect_equal "empty into a full stdout: exit code" 0 "$rc"
expect_contains "empty into a full stdout: warning" \
    "kvexdb: внимание: корзина очищена, но итог не выведен: No space left on device" \
    "$(<"$work/stderr")"
expect_equal "empty into a full stdout: emptied" 0 "$(q Kvex.db "SELECT count(*) FROM KvexTrash")"
rc=0
"$kvexdb" list Kvex.db >/dev/full 2>"$work/stderr" || rc=$?
expect_equal "list into a full stdout: exit code" 2 "$rc"
expect_contains "list into a full stdout: said" \
    "kvexdb: вывод команды не записан: No space left on device" "$(<"$work/stderr")"

# --- check
expect "check a sound file" 0 "Kvex.db: в порядке; задач: $((sample - 2)), в корзине: 0" check Kvex.db
echo "not a database" >text.db
expect "check a text file" 1 "text.db: не читается: file is not a database" check text.db
q other.db "CREATE TABLE Kvex (ID INTEGER PRIMARY KEY, Kvex TEXT, Level SMALLINT, Pr SMALLINT)"
expect "check a table without Dec" 1 "other.db: программа не откроет эту таблицу: Field 'Dec' not found" \
    check other.db
"$kvexdb" init odd.db
q odd.db "CREATE VIEW KvexTrash AS SELECT 1"
expect "check a foreign KvexTrash" 1 "odd.db: таблица KvexTrash не похожа на корзину" check odd.db

# Pictures: what the window shows (a plain or headed BMP, none) passes; what it cannot show is
# named by task.
bmp=424D3A000000000000003600000028000000010000000100000001001800000000000400000000000000000000000000000000000000FFFFFF00
headed_bmp=010000013A000000$bmp
wmf=0100090000030C0000000000030000000000030000000000
"$kvexdb" init shown.db
q shown.db "INSERT INTO Kvex (Kvex, Level, Pr, Dec) VALUES ('plain', 1, 1, X'$bmp'),
    ('headed', 1, 1, X'$headed_bmp'), ('empty', 1, 1, X''), ('none', 1, 1, NULL)"
expect "check shown pictures" 0 "shown.db: в порядке; задач: 4, в корзине: 0" check shown.db
"$kvexdb" init unshown.db
q unshown.db "INSERT INTO Kvex (ID, Kvex, Level, Pr, Dec) VALUES (3, 'plain', 1, 1, X'$bmp'),
    (5, 'icon', 1, 1, X'0000010001001010000001002000680400001600'),
    (8, 'damaged', 1, 1, X'424D10000000'), (9, 'damaged behind the header', 1, 1, X'0100000106000000424D10000000'),
    (12, 'metafile', 1, 1, X'$wmf')"
expect "check unshown pictures" 1 "unshown.db: задача 5: окно не покажет рисунок: это не BMP
unshown.db: задача 8: окно не покажет рисунок: BMP повреждён
unshown.db: задача 9: окно не покажет рисунок: BMP повреждён
unshown.db: задача 12: окно не покажет рисунок: метафайл WMF или EMF, окно показывает только BMP" \
    check unshown.db

# Journals: one left by a program killed mid-write of another file, moved beside this one, is
# named and the file is left as it is; a live writer's journal is not a finding.
journal_magic() { head -c 4 "$1" 2>/dev/null | od -An -tx1 | tr -d ' '; }
# interrupted_write FILE SQL: the sqlite3 shell runs the write and is killed before its end; with
# a one-page cache the write has already synced its journal and changed the file.
interrupted_write() {
    (sqlite3 "$1" <<<"PRAGMA cache_size=1; $2
.shell kill -9 \$PPID" >/dev/null || true) 2>/dev/null
}
"$kvexdb" init --sample journaled.db
cp journaled.db another.db
interrupted_write another.db "BEGIN; UPDATE Kvex SET Dec = zeroblob(100000);"
[[ $(journal_magic another.db-journal) == d9d505f9 ]] || fail "the killed write left no journal to play back"
mv another.db-journal journaled.db-journal
cp journaled.db journaled.before
expect "check beside a leftover journal" 1 \
    "journaled.db: рядом остался журнал прерванной записи journaled.db-journal; при открытии он будет применён к файлу" \
    check journaled.db
cmp -s journaled.db journaled.before || fail "check changed the file beside a leftover journal"
[[ -s journaled.db-journal ]] || fail "check removed the leftover journal"
rc=0
"$kvexdb" list journaled.db >/dev/null 2>"$work/stderr" || rc=$?
[[ $rc == 2 && $(<"$work/stderr") == *"рядом остался журнал прерванной записи journaled.db-journal"* ]] ||
    fail "list beside a leftover journal: exit code $rc, said [$(<"$work/stderr")]"
cp journaled.db-journal journaled.db-new-journal
rc=0
"$kvexdb" init journaled.db-new 2>"$work/stderr" || rc=$?
[[ $rc == 2 && $(<"$work/stderr") == *"рядом лежит journaled.db-new-journal"* ]] ||
    fail "init beside a leftover journal: exit code $rc, said [$(<"$work/stderr")]"
[[ ! -e journaled.db-new ]] || fail "init made a collection beside a leftover journal"
rm journaled.db-journal journaled.db-new-journal

cp journaled.db another.db
interrupted_write another.db "PRAGMA journal_mode=WAL; DELETE FROM Kvex;"
[[ -s another.db-wal ]] || fail "the killed write left no log"
mv another.db-wal journaled.db-wal
expect "check beside a leftover log" 1 \
    "journaled.db: рядом остался журнал прерванной записи journaled.db-wal; при открытии он будет применён к файлу" \
    check journaled.db
rm journaled.db-wal

mkfifo writer.in
sqlite3 journaled.db <writer.in >/dev/null &
writer=$!
exec 3>writer.in
# Unsynced, the writer puts the journal's magic number in at once: only its lock tells it is live.
echo "PRAGMA synchronous=OFF; BEGIN; DELETE FROM Kvex WHERE ID = 1;" >&3
for _ in $(seq 100); do [[ $(journal_magic journaled.db-journal) == d9d505f9 ]] && break; sleep 0.05; done
[[ $(journal_magic journaled.db-journal) == d9d505f9 ]] || fail "the live write made no journal"
expect "check while another program writes" 0 "journaled.db: в порядке; задач: $sample, в корзине: 0" \
    check journaled.db
echo "ROLLBACK;" >&3
exec 3>&-
wait "$writer"

names_in() { find "$1" -mindepth 1 -printf '%f\n' | sort | xargs; }

# --- backup: a checked copy, once a day with --daily, rotation of old snapshots only
mkdir backups
for day in 01 02 03 04 05 06 07 08 09 10; do
    cp Kvex.db "backups/Kvex-2020-01-$day-120000.db"
done
touch backups/notes.txt backups/Other-2020-01-01-120000.db
# The teacher's own file under a snapshot's name is no snapshot: rotation leaves it alone.
echo "мои заметки к уроку" >backups/Kvex-2019-12-30-120000.db
expect "backup" 0 "Резервная копия: $work/backups/Kvex-$(date +%Y-%m-%d)-*.db" backup Kvex.db
snapshot=$(ls backups/Kvex-"$(date +%Y-%m-%d)"-*.db)
[[ $(q "$snapshot" "PRAGMA integrity_check") == ok ]] || fail "the snapshot is not sound"
[[ $(q "$snapshot" "SELECT count(*) FROM Kvex") == $((sample - 2)) ]] || fail "the snapshot lacks tasks"
# Today and the six latest days of 2020 stay as daily ones; the newest of 2020-01-01's week
# (Sunday the 5th) stays as a weekly one.
expect_left="Kvex-2019-12-30-120000.db Kvex-2020-01-05-120000.db Kvex-2020-01-06-120000.db Kvex-2020-01-07-120000.db Kvex-2020-01-08-120000.db Kvex-2020-01-09-120000.db Kvex-2020-01-10-120000.db $(basename "$snapshot") Other-2020-01-01-120000.db notes.txt"
[[ $(names_in backups) == "$(tr ' ' '\n' <<<"$expect_left" | sort | xargs)" ]] ||
    fail "after rotation: $(names_in backups)"
expect "daily backup when there is one" 0 "Резервная копия за сегодня уже есть: $work/$snapshot" \
    backup --daily Kvex.db
[[ $(find backups -name "Kvex-$(date +%Y-%m-%d)-*.db" | wc -l) == 1 ]] || fail "--daily made a second copy"
before=$(names_in backups)
printf 'SQLite format 3\0 but damaged' >broken.db
expect "backup of a damaged file" 2 "" backup broken.db
[[ $(names_in backups) == "$before" ]] || fail "a failed backup changed backups/"

# A clock set back: every older snapshot is named later than the new one, which stays all the same.
for day in 1 2 3 4 5 6 7 8 9; do
    cp Kvex.db "backups/Kvex-2099-0$day-01-120000.db"
done
out=$("$kvexdb" backup Kvex.db) || fail "backup with a clock set back: exit code $?"
written=${out#Резервная копия: }
[[ -f $written ]] || fail "the snapshot just written is gone: $(names_in backups)"

# A file under this second's snapshot name, or the next ones', is never replaced.
for later in 0 1 2 3; do
    echo "the teacher's notes" >"backups/Kvex-$(date -d "+$later sec" +%Y-%m-%d-%H%M%S).db"
done
out=$("$kvexdb" backup Kvex.db) || fail "backup beside files named like snapshots: exit code $?"
written=${out#Резервная копия: }
[[ $(sqlite3 "$written" 'SELECT COUNT(*) FROM Kvex') -gt 0 ]] || fail "no snapshot in $written"
[[ $(grep -l "the teacher's notes" backups/* | wc -l) == 4 ]] || fail "a file named like a snapshot was replaced"
grep -l "the teacher's notes" backups/* | xargs rm

# A source that is no task collection is refused and never takes a good snapshot's place.
mkdir damaged
cp -r backups damaged/backups
: >damaged/Kvex.db
before=$(names_in damaged/backups)
expect "backup of an empty file" 1 "" backup damaged/Kvex.db
grep -q 'damaged/Kvex.db: это не коллекция задач' "$work/stderr" || fail "$(<"$work/stderr")"
[[ $(names_in damaged/backups) == "$before" ]] || fail "backup of an empty file changed backups/"

# Rotation fails once the snapshot is in place (a link under a snapshot's name that leads to
# itself cannot even be looked at): the backup is done all the same, and the warning says what.
# A link under a snapshot's name that leads to itself is no snapshot, and rotation goes on past it.
mkdir looping
cp Kvex.db looping/Kvex.db
mkdir looping/backups
ln -s Kvex-2020-01-01-120000.db looping/backups/Kvex-2020-01-01-120000.db
for day in 1 2 3 4 5 6 7 8 9; do
    cp Kvex.db "looping/backups/Kvex-2099-0$day-01-120000.db"
done
out=$("$kvexdb" backup looping/Kvex.db 2>"$work/stderr") || fail "backup beside a looping link: exit code $?"
[[ -z $(<"$work/stderr") ]] || fail "backup beside a looping link: said $(<"$work/stderr")"
[[ -L looping/backups/Kvex-2020-01-01-120000.db ]] || fail "rotation removed the looping link"
[[ ! -e looping/backups/Kvex-2099-01-01-120000.db ]] || fail "rotation stopped at the looping link"
[[ -f ${out#Резервная копия: } ]] || fail "backup beside a looping link: no snapshot"

finish_checks "kvexdb trash, restore, backup and check"
