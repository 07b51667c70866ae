#!/usr/bin/env bash
# Installs the Debian package the way a user does and starts Кордемон through its menu entry:
# the Exec line of the installed desktop entry, in a real X server (Xvfb), for a new user with
# a Russian desktop. Checks the installed files, the validators, the window with the sample
# collection in the data folder, the window class the task bar matches to the entry, and the
# Russian man page; then the same command on Wayland, in a headless weston, when weston and
# qt6-wayland are installed.
# Removes the package again unless it was installed before. Needs root (apt-get).
#
# usage: installed.sh PACKAGE.deb
set -euo pipefail
# shellcheck source=../../scripts/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"
# shellcheck source=../../scripts/prelude.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/prelude.sh"

deb=$(realpath "${1:?usage: installed.sh PACKAGE.deb}")
readonly APP_ID=org.kordemon.kordemon
readonly WINDOW_CAPTION="ОРБЕН"
readonly PICKER_ID=org.kordemon.podborka
readonly PICKER_CAPTION="Кордемон — подборка задач"

require_tools installed.sh Xvfb xdotool xprop sqlite3 desktop-file-validate appstreamcli

make_work_folder
was_installed=false
if [[ $(dpkg-query -W -f='${Status}' kordemon 2>/dev/null) == "install ok installed" ]]; then
    was_installed=true
fi

weston_pid=""
# What the package test leaves besides the common clean-up: weston, and the package unless the
# machine had it before.
clean_up_more() {
    if [[ -n $weston_pid ]]; then
        kill "$weston_pid" 2>/dev/null || true
    fi
    if ! $was_installed; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -q kordemon >/dev/null 2>&1 || true
    fi
}
clean_up_at_exit

fail() {
    echo "FAIL: $*" >&2
    if [[ -s $work/app.log ]]; then
        echo "--- the program's output:" >&2
        cat "$work/app.log" >&2
    fi
    exit 1
}

# wait_for WHAT SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds.
wait_for() {
    local what=$1 seconds=$2
    local deadline=$((SECONDS + seconds))
    shift 2
    until "$@"; do
        ((SECONDS < deadline)) || fail "waited $seconds s for $what"
        sleep 0.1
    done
}

echo "--- apt-get install $deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get install did not install the package"; }

desktop_entry=/usr/share/applications/$APP_ID.desktop
picker_entry=/usr/share/applications/$PICKER_ID.desktop
metainfo=/usr/share/metainfo/$APP_ID.metainfo.xml
for file in /usr/bin/kordemon /usr/bin/kvexdb "$desktop_entry" "$picker_entry" "$metainfo" \
    /usr/libexec/kordemon/kordemon-podborka \
    /usr/share/icons/hicolor/scalable/apps/$APP_ID.svg \
    /usr/share/man/man1/kordemon.1.gz /usr/share/man/man1/kvexdb.1.gz \
    /usr/share/man/ru/man1/kordemon.1.gz /usr/share/man/ru/man1/kvexdb.1.gz \
    /usr/libexec/kordemon/kordemon-message \
    /usr/share/doc/kordemon/copyright; do
    [[ -e $file ]] || fail "the package did not install $file"
done
for size in 16 24 32 48 64 128 256; do
    icon=/usr/share/icons/hicolor/${size}x$size/apps/$APP_ID.png
    [[ $(identify -format '%wx%h' "$icon" 2>/dev/null) == "${size}x$size" ]] ||
        fail "$icon is not a ${size}x$size picture"
done
# Qt's Russian dialog texts come with the package's dependencies.
compgen -G "/usr/share/qt6/translations/qtbase_ru.qm" >/dev/null || fail "Qt's Russian translations are missing"

echo "--- desktop-file-validate $desktop_entry"
desktop-file-validate "$desktop_entry" || fail "the desktop entry does not validate"
echo "--- desktop-file-validate $picker_entry"
desktop-file-validate "$picker_entry" || fail "the second window's entry does not validate"
# The main entry's desktop action starts what the second window's own entry starts.
picker_exec=$(sed -n 's/^Exec=//p' "$picker_entry")
[[ $(sed -n '/^\[Desktop Action podborka\]/,/^\[/s/^Exec=//p' "$desktop_entry") == "$picker_exec" ]] ||
    fail "the desktop action does not start $picker_exec"
echo "--- appstreamcli validate --no-net $metainfo"
appstreamcli validate --no-net "$metainfo" || fail "the metainfo does not validate"

