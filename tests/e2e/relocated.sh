#!/usr/bin/env bash
# An install into a prefix of the user's choosing (as `cmake --install build --prefix ~/.local`
# does, without root), started the way a new user starts it: by `kordemon` on the PATH, here
# through a symbolic link in another folder, with a fresh home, as a user other than root when the
# test runs as root, in a real X server (Xvfb). The wrapper must find the window, kvexdb and its
# message box beside itself; the man pages must be where man looks for them, English and Russian,
# and render without warnings.
#
# usage: relocated.sh BUILD_FOLDER
set -euo pipefail
# shellcheck source=../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
# shellcheck source=../../scripts/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"

build=$(realpath "${1:?usage: relocated.sh BUILD_FOLDER}")
require_tools relocated.sh Xvfb xdotool xprop sqlite3 man groff

make_work_folder
clean_up_at_exit

# The new user reads the installed files and writes only in its home; root's test folder is
# private otherwise.
chmod 755 "$work"
prefix="$work/pre fix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    echo "FAIL: cmake --install into $prefix" >&2
    exit 1
}

for file in bin/kordemon bin/kvexdb libexec/kordemon/kordemon libexec/kordemon/kordemon-message \
    share/man/man1/kordemon.1 share/man/man1/kvexdb.1 \
    share/man/ru/man1/kordemon.1 share/man/ru/man1/kvexdb.1; do
    [[ -e $prefix/$file ]] || fail "the install has no $file"
done

# man finds the Russian pages for the Russian language and the English ones otherwise, and each
# renders without a warning. (-L stands for a Russian locale, which this machine need not have.)
for page in kordemon kvexdb; do
    expect_equal "man -L ru -w $page" "$prefix/share/man/ru/man1/$page.1" \
        "$(MANPATH=$prefix/share/man man -L ru -w "$page" 2>&1)"
    expect_equal "man -L en -w $page" "$prefix/share/man/man1/$page.1" \
        "$(MANPATH=$prefix/share/man man -L en -w "$page" 2>&1)"
    for file in "$prefix/share/man/man1/$page.1" "$prefix/share/man/ru/man1/$page.1"; do
        warnings=$(groff -ww -z -k -man -Tutf8 "$file" 2>&1)
        expect_equal "groff's warnings on $file" "" "$warnings"
    done
done
expect_contains "the Russian kvexdb page" "ВЫБОР ЗАДАЧ" \
    "$(MANWIDTH=100 man -E UTF-8 -l "$prefix/share/man/ru/man1/kvexdb.1" 2>&1)"

start_xvfb "$work"

# The new user: nobody, when root can become it; the test's own user otherwise.
as_user=()
if (($(id -u) == 0)); then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
home=$work/home
mkdir -p "$home/.local/bin"
mkdir -m 700 "$home/runtime"
# The user's own link on the PATH to the installed wrapper, as one makes for a prefix elsewhere.
ln -s "$prefix/bin/kordemon" "$home/.local/bin/kordemon"
if ((${#as_user[@]} > 0)); then
    chown -R nobody:nogroup "$home"
fi

# The new user's clean environment with a Russian desktop; the programs started with it are
# exec'd, so app_pid is the wrapper and then the window it becomes.
user_env=(env -i PATH="$home/.local/bin:/usr/bin:/bin" HOME="$home" DISPLAY="$DISPLAY"
    XDG_RUNTIME_DIR="$home/runtime" LANG=ru_RU.UTF-8)

# wait_for WHAT TRIES COMMAND...: runs COMMAND every tenth of a second until it succeeds; false
# after TRIES tries or when the started program ended.
wait_for() {
    local what=$1 tries=$2
    shift 2
    until "$@"; do
        if ((--tries == 0)) || ! kill -0 "$app_pid" 2>/dev/null; then
            fail "waited in vain for $what; the wrapper said: $(cat "$work/log")"
            return 1
        fi
        sleep 0.1
    done
}

# By the process alone: under a locale this machine may lack, WM_NAME carries no Cyrillic caption.
window_up() { xdotool search --onlyvisible --pid "$app_pid" >/dev/null 2>&1; }

echo "--- the new user starts kordemon"
(cd "$home" && exec "${as_user[@]}" "${user_env[@]}" kordemon) >"$work/log" 2>&1 &
app_pid=$!
if wait_for "the window" 300 window_up; then
    data=$home/.local/share/kordemon
    expect_equal "the window's folder" "$data" "$(readlink "/proc/$app_pid/cwd")"
    expect_equal "the window's program" "$prefix/libexec/kordemon/kordemon" \
        "$(readlink "/proc/$app_pid/exe")"
    tasks=$(sqlite3 "$data/Kvex.db" 'SELECT count(*) FROM Kvex' 2>&1)
    [[ $tasks =~ ^[1-9][0-9]*$ ]] || fail "no sample collection in $data: $tasks"
    if ((${#as_user[@]} > 0)); then
        expect_equal "the collection's owner" nobody "$(stat -c %U "$data/Kvex.db")"
    fi
fi
stop_app

# Started from the menu (stderr is no terminal) where the start fails, the wrapper shows why in
# the installed message box. The box is found by its class, the task bar's match for the menu
# entry; its caption is read from _NET_WM_NAME, as WM_NAME's encoding follows a locale this
# machine may not have.
box=""
box_up() {
    box=$(xdotool search --onlyvisible --class '^kordemon$' 2>/dev/null | head -n 1)
    [[ -n $box ]]
}
box_gone() { ! xdotool search --onlyvisible --class '^kordemon$' 2>/dev/null | grep -qx "$box"; }

# expect_box CASE XDG_DATA_HOME TEXT: starts kordemon as the new user with that data folder, with
# stderr in a file; the message box must come up with the wrapper's TEXT, and Enter close it.
expect_box() {
    local name=$1 xdg=$2 text=$3
    (cd "$home" && exec "${as_user[@]}" "${user_env[@]}" XDG_DATA_HOME="$xdg" kordemon) \
        >"$work/log" 2>&1 &
    app_pid=$!
    box=""
    wait_for "$name: the message box" 300 box_up || return 1
    expect_contains "$name: the message box's caption" '"Кордемон"' "$(xprop -id "$box" _NET_WM_NAME)"
    expect_equal "$name: the message box's program" "$prefix/libexec/kordemon/kordemon-message" \
        "$(readlink "/proc/$(xdotool getwindowpid "$box")/exe")"
    expect_contains "$name: the wrapper's message" "$text" "$(cat "$work/log")"
    xdotool windowfocus --sync "$box" key Return
    wait_for "$name: the message box to close" 100 box_gone
}

echo "--- a data folder that cannot be made, without a terminal"
touch "$work/blocked"
if expect_box "no data folder" "$work/blocked" \
    "не удалось создать папку данных $work/blocked/kordemon"; then
    rc=0
    wait "$app_pid" || rc=$?
    app_pid=""
    expect_equal "no data folder: exit code after the message box" 1 "$rc"
fi
stop_app

# A folder the user cannot write in: the sample fails, the box says so, and the start goes on to
# the window, which reports the missing collection in its own words.
echo "--- a sample that cannot be made, without a terminal"
mkdir -p "$work/read-only/kordemon"
chmod 555 "$work/read-only/kordemon"
window_program() { [[ $(readlink "/proc/$app_pid/exe") == "$prefix/libexec/kordemon/kordemon" ]]; }
if expect_box "no sample" "$work/read-only" \
    "не удалось создать пример коллекции задач $work/read-only/kordemon/Kvex.db"; then
    wait_for "no sample: the window after the message box" 100 window_program
fi
stop_app

finish_checks relocated
