#!/usr/bin/env bash
# Runs the real kvexdb list and sheet on a generated collection and reads what they make back
# with poppler's tools (PDF), unzip (ODT) and, where it is installed, LibreOffice.
# usage: sheet.sh KVEXDB
set -euo pipefail
# shellcheck source=../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

kvexdb=${1:?usage: sheet.sh KVEXDB}
for tool in sqlite3 pdftotext pdfinfo pdffonts pdfimages unzip; do
    command -v "$tool" >/dev/null || { echo "sheet.sh: $tool is not installed" >&2; exit 1; }
done

make_work_folder
clean_up_at_exit
cd "$work"

q() { sqlite3 -batch -noheader "$db" "$1"; }
# A PDF's text, or one page's, line by line without blank lines and page feeds.
pdf_text() { pdftotext "$@" - | tr -d '\f' | grep -v '^$' || true; }
pages() { pdfinfo "$1" | awk '/^Pages:/ { print $2 }'; }

# A 24-bit BMP file of the given size, all grey, or of random pixels when the third argument is
# "noise".
bmp24() {
    local width=$1 height=$2 row=$(((${1} * 3 + 3) / 4 * 4))
    local data=$((row * height))
    le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
    {
        printf '%b' "BM$(le32 $((54 + data)))$(le32 0)$(le32 54)$(le32 40)$(le32 "$width")$(le32 "$height")"
        printf '%b' "\\x01\\x00\\x18\\x00$(le32 0)$(le32 "$data")$(le32 2835)$(le32 2835)$(le32 0)$(le32 0)"
        if [[ ${3:-} == noise ]]; then
            head -c "$data" /dev/urandom
        else
            head -c "$data" /dev/zero | tr '\0' '\200'
        fi
    }
}

# --- the collection: the sample (with eleven algebra tasks for grade 8 at levels 2-3), a wording
# stored in the old 8-bit code page, a picture wider than the page, a picture that is not one,
# long tasks
db=$work/Kvex.db
"$kvexdb" init --sample "$db"
bmp24 2400 40 >wide.bmp
q "INSERT INTO Kvex (Kvex, Level, Pr) VALUES (X'CDE0E9E4E8F2E520D2D0C5D3C3CECBDCCDC8CA', 3, 2)" # Найдите ТРЕУГОЛЬНИК
q "INSERT INTO Kvex (Kvex, Level, Pr, Dec) VALUES ('Широкий рисунок.', 1, 3, readfile('wide.bmp'))"
q "INSERT INTO Kvex (Kvex, Level, Pr, Dec) VALUES ('Рисунок испорчен.', 1, 3, X'0102030405')"
cp1251=$(q "SELECT ID FROM Kvex WHERE typeof(Kvex) = 'blob'")
wide=$(q "SELECT ID FROM Kvex WHERE Kvex = 'Широкий рисунок.'")
broken=$(q "SELECT ID FROM Kvex WHERE Kvex = 'Рисунок испорчен.'")
# Forty tasks of 3 to 9 lines each, every line naming its task and the task's line count, so that
# page ends fall at many heights within a task.
for i in $(seq 1 40); do
    lines=$((i % 7 + 3))
    wording="'Длинная $i ($lines), строка 1'"
    for ((line = 2; line <= lines; line++)); do
        wording+=" || char(13,10) || 'Длинная $i ($lines), строка $line'"
    done
    q "INSERT INTO Kvex (Kvex, Level, Pr) VALUES ($wording, 5, 5)"
done

# --- list: tab-separated when piped, words in any case and in the old code page
list=$("$kvexdb" list "$db" --text треугольник)
expect_equal "list: IDs of the triangle tasks" "1 5 $cp1251" "$(cut -f1 <<<"$list" | paste -sd' ')"
expect_equal "list: a line" "$(printf '5\t4\tгеометрия, 9 класс\tСтороны треугольника равны 13, 14 и 15. Найдите радиусы впис…')" \
    "$(sed -n 2p <<<"$list")"
expect_contains "list: the old code page read" "$(printf '%s\t3\tгеометрия, 8 класс\tНайдите ТРЕУГОЛЬНИК' "$cp1251")" "$list"
expect_equal "list: algebra 8, levels 2-3" 11 "$("$kvexdb" list "$db" --subject алгебра --grade 8 --level 2-3 | wc -l)"

