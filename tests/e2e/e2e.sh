#!/usr/bin/env bash
# The real kordemon in a real X server (Xvfb) of its own, driven from outside with xdotool and
# checked through Kvex.db and the windows' titles and geometry.
#
# usage: e2e.sh KORDEMON KVEXDB FORM_PLACES OUTDIR [SCENARIO...]   or   e2e.sh --list
#   FORM_PLACES prints where the window's controls are (tests/app/FormPlaces.cpp); OUTDIR receives
#   what the run leaves to look at (e2e-screenshot.png).
#   Without SCENARIO names every scenario runs, in the order of the list below.
#
# A scenario is a function scenario_NAME: it prepares a folder under $work, starts kordemon there
# with start_kordemon, drives it, and calls fail on the first wrong result.
set -euo pipefail

# Every scenario, in the order of a run without names; `e2e.sh --list` names them one a line (ctest
# registers each as a test of its own).
all_scenarios=(missing_table sample_screenshot place_on_dense_screen add_task set_level filter_by_subject delete_task
    hostile_clipboard unanswered_clipboard picture_to_other_program trash_and_restore
    draft_at_signal draft_at_lost_display)
if [[ ${1:-} == --list ]]; then
    printf '%s\n' "${all_scenarios[@]}"
    exit 0
fi

# shellcheck source=../../scripts/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"
# shellcheck source=../../scripts/prelude.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/prelude.sh"

kordemon=$(realpath "${1:?usage: e2e.sh KORDEMON KVEXDB FORM_PLACES OUTDIR [SCENARIO...]}")
kvexdb=$(realpath "${2:?usage: e2e.sh KORDEMON KVEXDB FORM_PLACES OUTDIR [SCENARIO...]}")
form_places=$(realpath "${3:?usage: e2e.sh KORDEMON KVEXDB FORM_PLACES OUTDIR [SCENARIO...]}")
outdir=$(realpath "${4:?usage: e2e.sh KORDEMON KVEXDB FORM_PLACES OUTDIR [SCENARIO...]}")
shift 4

require_tools e2e.sh Xvfb setxkbmap xdotool xwininfo xclip import identify compare sqlite3

readonly APP_TITLE="Кордемон"
readonly WINDOW_CAPTION="ОРБЕН"

make_work_folder
clean_up_at_exit
app_log=""

# Where the window's controls are, in client-area pixels, as the window itself places them:
# CLIENT_WIDTH and CLIENT_HEIGHT, BUTTON_X by caption and BUTTON_Y, FUNCTIONS_ARROW_X, NAVIGATOR_X
# left to right and NAVIGATOR_Y, TEXT_X and TEXT_Y.
eval "$(cd "$work" && "$form_places" 2>/dev/null)"
[[ -n ${CLIENT_WIDTH:-} && -n ${NAVIGATOR_Y:-} ]] || {
    echo "e2e.sh: $form_places printed no places" >&2
    exit 1
}
# The navigator's buttons, left to right.
readonly -A NAVIGATOR_BUTTON=([first]=0 [prior]=1 [next]=2 [last]=3 [refresh]=4)

fail() {
    echo "FAIL: $*" >&2
    if [[ -n $app_log && -s $app_log ]]; then
        echo "--- kordemon's output:" >&2
        cat "$app_log" >&2
    fi
    exit 1
}

# wait_for WHAT SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds.
wait_for() {
    local what=$1 deadline=$((SECONDS + $2))
    shift 2
    until "$@"; do
        ((SECONDS < deadline)) || fail "gave up waiting for $what"
        sleep 0.1
    done
}

start_x_server() {
    start_xvfb "$work" -dpi 96 || fail "Xvfb did not start"
    # Cyrillic keysyms in the keymap: without them xdotool remaps a key for each Russian letter
    # for a moment, and Qt may read the key after the remap has ended.
    setxkbmap -layout us,ru
    export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 XDG_RUNTIME_DIR="$work/runtime"
    unset WAYLAND_DISPLAY QT_SCALE_FACTOR
    [[ -d $XDG_RUNTIME_DIR ]] || mkdir -m 700 "$XDG_RUNTIME_DIR" # a server started again keeps it
}

