#!/usr/bin/env bash
# «Подборка» as a teacher uses it, beside the old window open on the same collection, in an Xvfb
# of their own: find tasks by a word form, make a two-variant sheet, save it and print it to a real
# CUPS queue (cups-pdf, started here), delete a task and get it back; the old window sees each
# change after its refresh. Checked through Kvex.db and the printed and saved PDFs (pdftotext).
#
# usage: podborka.sh PICKER KORDEMON KVEXDB FORM_PLACES   (as root: it starts cupsd and adds a queue)
set -euo pipefail
# shellcheck source=../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
# shellcheck source=../../scripts/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"

picker=$(realpath "${1:?usage: podborka.sh PICKER KORDEMON KVEXDB FORM_PLACES}")
kordemon=$(realpath "${2:?usage: podborka.sh PICKER KORDEMON KVEXDB FORM_PLACES}")
kvexdb=$(realpath "${3:?usage: podborka.sh PICKER KORDEMON KVEXDB FORM_PLACES}")
form_places=$(realpath "${4:?usage: podborka.sh PICKER KORDEMON KVEXDB FORM_PLACES}")
require_tools podborka.sh Xvfb setxkbmap xdotool sqlite3 pdftotext pdfinfo cupsd lpadmin lpstat
[[ $(id -u) == 0 ]] || {
    echo "podborka.sh: runs as root, to start cupsd and add a print queue" >&2
    exit 1
}

make_work_folder
chmod 755 "$work"
queue=kordemon-e2e-$$
queue_config=/etc/cups/cups-pdf-$queue.conf
started_cups=""
old_pid=""

clean_up_more() {
    [[ -n $old_pid ]] && kill "$old_pid" 2>/dev/null
    lpadmin -x "$queue" 2>/dev/null || true
    rm -f "$queue_config"
    [[ -n $started_cups ]] && kill "$started_cups" 2>/dev/null
    return 0
}
clean_up_at_exit

# Where the old window's controls are, in client pixels, as it places them (see e2e.sh): its
# "Удалить" button (BUTTON_X, BUTTON_Y) and the navigator's first and refresh buttons.
eval "$(cd "$work" && "$form_places" 2>/dev/null)"
readonly DELETE_X=${BUTTON_X[Удалить]} FIRST_X=${NAVIGATOR_X[0]} REFRESH_X=${NAVIGATOR_X[4]}
# The second window stands to the right of the old one.
readonly PICKER_X=480 SHEET_TAB_X=97 SHEET_TAB_Y=32

# wait_until WHAT SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds.
wait_until() {
    local what=$1 deadline=$((SECONDS + $2))
    shift 2
    until "$@"; do
        if ((SECONDS >= deadline)); then
            fail "gave up waiting for $what"
            return 1
        fi
        sleep 0.1
    done
}

# A scheduler of its own when none runs, and a cups-pdf queue whose files land in $work/printed;
# pdftocairo turns the job into PostScript with the text still readable in the printed PDF.
scheduler_runs() { [[ $(LC_ALL=C lpstat -r 2>/dev/null) == "scheduler is running" ]]; }

start_printing() {
    if ! scheduler_runs; then
        cupsd -f &
        started_cups=$!
        wait_until "cupsd" 20 scheduler_runs || exit 1
    fi
    mkdir -m 777 "$work/printed"
    printf 'Out %s\nTitlePref 0\n' "$work/printed" >"$queue_config"
    lpadmin -p "$queue" -E -v "cups-pdf:/$queue" -P /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd \
        -o pdftops-renderer-default=pdftocairo
}

window_of() { xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -n 1; }
has_window() { [[ -n $(window_of "$1" "$2") ]]; }

old_click() {
    xdotool mousemove --window "$old" --sync "$1" "$2" click 1
    sleep 0.5
}

# find_and_go WORDS: types the words into the second window's search field and goes on to the
# tasks found.
find_and_go() {
    xdotool windowfocus --sync "$picker_window"
    xdotool key ctrl+f
    xdotool type --delay 30 "$1"
    xdotool key Return
    sleep 0.7
}

printed_pdf() { compgen -G "$work/printed/*.pdf" >/dev/null; }
stored() { sqlite3 "$work/data/Kvex.db" "$1"; }

start_xvfb "$work" -dpi 96 || exit 1
setxkbmap -layout us,ru
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 LANG=ru_RU.UTF-8 XDG_RUNTIME_DIR="$work/runtime"
export XDG_CONFIG_HOME="$work/config" HOME="$work"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY QT_SCALE_FACTOR
start_printing