# An ID that no task has is said, and the sheet made of the others.
"$kvexdb" sheet "$db" --id 2,999 -o missing-id.pdf 2>err.txt
expect_contains "missing-id.pdf: said" "в коллекции нет задач с ID 999" "$(cat err.txt)"
expect_contains "missing-id.pdf: the other task" "1. Один из смежных углов" "$(pdf_text missing-id.pdf)"

# --- a sheet in the chosen order: title, name line, numbered tasks, a picture, embedded fonts
"$kvexdb" sheet "$db" --id 3,1,2 --title "Контрольная работа" -o order.pdf 2>err.txt
expect_equal "order.pdf: quiet when piped" "" "$(cat err.txt)"
# Lines joined, so that the check does not depend on where a font's widths wrap them.
text=$(pdf_text order.pdf | paste -sd' ')
expect_equal "order.pdf: text in order" "Контрольная работа \
Фамилия, имя ______________________________ Класс ________ Дата ____________ \
1. Диагонали ромба равны 12 см и 16 см. Найдите сторону ромба и его площадь. \
2. В равнобедренном треугольнике ABC с основанием AC угол B равен 40°. \
Найдите углы при основании. Ответ дайте в градусах. \
3. Один из смежных углов на 40° больше другого. Найдите эти углы. 1" "$text"
expect_equal "order.pdf: pages" 1 "$(pages order.pdf)"
expect_equal "order.pdf: size" "595 x 842 pts (A4)" "$(pdfinfo order.pdf | sed -n 's/^Page size: *//p')"
fonts=$(pdffonts order.pdf | tail -n +3)
[[ -n $fonts ]] || fail "order.pdf: no fonts"
if awk '$(NF-4) != "yes"' <<<"$fonts" | grep -q .; then fail "order.pdf: a font not embedded: $fonts"; fi
# The triangle (220 x 160) is printed at its own size, 96 pixels per inch, never enlarged.
expect_equal "order.pdf: the picture" "220 160 96" \
    "$(pdfimages -list order.pdf | awk 'NR > 2 { print $4, $5, $13 }')"

# --- a picture wider than the page is scaled down to the text width (170 mm), and holds no more
# pixels than print at 300 per inch needs (2400 over 170 mm would be 358 ppi); one that is not a
# picture is said on stderr and the task printed without it
"$kvexdb" sheet "$db" --id "$wide,$broken" -o pictures.pdf 2>err.txt
ppi=$(pdfimages -list pictures.pdf | awk 'NR > 2 { print $13 }')
((ppi >= 299 && ppi <= 301)) || fail "pictures.pdf: the wide picture at 300 ppi, got [$ppi]"
"$kvexdb" sheet "$db" --id "$wide" -o wide.odt
unzip -p wide.odt 'Pictures/*' >wide.png
expect_equal "wide.odt: the wide picture at 300 ppi" "2008" \
    "$(od -An -tu4 --endian=big -j16 -N4 wide.png | tr -d ' ')"
expect_contains "pictures.pdf: the broken picture said" "рисунок задачи $broken не удаётся прочитать" "$(cat err.txt)"
expect_contains "pictures.pdf: its task printed" "2. Рисунок испорчен." "$(pdftotext pictures.pdf -)"

# --- a task is never split across pages, and every page has its number
# Checks a PDF of the forty long tasks (level 5, code 5).
expect_long_tasks_whole() {
    local pdf=$1 count page page_text split
    count=$(pages "$pdf" 2>/dev/null || echo 0)
    ((count >= 3)) || fail "$pdf: 40 long tasks on $count pages"
    for ((page = 1; page <= count; page++)); do
        page_text=$(pdf_text -f "$page" -l "$page" "$pdf")
        expect_equal "$pdf page $page: its number last" "$page" "$(tail -n 1 <<<"$page_text")"
        split=$(grep -o 'Длинная [0-9]* ([0-9]*)' <<<"$page_text" | sort | uniq -c |
            awk '{ lines = $4; gsub(/[()]/, "", lines); if ($1 != lines) print }')
        expect_equal "$pdf page $page: tasks with some of their lines elsewhere" "" "$split"
    done
}
"$kvexdb" sheet "$db" --level 5 --code 5 -o long.pdf
expect_long_tasks_whole long.pdf

