#!/usr/bin/env bash
# Builds everything and runs every test: the GoogleTest programs and the script-driven tests, all through
# CTest. Tests that need a private audio server, secret store or display start their own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
