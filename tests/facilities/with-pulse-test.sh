#!/usr/bin/env bash
# Self-test of with-pulse: the private server's devices, status pass-through, teardown and isolation.
source "$(dirname "$0")/self-test-lib.sh"

devices() {
    "$facilities/with-pulse" sh -c '
        set -e
        [ "$(pactl get-default-sink)" = "$QUORIX_PULSE_MEETING_SINK" ]
        [ "$(pactl get-default-source)" = "$QUORIX_PULSE_MIC_SOURCE" ]
        pactl list short sinks | cut -f2 | grep -qx "$QUORIX_PULSE_MIC_SINK"
        pactl list sinks | grep -q "Description: $QUORIX_PULSE_MEETING_SINK_NAME\$"
        pactl list sources | grep -q "Description: $QUORIX_PULSE_MIC_NAME\$"
        [ "$(stat -c %a "$XDG_RUNTIME_DIR")" = 700 ]
        [ "$PULSE_SERVER" = "unix:$XDG_RUNTIME_DIR/pulse/native" ]'
}
check "default sink and source are the meeting sink and the virtual microphone" devices
check "the command's exit status is passed on" exit_status with-pulse
check "the command reads the wrapper's standard input" stdin_reaches_command with-pulse

server_gone_after_exit() {
    local runtime
    runtime=$("$facilities/with-pulse" sh -c 'echo "$XDG_RUNTIME_DIR"') || return 1
    [ -n "$runtime" ] && [ ! -e "$runtime" ]
}
check "the server and its directory are gone after the command" server_gone_after_exit
check "TERM to the wrapper ends the command and the server" \
    terminated_wrapper_cleans_up "$facilities/with-pulse" 'echo "$XDG_RUNTIME_DIR"'

# A module loaded on one server must not appear on a second server running at the same time.
parallel_servers_are_separate() {
    "$facilities/with-pulse" sh -c "
        pactl load-module module-null-sink sink_name=only_on_first >/dev/null &&
        echo \"\$PULSE_SERVER\" >'$work/first'
        while [ ! -e '$work/second-done' ]; do sleep 0.05; done" &
    local first=$!
    wait_for_file "$work/first" || { touch "$work/second-done"; return 1; }
    local seen
    seen=$("$facilities/with-pulse" sh -c 'echo "$PULSE_SERVER"; pactl list short sinks')
    touch "$work/second-done"
    wait "$first" || return 1
    [ "$(head -n1 <<<"$seen")" != "$(cat "$work/first")" ] && ! grep -q only_on_first <<<"$seen"
}
check "two servers running at once do not see each other" parallel_servers_are_separate
check "a killed wrapper's watchdog stops the server" \
    killed_wrapper_cleans_up "$facilities/with-pulse" 'echo "$XDG_RUNTIME_DIR"'
finish