# --- the same seed gives the same sheet; another seed another
sheet_text() { "$kvexdb" sheet "$db" --level 1-4 --random 5 --seed "$1" -o "seed$1.pdf" 2>/dev/null && pdftotext "seed$1.pdf" -; }
expect_equal "seed: repeatable" "$(sheet_text 7)" "$(sheet_text 7)"
[[ $(sheet_text 7) != "$(sheet_text 8)" ]] || fail "seed: 7 and 8 gave the same sheet"

# --- two variants: each from a new page, titled, no task in both
"$kvexdb" sheet "$db" --subject алгебра --grade 8 --level 2-3 --random 5 --variants 2 --seed 3 \
    -o test.pdf 2>err.txt
expect_equal "test.pdf: quiet" "" "$(cat err.txt)"
count=$(pages test.pdf)
variant_two_page=0
for ((page = 1; page <= count; page++)); do
    head=$(pdf_text -f "$page" -l "$page" test.pdf | head -n 2 | paste -sd'|')
    [[ $head == "Задачи|Вариант 2" ]] && variant_two_page=$page
done
((variant_two_page > 1)) || fail "test.pdf: variant 2 does not start a page"
# Each task by the first line of its wording, which wraps alike in both variants.
tasks_of() { pdf_text "$@" test.pdf | sed -n 's/^[0-9]*\. //p' | sort; }
first=$(tasks_of -l $((variant_two_page - 1)))
second=$(tasks_of -f "$variant_two_page")
expect_equal "test.pdf: tasks in variant 1" 5 "$(wc -l <<<"$first")"
expect_equal "test.pdf: tasks in variant 2" 5 "$(wc -l <<<"$second")"
expect_equal "test.pdf: tasks in both variants" "" "$(comm -12 <(echo "$first") <(echo "$second"))"

# Too few tasks for disjoint variants: said, and the repeats spread evenly.
"$kvexdb" sheet "$db" --code 7 --level 4 --variants 3 -o few.pdf 2>err.txt
expect_contains "few.pdf: overlap said" "варианты не повторяли задачи" "$(cat err.txt)"
expect_equal "few.pdf: pages" 3 "$(pages few.pdf)"

# --- the ODT: content in order, variant 2 after a page break, its picture stored
"$kvexdb" sheet "$db" --id 1,13 --variants 2 --seed 1 --title "Самостоятельная работа" -o test.odt
expect_equal "test.odt: mimetype" "application/vnd.oasis.opendocument.text" "$(unzip -p test.odt mimetype)"
content=$(unzip -p test.odt content.xml)
flat=$(tr -d '\n' <<<"$content")
paragraphs=$(sed 's|</text:p>|\n|g' <<<"$content" | sed 's/<[^>]*>//g' | sed -n 's/^ *//p' | grep -v '^$')
expect_equal "test.odt: variant 1" "Самостоятельная работа
Вариант 1
Фамилия, имя ______________________________ Класс ________ Дата ____________" \
    "$(head -n 3 <<<"$paragraphs")"
expect_equal "test.odt: variant 2 title" "Вариант 2" "$(sed -n 6p <<<"$paragraphs")"
expect_equal "test.odt: one task each" 2 "$(grep -c '^1\. ' <<<"$paragraphs")"
break_style=$(grep -o 'style:name="[a-z0-9]*" style:family="paragraph"> *<style:paragraph-properties [^>]*break-before="page"' <<<"$flat" | grep -o 'name="[a-z0-9]*"' | head -n 1)
[[ -n $break_style ]] || fail "test.odt: no page break style"
expect_equal "test.odt: the second title breaks the page" 1 \
    "$(grep -o "<text:p text:style-$break_style><text:span[^>]*>Самостоятельная работа" <<<"$content" | wc -l)"
expect_equal "test.odt: one picture stored" 1 "$(unzip -l test.odt | grep -c 'Pictures/')"
expect_contains "test.odt: the picture in the text" '<draw:image xlink:href="Pictures/' "$content"
# The same picture in both variants is stored once, and shown in each.
"$kvexdb" sheet "$db" --id 1 --variants 2 -o twice.pdf 2>/dev/null
expect_equal "twice.pdf: one image object shown twice" "2 1" \
    "$(pdfimages -list twice.pdf | awk 'NR > 2 { print $11 }' | awk '{ n++; seen[$1] } END { print n, length(seen) }')"
