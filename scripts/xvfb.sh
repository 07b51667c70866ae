# shellcheck shell=bash
# Sourced by the scripts that run the real window: an X server of their own, on a free display.
# -noreset: a window that connects while the last client's server reset runs would be refused.

# start_xvfb FOLDER [XVFB OPTION...]: starts Xvfb, waits until it accepts clients and exports
# DISPLAY; its process is xvfb_pid, its output FOLDER/xvfb.log. Fails after 20 s. The screen is
# 1280x1024 unless XVFB_SCREEN says another (WIDTHxHEIGHTxDEPTH).
start_xvfb() {
    local folder=$1
    shift
    # Emptied here, not by the redirection below, which the background child makes: a server
    # started again would else find the last one's number there before the child truncates it.
    : >"$folder/display"
    Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset "$@" \
        3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local deadline=$((SECONDS + 20))
    # Xvfb writes the display's number once it accepts clients.
    until grep -q '^[0-9]' "$folder/display"; do
        if ((SECONDS >= deadline)) || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "Xvfb did not start:" >&2
            cat "$folder/xvfb.log" >&2
            return 1
        fi
        sleep 0.1
    done
    DISPLAY=":$(head -n 1 "$folder/display")"
    export DISPLAY
}

# stop_xvfb: ends the server start_xvfb started, if there is one.
stop_xvfb() {
    if [[ -n ${xvfb_pid:-} ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    fi
}
