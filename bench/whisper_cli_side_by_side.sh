#!/usr/bin/env bash
# Whole-file transcription side by side with whisper.cpp's own whisper-cli, built from the same pinned source
# with the same build type, on the same random-weight models, audio, threads, beam size, temperature, prompt
# and alignment settings as an ordinary transcription (what meeting.transcribe runs):
#
#   bench/whisper_cli_side_by_side.sh [ROUNDS = 5 [MODEL... = tiny small]]
#
# Ours: the "whole run" of build/bin/transcription_bench at the tier's threads (a fresh state and one run).
# whisper-cli: its own "total time" minus its "load time" (state, spectrogram, encoder, decoder), median over
# ROUNDS runs. The ratio is ours over theirs. whisper-cli is built once into build/whisper-cli/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
shift || true
models=("$@")
[ ${#models[@]} -gt 0 ] || models=(tiny small)
wav="$root/tests/data/audio/jfk.wav"

cli_build="$root/build/whisper-cli"
if [ ! -x "$cli_build/bin/whisper-cli" ]; then
  cmake -S "$root/.deps/whisper.cpp" -B "$cli_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_SHARED_LIBS=OFF -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF \
    -DWHISPER_SDL2=OFF -DGGML_OPENMP=OFF -DGGML_CCACHE=OFF >/dev/null
  cmake --build "$cli_build" --target whisper-cli -j "${BUILD_JOBS:-6}" >/dev/null
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The settings of an ordinary transcription on this machine, as transcription_bench prints them.
ours=$("$root/build/bin/transcription_bench" "$wav" "$rounds" "${models[@]}")
threads=$(printf '%s\n' "$ours" | awk -F'|' '/^\| tiny|^\| small/ { t = $3 } END { gsub(/ /, "", t); print t }')
beam=$(printf '%s\n' "$ours" | sed -n 's/.*beam size \([0-9]*\),.*/\1/p')
temperature=$(printf '%s\n' "$ours" | sed -n 's/.*temperature \([0-9.]*\),.*/\1/p')
prompt=$(printf '%s\n' "$ours" | sed -n 's/^prompt: //p')
printf '%s\n\n' "$ours"

echo "| model | threads | ours ms | whisper-cli ms | ratio |"
echo "|---|---|---|---|---|"
for model in "${models[@]}"; do
  file="$root/build/bench-models/ggml-$model.bin"
  our_ms=$(printf '%s\n' "$ours" | awk -F'|' -v m=" $model " -v t=" $threads " '$2 == m && $3 == t { gsub(/ /, "", $4); print $4 }')
  cli_ms=$(for _ in $(seq "$rounds"); do
    "$cli_build/bin/whisper-cli" -m "$file" -f "$wav" -t "$threads" -bs "$beam" -tp "$temperature" -l auto \
      --prompt "$prompt" -nt -ml 200 -sns -dtw "$model" -nfa -nth 0.55 2>&1 >/dev/null |
      awk '/load time/ { load = $(NF-1) } /total time/ { total = $(NF-1) } END { print total - load }'
  done | median)
  awk -v m="$model" -v t="$threads" -v o="$our_ms" -v c="$cli_ms" \
    'BEGIN { printf "| %s | %s | %.0f | %.0f | %.2f |\n", m, t, o, c, o / c }'
done
