#!/usr/bin/env bash
# The real window on a laptop screen of 1366x768 at 150 % scaling, in an Xvfb of its own: the
# whole window must be on the screen, however small the room below its design size.
#
# usage: small-screen.sh WINDOW MAKE_TASK_FILE
set -euo pipefail
# shellcheck source=../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
# shellcheck source=../../scripts/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"

window=$(realpath "${1:?usage: small-screen.sh WINDOW MAKE_TASK_FILE}")
make_task_file=$(realpath "${2:?usage: small-screen.sh WINDOW MAKE_TASK_FILE}")

require_tools small-screen.sh Xvfb xdotool

make_work_folder
clean_up_at_exit

XVFB_SCREEN=1366x768x24 start_xvfb "$work"
"$make_task_file" "$work/Kvex.db" "Найдите угол."
(cd "$work" && exec env HOME="$work" QT_SCALE_FACTOR=1.5 "$window") >"$work/log" 2>&1 &
app_pid=$!

id=""
for ((tries = 0; tries < 300; ++tries)); do
    id=$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^ОРБЕН$' 2>/dev/null | head -n 1) &&
        [[ -n $id ]] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
[[ -n $id ]] || {
    fail "no window; it said: $(cat "$work/log")"
    finish_checks "small-screen.sh"
}

eval "$(xdotool getwindowgeometry --shell "$id")"
# shellcheck disable=SC2153 # X, Y, WIDTH and HEIGHT come from xdotool
{
    ((X >= 0 && Y >= 0)) || fail "the window starts off the screen at $X,$Y"
    ((X + WIDTH <= 1366)) || fail "the window is $WIDTH wide at x $X, past the screen's 1366"
    ((Y + HEIGHT <= 768)) || fail "the window is $HEIGHT high at y $Y, past the screen's 768"
    ((HEIGHT >= 700)) || fail "the window is only $HEIGHT high: it shrank more than the screen asks"
}
finish_checks "small-screen.sh"
