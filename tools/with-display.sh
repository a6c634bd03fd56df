#!/usr/bin/env bash
# Runs a command under a virtual X display with a window manager. JUCE 7 aborts with BadAtom when
# it opens a window on a bare Xvfb, because only a window manager creates WM_PROTOCOLS.
set -euo pipefail
if [[ -z "${TAMO_INSIDE_XVFB:-}" ]]; then
    export TAMO_INSIDE_XVFB=1
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

openbox >/dev/null 2>&1 &
wm_pid=$!
trap 'kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true' EXIT
# Wait until openbox is fully up (it then sets _NET_SUPPORTING_WM_CHECK on the root window), not
# only until WM_PROTOCOLS exists: a window test that started earlier once died with BadAtom.
for _ in $(seq 1 100); do
    xlsatoms -name WM_PROTOCOLS 2>/dev/null | grep -q WM_PROTOCOLS \
        && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done
"$@"