# start_kordemon FOLDER [NAME=VALUE...]: starts kordemon with FOLDER as its working directory and
# the given environment, in a session of its own (setsid and env exec in place, so $! is
# kordemon's own pid).
start_kordemon() {
    app_log="$work/$(basename "$1").log"
    (cd "$1" && exec setsid env "${@:2}" "$kordemon") >"$app_log" 2>&1 &
    app_pid=$!
}

# kordemon_ended: kordemon is gone or a zombie waiting for its exit code to be taken.
kordemon_ended() {
    local state
    state=$(cut -d ' ' -f 3 "/proc/$app_pid/stat" 2>/dev/null) || return 0
    [[ $state == Z ]]
}

# visible_windows TITLE: kordemon's mapped top-level windows with exactly this title.
visible_windows() {
    xdotool search --all --onlyvisible --pid "$app_pid" --name "^$1\$" 2>/dev/null || true
}

has_window() { [[ -n $(visible_windows "$1") ]]; }
has_no_window() { [[ -z $(visible_windows "$1") ]]; }

# wait_window TITLE: waits for kordemon's window with that title and sets $window to its id.
# (Not a command substitution: a signal must reach the waiting shell itself.)
window=""
wait_window() {
    wait_for "a window titled \"$1\"" 20 has_window "$1"
    window=$(visible_windows "$1" | head -n 1)
}

# focus WINDOW: gives WINDOW the keyboard focus (there is no window manager to do it).
focus() { xdotool windowfocus --sync "$1"; }

# client_size WINDOW: "WIDTHxHEIGHT" of the window's client area.
client_size() {
    xwininfo -id "$1" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h }'
}

# window_place WINDOW: "X,Y" of the window's top-left corner on the screen.
window_place() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        END { print x "," y }'
}

# click_button WINDOW CAPTION: clicks the middle of a toolbar button.
click_button() {
    xdotool mousemove --window "$1" --sync "${BUTTON_X[$2]}" "$BUTTON_Y" click 1
}

# click_navigator WINDOW BUTTON: clicks first, prior, next, last or refresh of the navigator.
# shellcheck disable=SC2153 # NAVIGATOR_X comes from the window's places
click_navigator() {
    xdotool mousemove --window "$1" --sync "${NAVIGATOR_X[NAVIGATOR_BUTTON[$2]]}" "$NAVIGATOR_Y" \
        click 1
}

# type_lines WINDOW LINE...: clicks into the text view and types the lines there, Enter between
# them (xdotool types a newline as a key that Qt ignores). Latin and Cyrillic letters are both in
# the keymap (see start_x_server).
type_lines() {
    xdotool mousemove --window "$1" --sync "$TEXT_X" "$TEXT_Y" click 1
    focus "$1"
    xdotool type "$2"
    local line
    for line in "${@:3}"; do
        xdotool key Return
        xdotool type "$line"
    done
}

# menu_count: how many of kordemon's menus are open (its mapped windows besides the main one).
menu_count() {
    local windows
    windows=$(xdotool search --all --onlyvisible --pid "$app_pid" --name '' 2>/dev/null | wc -l)
    echo $((windows - 1))
}
menus_open() { (($(menu_count) > 0)); }
menus_closed() { (($(menu_count) == 0)); }

# walk_functions_menu WINDOW KEY...: opens the drop-down menu of "Функции" with its arrow and
# walks it with the keys (Down to the first entry, Right into a submenu, a digit for its access
# key).
walk_functions_menu() {
    xdotool mousemove --window "$1" --sync "$FUNCTIONS_ARROW_X" "$BUTTON_Y" click 1
    wait_for "the drop-down menu" 10 menus_open
    xdotool key "${@:2}"
}