"$kvexdb" sheet "$db" --id 1 --variants 2 -o twice.odt 2>/dev/null
expect_equal "twice.odt: the picture stored once" 1 "$(unzip -l twice.odt | grep -c 'Pictures/')"
expect_equal "twice.odt: shown twice" 2 "$(unzip -p twice.odt content.xml | grep -o '<draw:image ' | wc -l)"

# LibreOffice opens it: printed again as PDF it has both variants on their own A4 pages, each
# page numbered; no long task is split across pages.
"$kvexdb" sheet "$db" --level 5 --code 5 -o long.odt
if command -v soffice >/dev/null; then
    HOME=$work/office timeout 240 soffice --headless --convert-to pdf --outdir office test.odt long.odt twice.odt >/dev/null 2>&1 ||
        fail "test.odt: LibreOffice could not convert it"
    office_text=$(pdftotext office/test.pdf - 2>/dev/null || true)
    expect_equal "test.odt in LibreOffice: pages" 2 "$(pages office/test.pdf 2>/dev/null || true)"
    expect_equal "test.odt in LibreOffice: size" "A4" \
        "$(pdfinfo office/test.pdf 2>/dev/null | sed -n 's/^Page size:.*(\(.*\))$/\1/p')"
    for page in 1 2; do
        expect_equal "test.odt in LibreOffice, page $page: its number last" "$page" \
            "$(pdf_text -f "$page" -l "$page" office/test.pdf 2>/dev/null | tail -n 1)"
    done
    expect_long_tasks_whole office/long.pdf
    expect_contains "test.odt in LibreOffice: variant 2" "Вариант 2" "$office_text"
    expect_contains "test.odt in LibreOffice: a task" "Найдите сумму первых десяти членов" "$office_text"
    expect_equal "test.odt in LibreOffice: the picture" 1 \
        "$(pdfimages -list office/test.pdf 2>/dev/null | tail -n +3 | wc -l)"
    expect_equal "twice.odt in LibreOffice: the picture in both variants" 2 \
        "$(pdfimages -list office/twice.pdf 2>/dev/null | tail -n +3 | wc -l)"
fi

