#!/usr/bin/env bash
# Self-test of with-display: the screen, the optional window manager, status pass-through and teardown.
source "$(dirname "$0")/self-test-lib.sh"

screen() {
    local info
    info=$("$facilities/with-display" xdpyinfo) || return 1
    grep -q 'dimensions: *1280x800 pixels' <<<"$info" && grep -q 'depth of root window: *24 planes' <<<"$info"
}
check "the screen is 1280x800 at depth 24" screen

wm_check() {
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}
export -f wm_check
check "no window manager by default" "$facilities/with-display" bash -c '! wm_check'
check "WITH_DISPLAY_WM=1 starts a window manager" env WITH_DISPLAY_WM=1 "$facilities/with-display" bash -c wm_check
check "the command's exit status is passed on" exit_status with-display
check "the command reads the wrapper's standard input" stdin_reaches_command with-display

display_gone_after_exit() {
    local display
    display=$(WITH_DISPLAY_WM=1 "$facilities/with-display" sh -c 'echo "$DISPLAY"') || return 1
    [ -n "$display" ] && [ ! -e "/tmp/.X11-unix/X${display#:}" ]
}
check "the display is gone after the command" display_gone_after_exit
check "TERM to the wrapper ends the command and the display" \
    terminated_wrapper_cleans_up "$facilities/with-display" 'echo "/tmp/.X11-unix/X${DISPLAY#:}"'
check "a killed wrapper's watchdog stops the display" \
    killed_wrapper_cleans_up "$facilities/with-display" 'echo "/tmp/.X11-unix/X${DISPLAY#:}"'
finish
