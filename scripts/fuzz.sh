#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan into build-fuzz/ and runs one of them
# for a bounded time. Usage: scripts/fuzz.sh <target> [seconds=300] [extra libFuzzer flags...]
# Targets: the fuzz/*_fuzzer.cpp file names without extension. The corpus is kept in build-fuzz/corpus/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: scripts/fuzz.sh <target> [seconds] [libFuzzer flags...]}
seconds=${2:-300}
shift $(( $# >= 2 ? 2 : 1 ))
SETUP_EXTRA_PACKAGES="clang libclang-rt-14-dev" "$root/scripts/setup.sh"
build="$root/build-fuzz"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORIX_FUZZ=ON -DQUORIX_BUILD_DESKTOP=OFF \
    -DCMAKE_C_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined" \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
fi
cmake --build "$build" --target "$target"
mkdir -p "$build/corpus/$target"
seeds="$root/fuzz/seeds/$target"
[ -d "$seeds" ] || seeds=""
"$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 "$@" \
  "$build/corpus/$target" $seeds