# The menu's command line: the Exec key without field codes (the entry takes no files).
exec_line=$(sed -n 's/^Exec=//p' "$desktop_entry" | head -n 1)
read -r -a command <<<"${exec_line//%[a-zA-Z]/}"
[[ ${#command[@]} -gt 0 ]] || fail "the desktop entry has no Exec line"

start_xvfb "$work"

home=$work/home
mkdir -p "$home"
echo "--- starting the menu entry's command: ${command[*]}"
env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" LANG=ru_RU.UTF-8 \
    "${command[@]}" >"$work/app.log" 2>&1 &
app_pid=$!

window_found() {
    # By the process alone: under a locale this machine may lack, WM_NAME carries no Cyrillic
    # caption; the caption is checked through _NET_WM_NAME below.
    window=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1)
    [[ -n $window ]]
}
window=""
wait_for "the window \"$WINDOW_CAPTION\"" 30 window_found

collection=$home/.local/share/kordemon/Kvex.db
[[ -f $collection ]] || fail "no sample collection at $collection"
/usr/bin/kvexdb init --sample "$work/sample.db" || fail "kvexdb init --sample failed"
expected=$(sqlite3 "$work/sample.db" 'SELECT count(*) FROM Kvex')
actual=$(sqlite3 "$collection" 'SELECT count(*) FROM Kvex')
if ((expected == 0)) || [[ $actual != "$expected" ]]; then
    fail "the data folder's collection holds $actual tasks, the sample $expected"
fi

window_pid=$(xdotool getwindowpid "$window")
[[ $(readlink "/proc/$window_pid/cwd") == "$home/.local/share/kordemon" ]] ||
    fail "the window runs in $(readlink "/proc/$window_pid/cwd"), not in the data folder"
[[ $(readlink "/proc/$window_pid/exe") == /usr/libexec/kordemon/kordemon ]] ||
    fail "the window is $(readlink "/proc/$window_pid/exe"), not the installed program"

caption=$(LC_ALL=C.UTF-8 xprop -id "$window" _NET_WM_NAME)
[[ $caption == *"\"$WINDOW_CAPTION\""* ]] || fail "the window's caption is $caption, not $WINDOW_CAPTION"

# A task bar matches the window to the entry by its class and takes "Кордемон" and the icon from
# there.
wm_class=$(xprop -id "$window" WM_CLASS)
startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_entry")
[[ $wm_class == *"\"$startup_class\""* ]] ||
    fail "the window class ($wm_class) does not name the entry's StartupWMClass ($startup_class)"

echo "--- X11: window \"$WINDOW_CAPTION\" on $collection ($actual tasks), $wm_class"
stop_app

# The second window from its own entry, on the same data folder.
echo "--- the second window's entry: $picker_exec"
read -r -a picker_command <<<"${picker_exec//%[a-zA-Z]/}"
env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" LANG=ru_RU.UTF-8 \
    "${picker_command[@]}" >"$work/picker.log" 2>&1 &
app_pid=$!
window=""
wait_for "the second window" 30 window_found
caption=$(LC_ALL=C.UTF-8 xprop -id "$window" _NET_WM_NAME)
[[ $caption == *"\"$PICKER_CAPTION\""* ]] || fail "the second window's caption is $caption"
window_pid=$(xdotool getwindowpid "$window")
[[ $(readlink "/proc/$window_pid/exe") == /usr/libexec/kordemon/kordemon-podborka ]] ||
    fail "the second window is $(readlink "/proc/$window_pid/exe")"
[[ $(readlink "/proc/$window_pid/cwd") == "$home/.local/share/kordemon" ]] ||
    fail "the second window runs in $(readlink "/proc/$window_pid/cwd"), not in the data folder"
stop_app

# `man kordemon` under a Russian locale finds the Russian page.
[[ $(man -L ru -w kordemon 2>&1) == /usr/share/man/ru/man1/kordemon.1.gz ]] ||
    fail "man -L ru -w kordemon gives $(man -L ru -w kordemon 2>&1)"

# Debian's default desktop is GNOME on Wayland: the same menu command in a headless Wayland
# compositor, with Qt's Wayland plugin (the package recommends qt6-wayland) and no X server at
# all. The client's protocol log shows the window made a toplevel with its caption and the
# application ID the task bar matches to the entry, and drew it (the surface took a buffer).
if ! command -v weston >/dev/null ||
    [[ $(dpkg-query -W -f='${Status}' qt6-wayland 2>/dev/null) != "install ok installed" ]]; then
    echo "SKIP: Wayland start: weston or qt6-wayland is not installed"
else
    runtime=$work/runtime
    mkdir -m 700 "$runtime"
    XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=kordemon-test \
        --idle-time=0 --no-config >"$work/weston.log" 2>&1 &
    weston_pid=$!
    wait_for "weston's socket" 20 test -S "$runtime/kordemon-test"
    wayland_home=$work/wayland-home
    mkdir -p "$wayland_home"
    echo "--- Wayland: starting the menu entry's command: ${command[*]}"
    env -i PATH=/usr/bin:/bin HOME="$wayland_home" XDG_RUNTIME_DIR="$runtime" \
        WAYLAND_DISPLAY=kordemon-test QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
        LANG=ru_RU.UTF-8 "${command[@]}" >"$work/app.log" 2>&1 &
    app_pid=$!
    drawn() {
        grep -qF "xdg_toplevel@" "$work/app.log" &&
            grep -qF ".set_title(\"$WINDOW_CAPTION\")" "$work/app.log" &&
            grep -qF ".set_app_id(\"$APP_ID\")" "$work/app.log" &&
            grep -qE 'wl_surface@[0-9]+\.attach\(wl_buffer@' "$work/app.log"
    }
    wait_for "the window on Wayland" 30 drawn
    kill -0 "$app_pid" 2>/dev/null || fail "the window ended on Wayland"
    grep -q libqwayland "/proc/$app_pid/maps" || fail "the window does not run on Qt's Wayland plugin"
    [[ -f $wayland_home/.local/share/kordemon/Kvex.db ]] || fail "no sample collection on Wayland"
    echo "--- Wayland: window \"$WINDOW_CAPTION\" drawn, application ID $APP_ID"
fi

echo "PASS: installed package, menu entry started on X11 and Wayland, man pages in English and Russian"
