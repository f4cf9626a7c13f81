// How a live chunk is run on a build without GPU acceleration: the thread count, the encoder window and the
// live context's attention.
//
// A live chunk is a couple of seconds of audio that must be transcribed in about as long, while whole
// recordings keep the settings of an ordinary transcription. On a CPU-only machine the tier's thread count
// (meant for machines whose GPU does the heavy work) is not the fastest: ggml's CPU kernels stop gaining
// beyond a handful of threads and lose badly once the threads contend with each other and with the rest of
// the machine. The table in live_tuning.cpp comes from bench/live_chunk_bench on this kind of machine.
//
// The encoder window: whisper.cpp encodes a whole 30 s window whatever the audio's length; sizing the window
// to the chunk (as whisper.cpp's streaming example offers) is the largest saving but changes what the model
// sees. It is on: without it a live chunk of the `small` model takes several times its own length on a
// CPU-only machine (bench/live_recording_bench). The window always covers the whole chunk: a window shorter
// than the audio would drop the rest of it (and with DTW alignment end the process inside whisper.cpp).
#pragma once

#include <cstddef>

namespace veska::whisper {

struct LiveTuning {
    bool size_encoder_window = false;
};

// What the engine uses.
inline constexpr LiveTuning kLiveTuning{.size_encoder_window = true};

struct LiveRunShape {
    int threads = 4;
    int audio_context = 0;  // encoder positions; 0: the model's whole window

    bool operator==(const LiveRunShape &) const = default;
};

// The whole encoder window of every Whisper model: 30 s in positions of 20 ms (320 samples at 16 kHz).
inline constexpr int kWholeEncoderWindow = 1500;

// Whether an encoder window of `audio_context` positions (0: the whole window) holds `samples` of 16 kHz audio
// that is not longer than the whole window; audio longer than that is run window by window, only ever with 0.
bool window_covers(int audio_context, std::size_t samples);

// Whether the live context uses flash attention. With a GPU back end it does: there it is a real saving, which
// DTW alignment rules out for the model's own context. On the CPU it saves nothing (whisper-cli, 2 s chunk,
// window 128: the same encoder and decoder-step times with and without it) and its half-precision accumulation
// moves the decoder's probabilities: on the benchmark's random-weight `small`, 3 of 6 chunks fell into the
// temperature fallback with it (300-400 decoder steps instead of 5), none without.
inline constexpr bool live_flash_attention(bool use_gpu) { return use_gpu; }

// Threads for a live chunk on a machine with `cores` usable processor threads (at least 1).
int live_threads(unsigned cores);

// The encoder window for `samples` of 16 kHz audio: the chunk's positions and a margin, rounded up to a
// multiple of 32; 0 (the whole window) when that would not be shorter than the whole window.
int encoder_window_for(std::size_t samples);

// The run shape of one live chunk of `samples` on a machine with `cores` usable processor threads.
LiveRunShape live_run_shape(unsigned cores, std::size_t samples, LiveTuning tuning = kLiveTuning);

}  // namespace veska::whisper
