// Word timings: word-level start and end times for one segment of a finished whisper.cpp run.
//
// whisper.cpp estimates a start and end for every token (in centiseconds, -1 when it has none). Tokens are
// sub-words: a word begins with a token whose text starts with a space, punctuation sticks to the word
// before it, and special tokens ("[_BEG_]", timestamps) are dropped. Missing times are filled from the
// neighbours and the bounds of the audio, and words shorter than 0.12 s are merged with a neighbour, since
// such estimates say little on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "whisper/whisper_api.h"

namespace veska::whisper {

// One token of a segment; times in centiseconds from the start of the transcribed audio, -1 when unknown.
struct RawToken {
    std::string text;
    std::int64_t t0 = -1;
    std::int64_t t1 = -1;
};

// One word; times in seconds, start <= end.
struct WordTiming {
    std::string word;
    double start = 0.0;
    double end = 0.0;

    bool operator==(const WordTiming &) const = default;
};

// Groups a segment's tokens into words, with every time clamped to [offset, total] (centiseconds).
// Absent when the segment yields no words.
std::optional<std::vector<WordTiming>> group_tokens_into_words(std::vector<RawToken> tokens, std::int64_t offset,
                                                               std::int64_t total);

// Groups the tokens of `segment` of a finished run (api::segment_tokens). Absent for a segment index the run
// does not have.
std::optional<std::vector<WordTiming>> words_from_state(const api::Context &context, const api::State &run,
                                                        int segment, std::int64_t offset, std::int64_t total);

}  // namespace veska::whisper