# --- errors: exit code 2, a Russian message, no file left (an older one untouched)
echo "an older sheet" >kept.pdf
cp "$db" copy.pdf
printf 'not a database\n' >notes.db
error_cases=(
    "ни одна задача|$db --level 1 --code 8 -o kept.pdf"
    "неизвестный предмет «физика»|$db --subject физика -o kept.pdf"
    "нет такого класса|$db --subject алгебра --grade 11 -o kept.pdf"
    "не удаётся создать файл|$db -o $work/missing/out.pdf"
    "файл $work/missing.db не найден|$work/missing.db -o kept.pdf"
    "$work/notes.db — не коллекция задач|$work/notes.db -o kept.pdf"
    "файл $work/notes.db/inner.db не найден|$work/notes.db/inner.db -o kept.pdf"
    "расширением файла|$db -o kept.docx"
    "это сама коллекция|$work/copy.pdf -o copy.pdf"
    "--variants|$db --variants 0 -o kept.pdf"
)
touch out.txt err.txt
before=$(ls -A | sort)
# Every sheet written so far has recorded its tasks' use; a sheet refused records nothing.
collection_sum=$(sha256sum "$db")
for entry in "${error_cases[@]}"; do
    message=${entry%%|*}
    rc=0
    # shellcheck disable=SC2086 # the case is a list of words
    "$kvexdb" sheet ${entry#*|} >out.txt 2>err.txt || rc=$?
    expect_equal "sheet ${entry#*|}: exit code" 2 "$rc"
    expect_contains "sheet ${entry#*|}: message" "kvexdb: " "$(cat err.txt)"
    expect_contains "sheet ${entry#*|}: message" "$message" "$(cat err.txt)"
    expect_equal "sheet ${entry#*|}: files" "$before" "$(ls -A | sort)"
done
expect_equal "kept.pdf untouched" "an older sheet" "$(cat kept.pdf)"
cmp -s copy.pdf "$db" || fail "copy.pdf: the collection was changed"
expect_equal "the collection untouched" "$collection_sum" "$(sha256sum "$db")"
expect_equal "no journal left" "" "$(ls -A | grep -e '-journal$' || true)"

# A write the system refuses part-way (here past the file size limit, which binds root too) is
# said with the system's reason, and leaves no file.
(($(stat -c %s long.pdf) > 20 * 1024)) || fail "long.pdf: too small to cross the limit"
uses_before=$(q "SELECT count(*) FROM KvexUsage")
rc=0
(
    trap '' XFSZ
    ulimit -f 20
    exec "$kvexdb" sheet "$db" --level 5 --code 5 -o limited.pdf
) 2>err.txt || rc=$?
expect_equal "limited.pdf: exit code" 2 "$rc"
expect_contains "limited.pdf: the reason" "не удаётся записать файл limited.pdf: File too large" \
    "$(cat err.txt)"
[[ ! -e limited.pdf ]] || fail "limited.pdf: a file was left behind"
expect_equal "limited.pdf: no use recorded" "$uses_before" "$(q "SELECT count(*) FROM KvexUsage")"

# --- a sheet written over a file with a second name: both names keep showing the one new sheet
echo "an older sheet" >linked.pdf
ln linked.pdf second-name.pdf
"$kvexdb" sheet "$db" --id 1 -o linked.pdf
"$kvexdb" sheet "$db" --id 1 -o alone.pdf
expect_equal "linked.pdf: the new sheet" "$(pdf_text alone.pdf)" "$(pdf_text second-name.pdf)"
expect_equal "linked.pdf: still one file" 2 "$(stat -c %h linked.pdf)"

# --- a signal during a sheet: nothing under its name, no temporary left beside it or in TMPDIR.
# Random pixels, which no file stores in fewer bits, keep the sheet long enough to be stopped.
pictures=$work/pictures.db
"$kvexdb" init "$pictures"
bmp24 1500 1500 noise >big.bmp
for i in $(seq 1 30); do
    echo "INSERT INTO Kvex (Kvex, Level, Pr, Dec) VALUES ('Задача $i', 1, 1, readfile('big.bmp'));"
done | sqlite3 "$pictures"
mkdir private-tmp
for output in stopped.pdf stopped.odt; do
    for signal in INT TERM; do
        TMPDIR=$work/private-tmp "$kvexdb" sheet "$pictures" --variants 3 -o "$output" 2>/dev/null &
        sheet=$!
        sleep 0.7
        kill -s "$signal" "$sheet"
        rc=0
        wait "$sheet" || rc=$?
        ((rc > 128)) || fail "sheet -o $output ended with $rc before SIG$signal; make it longer"
        [[ ! -e $output ]] || fail "SIG$signal left $output"
        # Qt keeps its runtime folder there when the system gives none.
        leftovers=$(find . -name '.kordemon-*' -o -path './private-tmp/*' ! -path './private-tmp/runtime-*')
        [[ -z $leftovers ]] || fail "SIG$signal during sheet -o $output left: $leftovers"
    done
done
expect_equal "stopped sheets: no use recorded" "" \
    "$(sqlite3 "$pictures" "SELECT name FROM sqlite_schema WHERE name = 'KvexUsage'")"

# --- a wording far longer than any task is printed as the window shows it: its beginning, within
# a time that does not grow with its length, and a note that it goes on
long_db=$work/long-wording.db
"$kvexdb" init "$long_db"
sqlite3 "$long_db" "INSERT INTO Kvex (Kvex, Level, Pr) VALUES ('Начало условия. ' ||
    replace(hex(zeroblob(200000)), '00', 'слово ') || 'Конец условия.', 1, 1)"
long_bytes=$(sqlite3 "$long_db" "SELECT length(CAST(Kvex AS BLOB)) FROM Kvex")
rc=0
timeout 60 "$kvexdb" sheet "$long_db" -o long-wording.pdf 2>err.txt || rc=$?
expect_equal "long-wording.pdf: exit code ($(cat err.txt))" 0 "$rc"
text=$(pdf_text long-wording.pdf 2>/dev/null | paste -sd' ')
expect_contains "long-wording.pdf: the beginning" "1. Начало условия. слово слово" "$text"
expect_contains "long-wording.pdf: the note" \
    "[…] Текст задачи слишком длинный ($long_bytes байт): на листе только его начало." "$text"