# choose_function WINDOW KEY...: walks the drop-down menu and waits for the menus to close.
choose_function() {
    walk_functions_menu "$@"
    wait_for "the menus to close" 10 menus_closed
}

# The keys of choose_function for the menu paths used here.
readonly -a SET_LEVEL=(Down Down Right Down Right)     # "Установить" → "Уровень", then a digit
readonly -a INSERT_FROM_CLIPBOARD=(Down Down Down Down Right Down Return) # "Изображение" → …
readonly -a FILTER_ALGEBRA=(Down Right Right Down Right) # "Сортировать" → "Предмет" → "Алгебра"

# query DB SQL: the sqlite3 shell's answer, waiting while kordemon writes.
query() { sqlite3 -cmd '.timeout 5000' "$1" "$2"; }

# query_gives DB SQL EXPECTED: the answer is EXPECTED.
query_gives() { [[ $(query "$1" "$2") == "$3" ]]; }

# wait_query DB SQL EXPECTED: waits until the answer is EXPECTED, and says what it was if not.
wait_query() {
    local deadline=$((SECONDS + 10))
    until query_gives "$@"; do
        ((SECONDS < deadline)) || fail "\"$2\" gave \"$(query "$1" "$2")\", expected \"$3\""
        sleep 0.1
    done
}

# task_folder NAME [--sample]: a folder under $work with a new Kvex.db, empty or the sample
# collection; sets $dir and $db.
dir="" db=""
task_folder() {
    dir="$work/$1"
    db="$dir/Kvex.db"
    mkdir "$dir"
    "$kvexdb" init "${@:2}" "$db"
}

# expect_exit CODE: waits for kordemon to end and checks its exit code.
expect_exit() {
    wait_for "kordemon to end" 20 kordemon_ended
    local rc=0
    wait "$app_pid" || rc=$?
    kill -- "-$app_pid" 2>/dev/null || true # what it started goes with it
    app_pid=""
    [[ $rc == "$1" ]] || fail "kordemon ended with exit code $rc, expected $1"
}

# --- scenarios

# No Kvex.db: one error report before the window shows, then the window with the table closed;
# "Выход" ends it.
scenario_missing_table() {
    local dir="$work/missing_table"
    mkdir "$dir"
    start_kordemon "$dir"

    wait_window "$APP_TITLE"
    has_no_window "$WINDOW_CAPTION" || fail "the window showed before the error report"
    focus "$window"
    xdotool key Return
    wait_for "the error report to close" 10 has_no_window "$APP_TITLE"

    wait_window "$WINDOW_CAPTION"
    local main=$window size
    size=$(client_size "$main")
    [[ $size == "${CLIENT_WIDTH}x$CLIENT_HEIGHT" ]] || fail "client area $size"
    # The status line ticks every second on the closed table without another report.
    sleep 1.5
    has_no_window "$APP_TITLE" || fail "a second error report appeared"
    [[ ! -e $dir/Kvex.db ]] || fail "kordemon created Kvex.db"

    click_button "$main" "Выход"
    expect_exit 0
}

# The sample collection: no error report, a screenshot of the window, the file untouched.
scenario_sample_screenshot() {
    local dir="$work/sample_screenshot"
    mkdir "$dir"
    "$kvexdb" init --sample "$dir/Kvex.db"
    local before
    before=$(sha256sum <"$dir/Kvex.db")
    start_kordemon "$dir"

    wait_window "$WINDOW_CAPTION"
    local main=$window
    has_no_window "$APP_TITLE" || fail "an error report on the sample collection"
    xdotool mousemove 1200 1000 # no button under the pointer in the picture
    sleep 1.5                   # the status line's first tick
    import -window "$main" "$outdir/e2e-screenshot.png"
    local shot
    shot=$(identify -format '%wx%h' "$outdir/e2e-screenshot.png")
    [[ $shot == "${CLIENT_WIDTH}x$CLIENT_HEIGHT" ]] || fail "screenshot of $shot"
    echo "screenshot: $outdir/e2e-screenshot.png"

    click_button "$main" "Выход"
    expect_exit 0
    [[ $(sha256sum <"$dir/Kvex.db") == "$before" ]] || fail "opening and leaving changed Kvex.db"
}