mkdir "$work/data"
"$kvexdb" init --sample "$work/data/Kvex.db" >/dev/null
(cd "$work/data" && exec "$kordemon") >"$work/old.log" 2>&1 &
old_pid=$!
(cd "$work/data" && exec env LPDEST="$queue" "$picker") >"$work/picker.log" 2>&1 &
app_pid=$!
wait_until "the old window" 20 has_window "$old_pid" '^ОРБЕН$' || exit 1
wait_until "the second window" 20 has_window "$app_pid" 'подборка задач$' || exit 1
old=$(window_of "$old_pid" '^ОРБЕН$')
picker_window=$(window_of "$app_pid" 'подборка задач$')
xdotool windowmove --sync "$old" 0 0
xdotool windowmove --sync "$picker_window" "$PICKER_X" 0

echo "--- a two-variant sheet of tasks found by a word form, saved and printed"
find_and_go "окружность" # the task says "окружностей"
xdotool key space
find_and_go "ромба"
xdotool key space
xdotool mousemove --window "$picker_window" --sync "$SHEET_TAB_X" "$SHEET_TAB_Y" click 1
sleep 0.5
# The tab's first field is the sheet's list; Tab goes on in the order of the sheet's fields.
xdotool key Tab Tab Tab ctrl+a # Вариантов
xdotool type 2
xdotool key Tab ctrl+a # Число для жеребьёвки
xdotool type 42
xdotool key alt+d # Сохранить PDF…
sleep 1.5
xdotool key ctrl+a
xdotool type --delay 20 "$work/sheet.pdf"
xdotool key Return
wait_until "the saved sheet" 20 test -s "$work/sheet.pdf"
xdotool windowfocus --sync "$picker_window"
xdotool key ctrl+p
sleep 1.5
xdotool key Return # the print dialog, on the queue the desktop sets as the default
wait_until "the printed sheet" 60 printed_pdf
sleep 1 # cups-pdf writes the file, then closes it
printed=$(pdftotext "$(compgen -G "$work/printed/*.pdf" | head -n 1)" - 2>&1 | tr -s ' \n' ' ')
for part in "Вариант 1" "Вариант 2" "окружностей" "ромба" "Фамилия, имя"; do
    expect_contains "the printed sheet" "$part" "$printed"
done
expect_equal "pages printed" 2 "$(pdfinfo "$(compgen -G "$work/printed/*.pdf" | head -n 1)" |
    awk '/^Pages:/ { print $2 }')"
# The same choice through kvexdb: the same sheet.
"$kvexdb" sheet "$work/data/Kvex.db" --id 5,3 --variants 2 --seed 42 -o "$work/kvexdb.pdf" >/dev/null
expect_equal "the saved sheet beside kvexdb's" "$(pdftotext "$work/kvexdb.pdf" - | tr -s ' \n' ' ')" \
    "$(pdftotext "$work/sheet.pdf" - 2>&1 | tr -s ' \n' ' ')"

echo "--- a task deleted and brought back, each time seen by the old window after its refresh"
# The old window stands on task 1. Once the second window has deleted it, the old window's refresh
# goes on to task 2, which its own delete then takes; once Ctrl+Z has brought task 1 back, the
# refresh and "first" find it again.
find_and_go "равнобедренном"
xdotool key Delete
sleep 0.7
expect_equal "task 1 after the delete" 0 "$(stored 'SELECT count(*) FROM Kvex WHERE ID = 1')"
expect_equal "task 1 in the trash" 1 "$(stored 'SELECT count(*) FROM KvexTrash WHERE ID = 1')"
old_click "$REFRESH_X" "$NAVIGATOR_Y"
old_click "$DELETE_X" "$BUTTON_Y"
expect_equal "the old window's delete after its refresh" "0|23" \
    "$(stored 'SELECT count(*) FILTER (WHERE ID = 2), count(*) FROM Kvex')"
xdotool windowfocus --sync "$picker_window"
xdotool key ctrl+z
sleep 0.7
expect_equal "task 1 after Ctrl+Z" 1 "$(stored 'SELECT count(*) FROM Kvex WHERE ID = 1')"
old_click "$REFRESH_X" "$NAVIGATOR_Y"
old_click "$FIRST_X" "$NAVIGATOR_Y"
old_click "$DELETE_X" "$BUTTON_Y"
expect_equal "the old window's delete of the task brought back" "0|1" \
    "$(stored 'SELECT count(*) FILTER (WHERE ID = 1), count(*) FILTER (WHERE ID = 3) FROM Kvex')"

finish_checks podborka
