#!/usr/bin/env bash
# The start-up wrapper (what the menu entry, `kordemon` in a terminal and ./run.sh start) with the
# real window in an Xvfb of its own: for each way of naming the data folder, the window must run
# in the right folder on a sample collection made there, or on the collection already there.
#
# usage: wrapper.sh WRAPPER MAKE_TASK_FILE VERSION
set -euo pipefail
# shellcheck source=../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
# shellcheck source=../../scripts/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"

wrapper=$(realpath "${1:?usage: wrapper.sh WRAPPER MAKE_TASK_FILE}")
make_task_file=$(realpath "${2:?usage: wrapper.sh WRAPPER MAKE_TASK_FILE VERSION}")
version=${3:?usage: wrapper.sh WRAPPER MAKE_TASK_FILE VERSION}
require_tools wrapper.sh Xvfb xdotool sqlite3 script

make_work_folder
clean_up_at_exit


start_xvfb "$work"

home=$work/home
mkdir -p "$home" "$work/cwd"

# window_up: true once the started program shows its window, named as window_title says.
window_title='^ОРБЕН$'
window_up() { xdotool search --all --onlyvisible --pid "$app_pid" --name "$window_title" >/dev/null 2>&1; }

# expect_start CASE EXPECTED_FOLDER XDG_DATA_HOME [ARGUMENT]: starts the wrapper from $work/cwd and
# checks that the window runs in EXPECTED_FOLDER with a task collection there.
expect_start() {
    local name=$1 expected=$2 xdg=$3
    shift 3
    (cd "$work/cwd" && exec env HOME="$home" XDG_DATA_HOME="$xdg" "$wrapper" "$@") \
        >"$work/log" 2>&1 &
    app_pid=$!
    local tries=0
    until window_up; do
        if ((++tries > 300)) || ! kill -0 "$app_pid" 2>/dev/null; then
            fail "$name: no window; the wrapper said: $(cat "$work/log")"
            stop_app
            return
        fi
        sleep 0.1
    done
    local cwd
    cwd=$(readlink "/proc/$app_pid/cwd")
    [[ $cwd == "$expected" ]] || fail "$name: the window runs in [$cwd], not in [$expected]"
    [[ $(sqlite3 "$expected/Kvex.db" 'SELECT count(*) FROM Kvex' 2>/dev/null) -gt 0 ]] ||
        fail "$name: no task collection in $expected"
    stop_app
}

expect_start "no XDG_DATA_HOME" "$home/.local/share/kordemon" ""
# The day's first start leaves a snapshot beside the collection, taken beside the window.
for ((tries = 0; tries < 100; ++tries)); do
    compgen -G "$home/.local/share/kordemon/backups/Kvex-*.db" >/dev/null && break
    sleep 0.1
done
compgen -G "$home/.local/share/kordemon/backups/Kvex-*.db" >/dev/null ||
    fail "the day's first start left no snapshot"

# The window does not wait for the day's backup: with a backup that takes a minute, it is up in
# the usual time all the same. The wrapper's copy stands beside the programs it starts, with a
# kvexdb that is slow to back up.
slow=$work/slow
mkdir -p "$slow/tools" "$slow/app" "$slow/dist"
cp "$wrapper" "$slow/kordemon"
ln -s "$(dirname "$wrapper")/app/kordemon" "$slow/app/kordemon"
ln -s "$(dirname "$wrapper")/dist/kordemon-message" "$slow/dist/kordemon-message"
cat >"$slow/tools/kvexdb" <<EOF
#!/bin/sh
if [ "\$1" = backup ]; then echo \$\$ >"$slow/backup.pid"; exec sleep 60; fi
exec "$(dirname "$wrapper")/tools/kvexdb" "\$@"
EOF
chmod +x "$slow/tools/kvexdb"
wrapper=$slow/kordemon expect_start "a slow backup" "$work/slow-data" "" "$work/slow-data"
[[ -s $slow/backup.pid ]] || fail "a slow backup: the wrapper started no backup"
kill "$(cat "$slow/backup.pid")" 2>/dev/null || true
expect_start "relative XDG_DATA_HOME is ignored" "$home/.local/share/kordemon" "relative/data"
expect_start "absolute XDG_DATA_HOME" "$work/xdg data/kordemon" "$work/xdg data"
expect_start "folder named -, given as ./-" "$work/cwd/-" "" ./-
expect_start "relative folder with a blank, starting with -" "$work/cwd/-x y" "" "./-x y"
expect_start "absolute folder with blanks" "$work/my tasks  2" "" "$work/my tasks  2"

# A collection already there is opened as it is, never replaced by the sample.
mkdir -p "$work/own"
"$make_task_file" "$work/own/Kvex.db" mine
expect_start "existing collection" "$work/own" "" "$work/own"
[[ $(sqlite3 "$work/own/Kvex.db" 'SELECT group_concat(Kvex) FROM Kvex') == mine ]] ||
    fail "existing collection: the wrapper changed it"

# --podborka starts the second window on the same collection, in the same folder.
window_title='подборка задач$'
expect_start "the second window" "$work/own" "" --podborka "$work/own"
expect_start "the second window, data folder" "$home/.local/share/kordemon" "" --podborka
window_title='^ОРБЕН$'

# Arguments that are answered or refused without a data folder or a window: LANG, arguments,
# exit code, a part of the output.
arguments_cases=(
    "ru_RU.UTF-8|-h|0|Использование: kordemon [--podborka] [ПАПКА]"
    "ru_RU.UTF-8|--help|0|./-имя"
    "C|--help|0|usage: kordemon [--podborka] [FOLDER]"
    "ru_RU.UTF-8|--version|0|kordemon $version"
    "ru_RU.UTF-8|-x|2|неизвестный параметр «-x»; папку с таким именем указывайте так: ./-x"
    "C|--levle|2|unknown option \"--levle\""
    "ru_RU.UTF-8|-|2|неизвестный параметр «-»"
    "ru_RU.UTF-8|one two|2|можно указать только одну папку"
    "ru_RU.UTF-8|--podborka one two|2|можно указать только одну папку"
)
for case in "${arguments_cases[@]}"; do
    IFS='|' read -r lang line expected_rc expected_text <<<"$case"
    read -r -a arguments <<<"$line"
    rc=0
    output=$(cd "$work/cwd" && env HOME="$home" LANG="$lang" "$wrapper" "${arguments[@]}" 2>&1) ||
        rc=$?
    expect_equal "kordemon $line (LANG=$lang): exit code" "$expected_rc" "$rc"
    expect_contains "kordemon $line (LANG=$lang)" "$expected_text" "$output"
done
leftovers=$(find "$work/cwd" -mindepth 1 -maxdepth 1 -name '-?*' ! -name '-x y' -printf '%f ')
expect_equal "folders made by refused options" "" "$leftovers"

# In a terminal the failure is said there and no message box waits for a click, even with a
# display at hand.
touch "$work/blocked"
rc=0
output=$(cd "$work/cwd" && LANG=ru_RU.UTF-8 timeout 20 \
    script -qec "$(printf '%q ' "$wrapper" "$work/blocked/sub")" /dev/null 2>&1) || rc=$?
expect_equal "uncreatable folder in a terminal: exit code" 1 "$rc"
expect_contains "uncreatable folder in a terminal" "не удалось создать папку данных $work/blocked/sub" \
    "$output"

finish_checks wrapper