# The window sits at its design place in screen pixels, also where fonts are scaled up: at 144
# dpi it is larger, not elsewhere.
scenario_place_on_dense_screen() {
    task_folder place_on_dense_screen --sample
    local dpi place size
    for dpi in 96 144; do
        start_kordemon "$dir" QT_FONT_DPI=$dpi
        wait_window "$WINDOW_CAPTION"
        place=$(window_place "$window")
        size=$(client_size "$window")
        [[ $place == 261,117 ]] || fail "at $dpi dpi the window sits at $place"
        if ((dpi == 96)); then
            [[ $size == "${CLIENT_WIDTH}x$CLIENT_HEIGHT" ]] || fail "at 96 dpi the client area is $size"
        else
            [[ $size != "${CLIENT_WIDTH}x$CLIENT_HEIGHT" ]] || fail "at 144 dpi the size did not scale"
        fi
        stop_app
    done
}

# "Добавить", two lines typed in Russian, "Сохранить": a new task with that text in UTF-8, CR LF
# between the lines, level 0 and code 1.
scenario_add_task() {
    task_folder add_task --sample
    local tasks
    tasks=$(query "$db" 'SELECT count(*) FROM Kvex')
    start_kordemon "$dir"
    wait_window "$WINDOW_CAPTION"
    local main=$window

    click_button "$main" "Добавить"
    local first="Задача 42: найдите x, если ёж съел 3 яблока" second="(x + 1 = 5; Щ, Ю, Э)"
    type_lines "$main" "$first" "$second"
    click_button "$main" "Сохранить"
    wait_query "$db" 'SELECT count(*) FROM Kvex' $((tasks + 1))
    local bytes
    bytes=$(printf '%s\r\n%s' "$first" "$second" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)
    wait_query "$db" "SELECT hex(Kvex), Level, Pr, Dec IS NULL FROM Kvex ORDER BY ID DESC LIMIT 1" \
        "$bytes|0|1|1"

    click_button "$main" "Выход"
    expect_exit 0
}

# "Изменить", then "Установить" → "Уровень" → "4": the current (first) task is stored with level 4
# at once, every other task as it was.
scenario_set_level() {
    task_folder set_level --sample
    local others='SELECT group_concat(ID || Kvex || Level || Pr) FROM
        (SELECT * FROM Kvex WHERE ID <> 1 ORDER BY ID)'
    local before
    before=$(query "$db" "$others")
    query_gives "$db" 'SELECT Level FROM Kvex WHERE ID = 1' 2 || fail "the sample changed"
    start_kordemon "$dir"
    wait_window "$WINDOW_CAPTION"
    local main=$window

    click_button "$main" "Изменить"
    choose_function "$main" "${SET_LEVEL[@]}" 4
    wait_query "$db" 'SELECT Level FROM Kvex WHERE ID = 1' 4
    query_gives "$db" "$others" "$before" || fail "another task changed"

    click_button "$main" "Выход"
    expect_exit 0
}

# "Сортировать" → "Предмет" → "Алгебра" → "8 класс" leaves the tasks of code 7 in view: the first
# of them becomes current and "last" goes to the last of them, as levels set there show.
scenario_filter_by_subject() {
    task_folder filter_by_subject
    query "$db" "INSERT INTO Kvex (Kvex, Level, Pr) VALUES
        ('one', 1, 1), ('two', 1, 7), ('three', 1, 2), ('four', 1, 7), ('five', 1, 3)"
    start_kordemon "$dir"
    wait_window "$WINDOW_CAPTION"
    local main=$window

    # An index may order a bare column: list the levels in ID order.
    local levels='SELECT group_concat(Level) FROM (SELECT Level FROM Kvex ORDER BY ID)'
    choose_function "$main" "${FILTER_ALGEBRA[@]}" 8
    choose_function "$main" "${SET_LEVEL[@]}" 3
    wait_query "$db" "$levels" 1,3,1,1,1
    click_navigator "$main" last
    choose_function "$main" "${SET_LEVEL[@]}" 5
    wait_query "$db" "$levels" 1,3,1,5,1

    click_button "$main" "Выход"
    expect_exit 0
}

