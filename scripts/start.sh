#!/usr/bin/env bash
# Builds everything and starts the desktop application. It needs a display and a D-Bus session bus (a
# desktop session has both); a second start brings the running one's window forward.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
exec "$root/build/bin/quorix-qelm-desktop"