[[ $text != *"Конец условия."* ]] || fail "long-wording.pdf: the end of the wording was printed"

# --- answers: a key page whose line for each variant gives that variant's answers in its order,
# for several draws; or each task's answer and solution below it
keyed=""
for n in 1 2 3 4 5; do
    q "INSERT INTO Kvex (Kvex, Level, Pr) VALUES ('Задача с ключом $n.', 2, 1)"
    id=$(q "SELECT max(ID) FROM Kvex")
    keyed+=${keyed:+,}$id
    [[ $n == 5 ]] || "$kvexdb" answer "$db" "$id" --answer "ответ-$n" >/dev/null
done
"$kvexdb" answer "$db" "${keyed%%,*}" --solution "решение-1" >/dev/null
for seed in 1 2 3; do
    "$kvexdb" sheet "$db" --id "$keyed" --random 2 --variants 2 --seed "$seed" --answers key \
        -o "key-$seed.pdf" >/dev/null
    for variant in 1 2; do
        expected=$(pdf_text -f "$variant" -l "$variant" "key-$seed.pdf" |
            sed -n 's/^\([0-9]*\)\. Задача с ключом \([0-9]*\)\.$/\1) ответ-\2/p' |
            sed 's/ответ-5$/—/' | paste -sd ';' | sed 's/;/; /g')
        expect_contains "key-$seed.pdf: variant $variant's answers" \
            "Вариант $variant: $expected" "$(pdf_text -f 3 -l 3 "key-$seed.pdf")"
    done
    expect_equal "key-$seed.pdf: pages" 3 "$(pages "key-$seed.pdf")"
done
"$kvexdb" sheet "$db" --id "${keyed%%,*}" --answers after -o after.pdf >/dev/null
expect_contains "after.pdf: the answer" "Ответ: ответ-1" "$(pdf_text after.pdf)"
expect_contains "after.pdf: the solution" "Решение: решение-1" "$(pdf_text after.pdf)"
# --- a tag chooses the tasks that have it, in any case; a file without tags has none of them
IFS=, read -r -a keyed_ids <<<"$keyed"
"$kvexdb" answer "$db" "${keyed_ids[1]}" --tag ОГЭ >/dev/null
"$kvexdb" answer "$db" "${keyed_ids[3]}" --tag огэ --tag Углы >/dev/null
expect_equal "list --tag Огэ" "${keyed_ids[1]} ${keyed_ids[3]}" \
    "$("$kvexdb" list "$db" --tag Огэ | cut -f1 | paste -sd ' ')"
expect_equal "list --tag углы --level 2" "${keyed_ids[3]}" \
    "$("$kvexdb" list "$db" --tag углы --level 2 | cut -f1)"
"$kvexdb" init untagged.db >/dev/null
sqlite3 untagged.db "INSERT INTO Kvex (Kvex, Level, Pr) VALUES ('Без меток.', 1, 1)"
expect_equal "list --tag on a file without tags" "" "$("$kvexdb" list untagged.db --tag ОГЭ)"

# --- formulas are typeset in the PDF and are formula objects in the ODT: their parts are printed
# and their markup is not; one that cannot be read is printed as typed, and a price keeps its
# dollar.
"$kvexdb" init formulas.db >/dev/null
sqlite3 formulas.db <<'SQL'
INSERT INTO Kvex (Kvex, Level, Pr) VALUES ('Найдите $\frac{x_1 + x_2}{7}$ и $\sqrt{16}$, цена $20.', 1, 6);
INSERT INTO Kvex (Kvex, Level, Pr) VALUES ('Ошибка: $\frac{1}{$ остаётся.', 1, 6);
SQL
"$kvexdb" sheet formulas.db -o formulas.pdf >/dev/null
"$kvexdb" sheet formulas.db -o formulas.odt >/dev/null
formula_text=$(pdf_text formulas.pdf)
expect_equal "formulas.pdf: no markup of a formula that is set" "" \
    "$(grep -e '\\sqrt' -e 'x_1' -e '\$\\frac{x' <<<"$formula_text" || true)"
