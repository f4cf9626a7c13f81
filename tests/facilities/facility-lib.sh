# Shared steps of the test facilities (sourced by with-pulse and with-display, never run on its own).
#
# A facility wrapper makes a private directory, starts one service in it, runs the wrapped command with the
# service's environment and tears everything down afterwards. Teardown runs from an EXIT trap, so it also
# happens when the command fails or the wrapper is interrupted. A wrapper that is killed outright (SIGKILL,
# as a test runner's time-out may do) cannot run a trap; for that case a detached watchdog notices that the
# wrapper is gone and performs the same teardown, so no daemon outlives its test.

facility_name=${0##*/}

facility_fail() {
    echo "$facility_name: $*" >&2
    exit 125
}

# facility_make_dir: a fresh private directory (mode 0700) in $facility_dir.
facility_make_dir() {
    facility_dir=$(mktemp -d "${TMPDIR:-/tmp}/quorix-$facility_name.XXXXXX") ||
        facility_fail "cannot create a private directory"
    chmod 0700 "$facility_dir"
}

# facility_wait_until SECONDS COMMAND...: polls COMMAND (quietly) until it succeeds or the deadline passes.
facility_wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        if ((SECONDS >= deadline)); then
            return 1
        fi
        sleep 0.05
    done
}

# facility_stop_pid PID: TERM, then KILL if the process is still there after five seconds.
facility_stop_pid() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    if ! facility_wait_until 5 facility_pid_gone "$pid"; then
        kill -KILL "$pid" 2>/dev/null
    fi
    # Reap it when it is our own child; a daemonised process is not, and wait then fails quietly.
    wait "$pid" 2>/dev/null || true
}

# A daemon that has exited but is not yet reaped by init (a zombie) counts as gone.
facility_pid_gone() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    [ "${stat%% *}" = Z ]
}

# facility_start_watchdog STOP_COMMAND: starts a detached watchdog that, once this wrapper has disappeared
# without tearing down itself, runs STOP_COMMAND (a bash command line that may use these functions) and
# removes $facility_dir.
facility_start_watchdog() {
    local stop_command=$1
    setsid -f bash -c '
        source "$1"
        echo $$ >"$2/watchdog.pid"
        while kill -0 "$3" 2>/dev/null; do sleep 1; done
        if [ -d "$2" ]; then
            eval "$4"
            rm -rf "$2"
        fi
    ' facility-watchdog "${BASH_SOURCE[0]}" "$facility_dir" "$$" "$stop_command" </dev/null >/dev/null 2>&1
    facility_wait_until 5 test -s "$facility_dir/watchdog.pid"
}

facility_stop_watchdog() {
    if [ -s "$facility_dir/watchdog.pid" ]; then
        kill -TERM "$(cat "$facility_dir/watchdog.pid")" 2>/dev/null || true
    fi
}

# facility_run COMMAND...: runs the wrapped command and exits with its status. The command runs as a child
# (not exec) so that the EXIT trap can tear the service down afterwards; TERM, INT and HUP are passed on to
# it. Standard input is handed over explicitly: a background job would otherwise read /dev/null.
facility_run() {
    "$@" <&0 &
    local child=$!
    trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
    # A trapped signal ends wait early: wait again until the command has ended. Bash keeps the status of a
    # finished child, so the last wait reads the command's own status even when it was already reaped.
    wait "$child"
    while kill -0 "$child" 2>/dev/null; do
        wait "$child"
    done
    local status=0
    wait "$child" || status=$?
    exit "$status"
}