# "next", then "Удалить": the second task is gone at once, with no question asked.
scenario_delete_task() {
    task_folder delete_task --sample
    local tasks
    tasks=$(query "$db" 'SELECT count(*) FROM Kvex')
    start_kordemon "$dir"
    wait_window "$WINDOW_CAPTION"
    local main=$window

    click_navigator "$main" next
    click_button "$main" "Удалить"
    wait_query "$db" 'SELECT count(*), min(ID) = 1, count(*) FILTER (WHERE ID = 2) FROM Kvex' \
        "$((tasks - 1))|1|0"
    has_no_window "$APP_TITLE" || fail "a message box appeared"

    click_button "$main" "Выход"
    expect_exit 0
}

# offer_clipboard FILE TYPE: an xclip in the background offers FILE's bytes as TYPE on the
# clipboard until another program takes it over or the scenario ends.
clipboard_pids=()
offer_clipboard() {
    xclip -quiet -selection clipboard -t "$2" -i "$1" >/dev/null 2>&1 &
    clipboard_pids+=($!)
}

# clipboard_owned: some program answers for the clipboard.
clipboard_owned() { xclip -o -selection clipboard -t TARGETS >/dev/null 2>&1; }

# peak_kilobytes: the high-water mark of kordemon's resident memory.
peak_kilobytes() { awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status"; }

# insert_from_clipboard_fails WINDOW: "Изображение" → "Вставить из буфера" brings the error
# report; Enter closes it.
insert_from_clipboard_fails() {
    walk_functions_menu "$1" "${INSERT_FROM_CLIPBOARD[@]}"
    wait_window "$APP_TITLE"
    focus "$window"
    xdotool key Return
    wait_for "the error report to close" 10 has_no_window "$APP_TITLE"
}

# Clipboard contents that claim too much: a PNG of 100000 x 100000 pixels, a 126-byte BMP that
# claims 16,121,604 x 9, and 50 MB of text. Each is refused with the error report, the picture
# stays as it was and memory hardly grows.
scenario_hostile_clipboard() {
    task_folder hostile_clipboard --sample
    local picture='SELECT hex(Dec) FROM Kvex WHERE ID = 1'
    local before
    before=$(query "$db" "$picture" | sha256sum)
    printf '\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x01\x86\xa0\x00\x01\x86\xa0\x08\x06\x00\x00\x00\xa8\x52\x0b\xc8\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\x40\x05\x00\x00\x10\x00\x01\x39\xbd\x8f\x65\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82' \
        >"$dir/huge.png"
    { printf 'BM\x7e\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x04\xff\xf5\0\x09\0\0\0\x01\0\x20\0'; head -c 96 /dev/zero; } >"$dir/forged.bmp"
    head -c $((50 << 20)) /dev/zero | tr '\0' x >"$dir/text.txt"

    start_kordemon "$dir"
    wait_window "$WINDOW_CAPTION"
    local main=$window
    click_button "$main" "Изменить"
    local start
    start=$(peak_kilobytes)
    offer_clipboard "$dir/huge.png" image/png
    insert_from_clipboard_fails "$main"
    offer_clipboard "$dir/forged.bmp" image/bmp
    insert_from_clipboard_fails "$main"
    offer_clipboard "$dir/text.txt" UTF8_STRING
    insert_from_clipboard_fails "$main"
    local growth=$(($(peak_kilobytes) - start))
    echo "peak memory grew by $growth KiB"
    ((growth < 200 * 1024)) || fail "memory grew by $growth KiB"

    kill "${clipboard_pids[@]}" 2>/dev/null || true
    click_button "$main" "Сохранить"
    [[ $(query "$db" "$picture" | sha256sum) == "$before" ]] || fail "the picture changed"
    click_button "$main" "Выход"
    expect_exit 0
}

# A clipboard owner that does not answer (an xclip stopped after taking the clipboard):
# "Вставить из буфера" gives up within a few seconds with the error report, the window answers
# again and the picture stays as it was.
scenario_unanswered_clipboard() {
    task_folder unanswered_clipboard --sample
    local picture='SELECT hex(Dec) FROM Kvex WHERE ID = 1'
    local before
    before=$(query "$db" "$picture" | sha256sum)
    start_kordemon "$dir"
    wait_window "$WINDOW_CAPTION"
    local main=$window
    click_button "$main" "Изменить"

    printf 'BM' >"$dir/any.bmp"
    offer_clipboard "$dir/any.bmp" image/bmp
    local owner=${clipboard_pids[-1]}
    wait_for "xclip to own the clipboard" 10 clipboard_owned
    kill -STOP "$owner"
    local asked=$SECONDS
    walk_functions_menu "$main" "${INSERT_FROM_CLIPBOARD[@]}"
    wait_window "$APP_TITLE"
    local waited=$((SECONDS - asked))
    echo "the error report came after about $waited s"
    ((waited <= 10)) || fail "the window waited $waited s for the clipboard"
    focus "$window"
    xdotool key Return
    wait_for "the error report to close" 10 has_no_window "$APP_TITLE"
    kill -CONT "$owner"
    kill "$owner" 2>/dev/null || true

    click_button "$main" "Сохранить"
    [[ $(query "$db" "$picture" | sha256sum) == "$before" ]] || fail "the picture changed"
    click_button "$main" "Выход"
    expect_exit 0
}

readonly -a COPY_TO_CLIPBOARD=(Down Down Down Down Right Down Down Down Return) # "Изображение" → …

# offers TYPE: the clipboard's owner lists TYPE among its targets.
offers() { xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx "$1"; }

# Another program takes the first task's picture, copied with "Скопировать в буфер", as PNG and
# as BMP; both are that picture, and nothing else is offered.
scenario_picture_to_other_program() {
    task_folder picture_to_other_program --sample
    sqlite3 "$db" "SELECT writefile('$dir/stored.bmp', Dec) FROM Kvex WHERE ID = 1" >/dev/null
    local size
    size=$(identify -format '%wx%h' "$dir/stored.bmp")
    start_kordemon "$dir"
    wait_window "$WINDOW_CAPTION"
    choose_function "$window" "${COPY_TO_CLIPBOARD[@]}"
    wait_for "image/png on the clipboard" 20 offers image/png
    wait_for "image/bmp on the clipboard" 20 offers image/bmp
    local targets
    targets=$(xclip -o -selection clipboard -t TARGETS | grep '^image/' | sort | tr '\n' ' ')
    [[ $targets == "image/bmp image/png " ]] || fail "offered $targets"
    for type in png bmp; do
        xclip -o -selection clipboard -t "image/$type" >"$dir/taken.$type"
        local got
        got=$(identify -format '%m %wx%h' "$dir/taken.$type")
        [[ $got == "${type^^}"*" $size" ]] || fail "image/$type gave $got" # BMP may read BMP3
        [[ $(compare -metric AE "$dir/stored.bmp" "$dir/taken.$type" null: 2>&1) == 0 ]] ||
            fail "image/$type differs from the stored picture"
    done
}

# "Удалить", then kvexdb restore while the window is open: the task is back byte for byte and the
# window reaches it after a refresh; an edit dropped by "Выход" comes back the same way.
scenario_trash_and_restore() {
    task_folder trash_and_restore --sample
    local task2='SELECT hex(Kvex), Level, Pr, hex(Dec) FROM Kvex WHERE ID = 2'
    local before said
    before=$(query "$db" "$task2")
    start_kordemon "$dir"
    wait_window "$WINDOW_CAPTION"
    local main=$window

    click_navigator "$main" next
    click_button "$main" "Удалить"
    wait_query "$db" 'SELECT count(*) FROM Kvex WHERE ID = 2' 0
    said=$("$kvexdb" restore "$db" 1)
    [[ $said == "Запись 1: задача 2 снова в коллекции." ]] || fail "restore said \"$said\""
    query_gives "$db" "$task2" "$before" || fail "the restored task differs"
    click_navigator "$main" refresh
    click_navigator "$main" prior
    choose_function "$main" "${SET_LEVEL[@]}" 5
    wait_query "$db" 'SELECT Level FROM Kvex WHERE ID = 2' 5

    click_button "$main" "Изменить"
    type_lines "$main" " Draft words"
    click_button "$main" "Выход"
    expect_exit 0
    query_gives "$db" "SELECT count(*) FROM Kvex WHERE Kvex LIKE '%Draft words%'" 0 ||
        fail "the dropped edit was stored"
    said=$("$kvexdb" restore "$db" 2)
    [[ $said == "Запись 2: номер 2 занят, задача вернулась под номером "* ]] ||
        fail "restore said \"$said\""
    query_gives "$db" "SELECT Level, Kvex LIKE '%Draft words%' FROM Kvex ORDER BY ID DESC LIMIT 1" \
        "5|1" || fail "the draft came back as \"$(query "$db" 'SELECT Kvex FROM Kvex ORDER BY ID DESC LIMIT 1')\""
}

# edit_unsaved FOLDER: kordemon on a new sample collection in FOLDER with "Изменить" on the first
# task and " Draft words" typed into its text, not saved.
edit_unsaved() {
    task_folder "$1" --sample
    start_kordemon "$dir"
    wait_window "$WINDOW_CAPTION"
    click_button "$window" "Изменить"
    type_lines "$window" " Draft words"
    sleep 0.5 # xdotool returns once the server has the keys, before kordemon has read them
}

# expect_draft_kept: the trash holds the typed text as the first task's draft, and the task itself
# is as stored.
expect_draft_kept() {
    query_gives "$db" "SELECT Kind, ID, Kvex LIKE '%Draft words%' FROM KvexTrash" "draft|1|1" ||
        fail "the trash holds \"$(query "$db" 'SELECT Kind, ID, Kvex FROM KvexTrash')\""
    query_gives "$db" "SELECT count(*) FROM Kvex WHERE Kvex LIKE '%Draft words%'" 0 ||
        fail "the unsaved edit was stored"
}

# The session ends the program during an edit: SIGTERM (logout, shutdown) and SIGHUP (a closed
# terminal) keep the typed text as a draft, then end it with 128 + the signal's number.
scenario_draft_at_signal() {
    local signal
    for signal in TERM HUP; do
        edit_unsaved "draft_at_$signal"
        kill "-$signal" "$app_pid"
        expect_exit $((128 + $(kill -l "$signal")))
        expect_draft_kept
    done
}

# The X server goes away under an edit: Qt ends the program with exit code 1, and the typed text
# is in the trash as a draft first. A new server serves the scenarios after this one.
scenario_draft_at_lost_display() {
    edit_unsaved draft_at_lost_display
    stop_xvfb
    expect_exit 1
    expect_draft_kept
    start_x_server
}

scenarios=("$@")
((${#scenarios[@]} > 0)) || scenarios=("${all_scenarios[@]}")

start_x_server
for scenario in "${scenarios[@]}"; do
    echo "== $scenario"
    "scenario_$scenario"
    stop_app
    echo "ok $scenario"
done
echo "e2e: ${#scenarios[@]} passed, 0 failed"