expect_contains "formulas.pdf: the denominator" "7" "$formula_text"
expect_contains "formulas.pdf: the price" "цена \$20." "$formula_text"
expect_contains "formulas.pdf: a formula it cannot read, as typed" '\frac{1}{ остаётся' "$formula_text"
"$kvexdb" answer formulas.db 1 --answer '$\frac{3}{4}$ и цена $5' >/dev/null
"$kvexdb" sheet formulas.db --answers key -o formulas-key.pdf >/dev/null
formula_key=$(pdf_text -f 2 -l 2 formulas-key.pdf)
expect_contains "formulas-key.pdf: the key's price" 'и цена $5' "$formula_key"
expect_equal "formulas-key.pdf: no markup of the answer's formula" "" \
    "$(grep -o 'frac' <<<"$formula_key" || true)"
formula_content=$(unzip -p formulas.odt content.xml)
expect_contains "formulas.odt: a formula object in the text" '<draw:object xlink:href="./Formula1"' \
    "$formula_content"
expect_equal "formulas.odt: no markup of a formula that is set" "" \
    "$(grep -o -e '\\sqrt' -e 'x_1' <<<"$formula_content" || true)"
expect_contains "formulas.odt: the fraction in MathML" "<mfrac>" \
    "$(unzip -p formulas.odt Formula1/content.xml)"
expect_contains "formulas.odt: a formula it cannot read, as typed" '$\frac{1}{$' "$formula_content"
if command -v soffice >/dev/null; then
    HOME=$work/office timeout 240 soffice --headless --convert-to pdf --outdir office formulas.odt \
        >/dev/null 2>&1 || fail "formulas.odt: LibreOffice could not convert it"
    office_formulas=$(pdf_text office/formulas.pdf 2>/dev/null || true)
    expect_contains "formulas.odt in LibreOffice: the denominator" "7" "$office_formulas"
    expect_equal "formulas.odt in LibreOffice: no markup" "" \
        "$(grep -o -e '\\sqrt' -e 'x_1' -e 'frac{x' <<<"$office_formulas" || true)"
fi

rc=0
"$kvexdb" sheet "$db" --id "${keyed%%,*}" --answers sure -o sure.pdf 2>err.txt || rc=$?
expect_equal "--answers sure: exit code" 2 "$rc"
expect_contains "--answers sure: the reason" "--answers ждёт key" "$(cat err.txt)"

# --- the usage log: a sheet for a class prints the class beside the title and, once written,
# records each task's use (title, class, variant, place, local time); the choice leaves out what
# was used within the days asked, for the class or for any class
used=$work/used.db
"$kvexdb" init --sample "$used" >/dev/null
uses() { sqlite3 -batch -noheader "$used" "SELECT ID, Variant, Position, Title, Class FROM KvexUsage $1 ORDER BY Variant, Position"; }
"$kvexdb" sheet "$used" --id 3,1,2,4 --variants 2 --seed 1 --title "Контрольная" --class " 8Б " \
    -o class.pdf >/dev/null
for variant in 1 2; do
    expect_equal "class.pdf variant $variant: the title line" "Контрольная — 8Б" \
        "$(pdf_text -f "$variant" -l "$variant" class.pdf | head -n 1)"
done
# The IDs of the tasks on a page of a sheet of used.db, in their order, by their wording's start.
printed_ids() {
    local words
    while read -r words; do
        sqlite3 "$used" "SELECT ID FROM Kvex WHERE Kvex LIKE '$words%'"
    done < <(pdf_text -f "$2" -l "$2" "$1" | sed -n 's/^[0-9]*\. \(.\{20\}\).*/\1/p')
}
expect_equal "class.pdf: uses recorded in the sheet's order" \
    "$(printed_ids class.pdf 1 | sed 's/^/1:/'; printed_ids class.pdf 2 | sed 's/^/2:/')" \
    "$(sqlite3 "$used" "SELECT Variant || ':' || ID FROM KvexUsage ORDER BY Variant, Position")"
expect_equal "class.pdf: title and class recorded" "Контрольная|8Б" \
    "$(sqlite3 "$used" "SELECT DISTINCT Title || '|' || Class FROM KvexUsage")"
expect_equal "class.pdf: recorded today, local time" "$(date +%F)" \
    "$(sqlite3 "$used" "SELECT DISTINCT substr(At, 1, 10) FROM KvexUsage")"
