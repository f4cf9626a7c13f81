# Checks shared by the facilities' self-tests (sourced).
set -u
facilities=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}

# wait_for_file FILE: polls for a non-empty FILE for up to 20 seconds.
wait_for_file() {
    local deadline=$((SECONDS + 20))
    until [ -s "$1" ]; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

# exit_status WRAPPER: the status of WRAPPER around a command that exits with 3 (must be 3).
exit_status() {
    local status=0
    "$facilities/$1" sh -c 'exit 3' || status=$?
    [ "$status" = 3 ]
}

# stdin_reaches_command WRAPPER: the command reads the wrapper's standard input.
stdin_reaches_command() {
    [ "$(echo through | "$facilities/$1" cat)" = through ]
}

# terminated_wrapper_cleans_up WRAPPER PROBE: runs WRAPPER around a long sleep that first writes PROBE's
# output (a path the service owns) to a file, sends TERM to the wrapper, and checks that the command's
# status comes back and the path has gone.
terminated_wrapper_cleans_up() {
    "$1" sh -c "$2 >'$work/owned'; exec sleep 60" &
    local wrapper=$!
    wait_for_file "$work/owned" || return 1
    kill -TERM "$wrapper"
    local status=0
    wait "$wrapper" || status=$?
    [ "$status" = 143 ] && [ ! -e "$(cat "$work/owned")" ]
}

# killed_wrapper_cleans_up WRAPPER PROBE: as above, but the wrapper is killed outright (as a test runner's
# time-out does), so its watchdog must stop the service; the command itself is left to whoever killed it.
killed_wrapper_cleans_up() {
    rm -f "$work/owned"
    "$1" sh -c "$2 >'$work/owned'; echo \$\$ >'$work/command'; exec sleep 60" &
    local wrapper=$!
    wait_for_file "$work/command" || return 1
    kill -KILL "$wrapper"
    wait "$wrapper" 2>/dev/null
    kill -TERM "$(cat "$work/command")"
    local owned deadline=$((SECONDS + 20))
    owned=$(cat "$work/owned")
    while [ -e "$owned" ]; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

finish() {
    if ((failures > 0)); then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
}
