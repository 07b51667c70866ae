#!/usr/bin/env bash
# Runs the real kvexdb export and merge on the sample collection: a Moodle XML bank read back with
# xmllint and ImageMagick, and collections handed over and merged back with their answers and tags,
# read with the sqlite3 shell.
# usage: export.sh KVEXDB
set -euo pipefail
# shellcheck source=../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

kvexdb=${1:?usage: export.sh KVEXDB}
require_tools export.sh sqlite3 xmllint identify base64

make_work_folder
clean_up_at_exit
cd "$work"

db=$work/Kvex.db
"$kvexdb" init --sample "$db" >/dev/null
"$kvexdb" answer "$db" 3 --answer '10 см' --solution 'По теореме Пифагора.' --tag ОГЭ --tag Ромб >/dev/null
collection_sum=$(sha256sum "$db")

# xpath QUERY FILE: the query's text, nothing where it finds none.
xpath() { xmllint --xpath "$1" "$2" 2>/dev/null || true; }
question() { echo "//question[name/text='Задача $1']"; }

# --- Moodle XML: one question per chosen task, in the choice's order, under its subject and grade
"$kvexdb" export --format moodle-xml "$db" --subject геометрия --grade 8 -o bank.xml >out.txt
expect_equal "bank.xml: said" "Записано задач: $("$kvexdb" list "$db" --subject геометрия --grade 8 | wc -l) в банк вопросов Moodle bank.xml" "$(cat out.txt)"
xmllint --noout bank.xml || fail "bank.xml: not well-formed XML"
expect_equal "bank.xml: the questions" \
    "$("$kvexdb" list "$db" --subject геометрия --grade 8 | cut -f1 | sed 's/^/Задача /' | paste -sd'|')" \
    "$(xpath "//question[@type!='category']/name/text/text()" bank.xml | paste -sd'|')"
expect_equal "bank.xml: one category" "\$course\$/Кордемон/геометрия, 8 класс" \
    "$(xpath "//question[@type='category']/category/text/text()" bank.xml)"
expect_equal "bank.xml: task 3 has a short answer" "shortanswer|10 см|100" \
    "$(xpath "string($(question 3)/@type)" bank.xml)|$(xpath "string($(question 3)/answer/text)" bank.xml)|$(xpath "string($(question 3)/answer/@fraction)" bank.xml)"
expect_equal "bank.xml: task 3's tags" "уровень 2|ОГЭ|Ромб" \
    "$(xpath "$(question 3)/tags/tag/text/text()" bank.xml | paste -sd'|')"
expect_contains "bank.xml: task 3's solution" "По теореме Пифагора." \
    "$(xpath "string($(question 3)/generalfeedback/text)" bank.xml)"
expect_equal "bank.xml: a task without an answer is an essay" "essay" \
    "$(xpath "string($(question 4)/@type)" bank.xml)"

# The whole sample: a question for each task, a category for each subject and grade.
"$kvexdb" export --format moodle-xml "$db" -o all.xml >/dev/null
expect_equal "all.xml: questions" "$("$kvexdb" list "$db" | wc -l)" \
    "$(xpath "count(//question[@type!='category'])" all.xml)"
expect_equal "all.xml: categories" "$(sqlite3 "$db" 'SELECT count(DISTINCT Pr) FROM Kvex')" \
    "$(xpath "count(//question[@type='category'])" all.xml)"

# The picture of task 1 (a triangle of 220 x 160) goes in as a PNG file the wording names.
"$kvexdb" export --format moodle-xml "$db" --id 1 bank.xml >/dev/null
expect_equal "bank.xml replaced: one question" 1 "$(xpath "count(//question[@type!='category'])" bank.xml)"
expect_contains "task 1: the picture in the wording" 'src="@@PLUGINFILE@@/task1.png"' \
    "$(xpath "string($(question 1)/questiontext/text)" bank.xml)"
expect_equal "task 1: the picture file" "task1.png|/|base64" \
    "$(xpath "string($(question 1)/questiontext/file/@name)" bank.xml)|$(xpath "string($(question 1)/questiontext/file/@path)" bank.xml)|$(xpath "string($(question 1)/questiontext/file/@encoding)" bank.xml)"
expect_equal "task 1: the picture" "220 160 PNG" \
    "$(xpath "$(question 1)/questiontext/file/text()" bank.xml | base64 -d | identify -format '%w %h %m' - 2>&1)"

# --- a collection handed over, in the old command line and with -o, takes the answers and tags
"$kvexdb" export "$db" handed.db --id 3,1 >/dev/null
"$kvexdb" export --format collection "$db" --id 3,1 -o handed-o.db >/dev/null
for file in handed.db handed-o.db; do
    expect_equal "$file: tasks" "1 3" "$(sqlite3 "$file" 'SELECT ID FROM Kvex ORDER BY ID' | paste -sd' ')"
    expect_equal "$file: task 3's side data" "$("$kvexdb" answer "$db" 3)" "$("$kvexdb" answer "$file" 3)"
done
"$kvexdb" export "$db" plain.db --id 1 >/dev/null
expect_equal "plain.db: no side tables for tasks without answers or tags" "" \
    "$(sqlite3 plain.db "SELECT name FROM sqlite_schema WHERE name LIKE 'KvexAnswer%' OR name LIKE 'KvexTag%'")"

# --- merged into a collection where ID 3 is taken: the answer and tags follow the task to its
# new ID, and the task already under 3 gets none of them
"$kvexdb" init target.db >/dev/null
sqlite3 target.db "INSERT INTO Kvex (ID, Kvex, Level, Pr) VALUES (3, 'Другая задача.', 1, 1)"
"$kvexdb" merge target.db handed.db >out.txt
expect_equal "merge: said" "Добавлено задач: 2 (под новыми ID: 1), повторов пропущено: 0" "$(cat out.txt)"
renumbered=$(sqlite3 target.db "SELECT ID FROM Kvex WHERE Kvex LIKE 'Диагонали ромба%'")
expect_equal "merge: the renumbered task's side data" "$("$kvexdb" answer "$db" 3)" \
    "$("$kvexdb" answer target.db "$renumbered")"
expect_equal "merge: the task under 3 keeps none" "Ответ: нет
Решение: нет
Метки: нет" "$("$kvexdb" answer target.db 3)"

# --- errors: exit code 2, the reason, no file made, the older bank kept
cp bank.xml kept.xml
error_cases=(
    "файл для записи указан дважды|export $db handed.db -o other.db"
    "не указан файл для записи|export --format moodle-xml $db"
    "--format ждёт collection|export --format gift $db -o kept.txt"
    "это сама коллекция|export --format moodle-xml $db -o $db"
    "не удаётся создать файл|export --format moodle-xml $db -o $work/missing/bank.xml"
    "handed.db|export $db handed.db --id 1"
    "ни одна задача|export --format moodle-xml $db --level 1 --code 8 -o kept.xml"
)
touch out.txt err.txt
before=$(ls -A | sort)
for entry in "${error_cases[@]}"; do
    message=${entry%%|*}
    rc=0
    # shellcheck disable=SC2086 # the case is a list of words
    "$kvexdb" ${entry#*|} >out.txt 2>err.txt || rc=$?
    expect_equal "${entry#*|}: exit code" 2 "$rc"
    expect_contains "${entry#*|}: message" "$message" "$(cat err.txt)"
    expect_equal "${entry#*|}: files" "$before" "$(ls -A | sort)"
done
cmp -s kept.xml bank.xml || fail "kept.xml: changed by a refused export"
expect_equal "the collection untouched" "$collection_sum" "$(sha256sum "$db")"

finish_checks export.sh
