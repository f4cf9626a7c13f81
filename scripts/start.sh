#!/usr/bin/env bash
# Builds everything and starts the application. Until the desktop application exists this is the engine,
# reading JSON-lines requests from the terminal, with its database and models under build/run/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
mkdir -p "$root/build/run/models"
exec "$root/build/bin/veska-engine" --db "$root/build/run/veska.sqlite" --models "$root/build/run/models"
