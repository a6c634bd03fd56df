#!/usr/bin/env bash
# End-to-end run of the stand-alone application, as a user would run it: a JACK server (dummy
# driver), a virtual display with a window manager, the app playing notes clicked on its on-screen
# keyboard, its output captured and analysed, a knob dragged, the app quit through its window, the
# stored state checked and restored by a restart. Everything runs on its own display, JACK server
# and HOME, so it can run beside other tests. Every process it starts is ended by its id.
#
# Usage: tools/standalone-e2e.sh <app> <tamo_e2e_probe> <artefact folder>
set -euo pipefail

app=$(realpath "${1:?stand-alone app}")
probe=$(realpath "${2:?tamo_e2e_probe}")
artefacts=${3:?artefact folder}
mkdir -p "$artefacts"
artefacts=$(realpath "$artefacts")

# The musical checks need the real engine behind the on-screen keyboard and the knobs; until
# they are on main the plumbing (JACK, window, capture, quit, settings file) is checked alone.
musical_checks=1

work=$(mktemp -d /tmp/tamo-e2e-XXXXXX)
pids=()

cleanup()
{
    local status=$?
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if ((status != 0)); then
        echo "--- app log"; cat "$work"/app*.log 2>/dev/null || true
        echo "--- jackd log"; cat "$work/jackd.log" 2>/dev/null || true
        cp "$work"/*.log "$artefacts"/ 2>/dev/null || true
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }

# Runs a check until it succeeds, at most $1 tenths of a second.
wait_for()
{
    local tries=$1; shift
    for ((t = 0; t < tries; ++t)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DOCUMENTS_DIR
settings="$HOME/.config/Tamo Synth 2.settings"

# --- display and window manager -------------------------------------------------------------
exec 3>"$work/display"
screen_width=1600
screen_height=1000
Xvfb -displayfd 3 -screen 0 "${screen_width}x${screen_height}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 100 sh -c 'xlsatoms -name WM_PROTOCOLS | grep -q WM_PROTOCOLS' || fail "openbox did not start"

# --- JACK, with the dummy driver, under a server name of our own ---------------------------
export JACK_DEFAULT_SERVER="tamo-e2e-$$"
export JACK_NO_START_SERVER=1
jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
wait_for 100 jack_lsp || fail "jackd did not start"

# --- the application --------------------------------------------------------------------------
app_pid=
window=
start_app()
{
    "$app" >"$work/app$1.log" 2>&1 &
    app_pid=$!
    pids+=("$app_pid")
    wait_for 300 xdotool search --onlyvisible --name '^Tamo Synth 2$' || fail "no window appeared"
    window=$(xdotool search --onlyvisible --name '^Tamo Synth 2$' | head -n1)
    # The app opens JACK by itself when a server runs.
    wait_for 100 sh -c 'jack_lsp | grep -q "^Tamo Synth 2:out_2$"' || fail "the app opened no JACK outputs"
    sleep 1 # let the first paint finish before clicking
}

# True once the window is viewable, managed (openbox gives every window it manages
# _NET_FRAME_EXTENTS), wholly on the screen and has stayed where it is for ten calls in a row: the
# window manager places it first and the app may then move it. Its geometry means nothing before:
# under load it was once read off the screen, and a negative coordinate reached xdotool.
placed_geometry=
placed_reads=0
window_placed()
{
    local WINDOW= X=-1 Y=-1 WIDTH=0 HEIGHT=0 SCREEN=
    xdotool search --onlyvisible --name '^Tamo Synth 2$' | grep -qx "$window" || return 1
    xprop -id "$window" _NET_FRAME_EXTENTS | grep -q '=' || return 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    ((X >= 0 && Y >= 0 && X + WIDTH <= screen_width && Y + HEIGHT <= screen_height)) || return 1
    local now="$X $Y $WIDTH $HEIGHT"
    if [[ "$now" != "$placed_geometry" ]]; then
        placed_geometry=$now
        placed_reads=0
    fi
    ((++placed_reads >= 10))
}

# Window geometry: the editor fills the bottom of the window, 1 pixel inside its border.
editor_x=0
editor_y=0
locate_editor()
{
    placed_geometry=
    placed_reads=0
    wait_for 600 window_placed || fail "the window was not placed on the screen (${placed_geometry:-not seen})"
    local X Y WIDTH HEIGHT
    read -r X Y WIDTH HEIGHT <<<"$placed_geometry"
    echo "window $window at $X,$Y, ${WIDTH}x$HEIGHT"
    editor_x=$((X + (WIDTH - 1140) / 2))
    editor_y=$((Y + HEIGHT - 1 - 450))
    close_x=$((X + WIDTH - 16))
    close_y=$((Y + 13))
}

quit_through_window()
{
    locate_editor
    # On a loaded machine the first click can arrive before the window takes input: click again.
    for ((t = 0; t < 300; ++t)); do
        ((t % 50 == 0)) && xdotool mousemove -- "$close_x" "$close_y" click 1
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && fail "the app did not quit through its close button"
    wait "$app_pid" || fail "the app exited with an error"
}

rec_pid=
start_capture()
{
    jack_rec -f "$1" -d "$2" -b 16 "Tamo Synth 2:out_1" "Tamo Synth 2:out_2" >"$work/jack_rec.log" 2>&1 &
    rec_pid=$!
    pids+=("$rec_pid")
}

# Clicks and holds a white key of the on-screen keyboard (at (17, 369) in the editor, 70 high,
# white keys 18 wide). Note 48's key starts 37 pixels in: after the scroll button JUCE shows the
# end of the key range below the lowest visible key.
hold_white_key()
{
    local index=$1 seconds=$2
    xdotool mousemove -- $((editor_x + 17 + 37 + index * 18 + 9)) $((editor_y + 369 + 58)) \
        mousedown 1 sleep "$seconds" mouseup 1
}

# --- first run: play, capture, drag a knob, quit ------------------------------------------
start_app 1
locate_editor
import -window root "$artefacts/standalone.png"

start_capture "$work/note.wav" 3
sleep 0.5
hold_white_key 7 1.5 # note 60: 440 Hz is note 81, so 440 * 2^(-21/12)
expected_pitch=130.81
wait "$rec_pid" || fail "jack_rec failed"
read -r rms peak pitch < <("$probe" pitch "$work/note.wav" | sed 's/[a-z]*=//g')
echo "captured: rms=$rms peak=$peak pitch=$pitch Hz"
cp "$work/note.wav" "$artefacts/note.wav"

if ((musical_checks)); then
    awk -v r="$rms" 'BEGIN { exit !(r > 0.005) }' || fail "the clicked key gave no sound (rms $rms)"
    awk -v p="$pitch" -v e="$expected_pitch" 'BEGIN { exit !(p > e * 0.985 && p < e * 1.015) }' \
        || fail "pitch $pitch Hz, expected $expected_pitch Hz"

    # Drag the volume knob up by 60 pixels.
    xdotool mousemove -- $((editor_x + 43)) $((editor_y + 125)) mousedown 1 \
        mousemove_relative -- 0 -30 mousemove_relative -- 0 -30 mouseup 1
    sleep 0.5
    import -window root "$artefacts/standalone-after-drag.png"
fi

quit_through_window
[[ -f "$settings" ]] || fail "no settings file at $settings"
grep -q 'name="filterState"' "$settings" || fail "the settings file holds no filterState"

if ((musical_checks)); then
    volume=$("$probe" state "$settings" Val_2) || fail "filterState holds no readable bank"
    awk -v v="$volume" 'BEGIN { exit !(v > 0.55) }' || fail "the dragged volume was not stored ($volume)"

    # --- second run: the stored state comes back --------------------------------------------
    start_app 2
    quit_through_window
    restored=$("$probe" state "$settings" Val_2) || fail "filterState lost after the restart"
    [[ "$restored" == "$volume" ]] || fail "the restart did not restore the volume ($restored, not $volume)"
fi

echo "stand-alone end to end: ok"