"$kvexdb" sheet "$used" --id 5 --class "8Б" -o class.odt >/dev/null
expect_contains "class.odt: the title line" "Задачи — 8Б" "$(unzip -p class.odt content.xml)"
# Without --class a use is recorded for no class.
"$kvexdb" sheet "$used" --id 6 -o no-class.pdf >/dev/null
expect_equal "no-class.pdf: the title alone" "Задачи" "$(pdf_text no-class.pdf | head -n 1)"
expect_equal "no-class.pdf: recorded for no class" "6|1|1|Задачи|" "$(uses "WHERE ID = 6")"
# A sheet that cannot be written records nothing.
recorded=$(uses "")
"$kvexdb" sheet "$used" --id 7 --class 8Б -o "$work/missing/out.pdf" 2>/dev/null && fail "missing/out.pdf: written"
expect_equal "missing/out.pdf: nothing recorded" "$recorded" "$(uses "")"

expect_equal "list: the last use" "$(printf '5\t%s 8Б' "$(date +%F)")" \
    "$("$kvexdb" list "$used" --id 5 | cut -f1,7)"
expect_equal "list --not-used-since 0 --class '8 б'" "6 7 8 9" \
    "$("$kvexdb" list "$used" --not-used-since 0 --class '8 б' --id 1,2,3,4,5,6,7,8,9 | cut -f1 | paste -sd' ')"
expect_equal "list --not-used-since 0, any class" "7 8 9" \
    "$("$kvexdb" list "$used" --not-used-since 0 --id 1,2,3,4,5,6,7,8,9 | cut -f1 | paste -sd' ')"
expect_equal "list --not-used-since 0 --class 7А: 8Б's tasks stay" "1 2 3 4 5 6 7" \
    "$("$kvexdb" list "$used" --not-used-since 0 --class 7А --id 1,2,3,4,5,6,7 | cut -f1 | paste -sd' ')"
# A sheet of what 8Б has not had, and an export of it.
"$kvexdb" sheet "$used" --not-used-since 30 --class 8Б --id 1,2,3,4,5,6,7,8 -o fresh.pdf >/dev/null
expect_equal "fresh.pdf: only tasks 8Б has not had" "6 7 8" "$(printed_ids fresh.pdf 1 | paste -sd' ')"
"$kvexdb" export "$used" fresh.db --not-used-since 30 --class 8Б --id 1,2,3,4,5,9 >/dev/null
expect_equal "export --not-used-since: the tasks left" "9" "$(sqlite3 fresh.db "SELECT group_concat(ID) FROM Kvex")"
rc=0
"$kvexdb" list "$used" --class 8Б >/dev/null 2>err.txt || rc=$?
expect_equal "list --class alone: exit code" 2 "$rc"
expect_contains "list --class alone: the reason" "--not-used-since" "$(cat err.txt)"

# The log cannot be written while another program writes the collection: the sheet is written all
# the same, said as a warning, and the command ends as done.
exec {locker}> >(sqlite3 "$used")
echo "BEGIN IMMEDIATE; INSERT INTO Kvex (Kvex) VALUES ('lock');" >&"$locker"
sleep 0.5
recorded=$(uses "")
rc=0
"$kvexdb" sheet "$used" --id 1 --class 8Б -o locked.pdf >out.txt 2>err.txt || rc=$?
echo "ROLLBACK;" >&"$locker"
exec {locker}>&-
expect_equal "locked.pdf: exit code" 0 "$rc"
expect_contains "locked.pdf: written" "Лист записан: locked.pdf" "$(cat out.txt)"
expect_contains "locked.pdf: the warning" "в коллекцию не записано, где использованы его задачи" "$(cat err.txt)"
expect_equal "locked.pdf: a sheet" 1 "$(pages locked.pdf)"
expect_equal "locked.pdf: nothing recorded" "$recorded" "$(uses "")"

# A collection without side tables lists as before and gains none.
expect_equal "list --not-used-since on a file without a log" "$(printf '1\tБез меток.')" \
    "$("$kvexdb" list untagged.db --not-used-since 7 --class 8Б | cut -f1,4)"
expect_equal "untagged.db: no table made" "Kvex sqlite_sequence" \
    "$(sqlite3 untagged.db "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name)")"

finish_checks sheet.sh
