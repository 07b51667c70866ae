#!/usr/bin/env bash
# How long the window stops answering while other programs take a large picture from its
# clipboard. kordemon runs under its own Xvfb with a 4000 x 3000 picture in its first task; the
# picture is copied with "Изображение" → "Скопировать в буфер", then taken with
# `xclip -o -t image/png` and `-t image/bmp`. All the while a probe asks the window for the
# clipboard's TARGETS every 20 ms: the window answers that from its event loop, so the longest
# answer is the longest freeze. A measurement, not a test.
#
# usage: bench/clipboard_freeze.sh [BUILD_DIR]   (default: build; needs app/kordemon, tools/kvexdb)
set -euo pipefail
# shellcheck source=../scripts/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/xvfb.sh"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-$root/build}")
kordemon=$build/app/kordemon
kvexdb=$build/tools/kvexdb
for tool in Xvfb xdotool xclip sqlite3 python3 identify; do
    command -v "$tool" >/dev/null || {
        echo "clipboard_freeze.sh: $tool is missing" >&2
        exit 1
    }
done

work=$(mktemp -d)
app_pid="" probe_pid="" server_pid=""
cleanup() {
    for pid in $probe_pid $server_pid $app_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT

wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || {
            echo "clipboard_freeze.sh: gave up waiting for: $*" >&2
            exit 1
        }
        sleep 0.05
    done
}

start_xvfb "$work"
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A 4000 x 3000 24-bit picture of diagonal bands (compresses like a drawing, not like noise).
python3 - "$work/big.bmp" <<'PY'
import struct, sys
w, h = 4000, 3000
row = bytes((x * 7 + c * 50) & 255 for x in range(w) for c in range(3))
head = struct.pack('<2sIHHI', b'BM', 54 + w * h * 3, 0, 0, 54)
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, w * h * 3, 0, 0, 0, 0)
with open(sys.argv[1], 'wb') as f:
    f.write(head + info)
    for y in range(h):
        f.write(row[(y * 3) % 300:] + row[:(y * 3) % 300])
PY
mkdir "$work/tasks"
"$kvexdb" init --sample "$work/tasks/Kvex.db" >/dev/null
sqlite3 "$work/tasks/Kvex.db" "UPDATE Kvex SET Dec = readfile('$work/big.bmp') WHERE ID = 1"

(cd "$work/tasks" && exec "$kordemon") >"$work/kordemon.log" 2>&1 &
app_pid=$!
has_window() { [[ -n $(xdotool search --all --onlyvisible --pid "$app_pid" --name '^ОРБЕН$' 2>/dev/null) ]]; }
wait_for 30 has_window
window=$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^ОРБЕН$' | head -n 1)
sleep 1

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# probe COMMAND...: runs COMMAND every 20 ms, one line per answer, "SENT_MS LATENCY_MS".
probe() {
    while :; do
        local start
        start=$(now_ms)
        "$@" >/dev/null 2>&1 || true
        echo "$start $(($(now_ms) - start))"
        sleep 0.02
    done
}
window_probe() { probe xclip -o -selection clipboard -t TARGETS; }
# The X server alone answers this one: its delays are the server's and the machine's, not ours.
server_probe() { probe xprop -root _NET_SUPPORTED; }

# Functions' drop-down arrow, then "Изображение" → its fourth entry.
menus_open() { (($(xdotool search --all --onlyvisible --pid "$app_pid" --name '' 2>/dev/null | wc -l) > 1)); }
copy_to_clipboard() {
    xdotool mousemove --window "$window" --sync 76 20 click 1
    wait_for 10 menus_open
    xdotool key Down Down Down Down Right Down Down Down
    sleep 0.3
    xdotool key Return
}

offers() { xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx "$1"; }

# The probe's answers with the window idle, for the machine's own delays.
window_probe >"$work/idle" &
probe_pid=$!
sleep 3
kill "$probe_pid"
wait "$probe_pid" 2>/dev/null || true
sort -k2,2n "$work/idle" | awk '{ v[NR] = $2 } END { printf "idle window: %d answers, median %d ms, longest %d ms\n", NR, v[int((NR + 1) / 2)], v[NR] }'

window_probe >"$work/probe" &
probe_pid=$!
server_probe >"$work/server" &
server_pid=$!
copied=$(now_ms)
copy_to_clipboard
wait_for 30 offers image/bmp
echo "image/bmp offered $(($(now_ms) - copied)) ms after the copy was chosen"
wait_for 30 offers image/png
echo "image/png offered $(($(now_ms) - copied)) ms after the copy was chosen"
for type in image/png image/bmp; do
    start=$(now_ms)
    xclip -o -selection clipboard -t "$type" >"$work/taken"
    echo "xclip -o -t $type: $(($(now_ms) - start)) ms, $(stat -c %s "$work/taken") bytes," \
        "$(identify -format '%wx%h' "$work/taken")"
done
kill "$probe_pid" "$server_pid"
wait "$probe_pid" "$server_pid" 2>/dev/null || true
probe_pid="" server_pid=""
longest() {
    echo "$1: $(wc -l <"$2") answers; the five longest (ms after the copy was chosen: ms):"
    sort -k2,2nr "$2" | head -n 5 | awk -v t0="$copied" '{ printf "  %6d: %d\n", $1 - t0, $2 }'
}
longest "the window (TARGETS)" "$work/probe"
longest "the X server alone (xprop -root)" "$work/server"
