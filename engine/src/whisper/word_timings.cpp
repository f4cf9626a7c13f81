// Word timings; see word_timings.h.
#include "whisper/word_timings.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "text/utf8.h"

namespace veska::whisper {
namespace {

constexpr double kMinWordSeconds = 0.12;

// Every character is printable ASCII other than a letter, a digit or the space.
bool is_punctuation(std::string_view text) {
    // Bytes of a non-ASCII character fall outside these ranges whether char is signed or not, so a
    // token such as "é" counts as word text.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
    });
}

bool known(std::int64_t time) { return time >= 0; }

}  // namespace

std::optional<std::vector<WordTiming>> group_tokens_into_words(std::vector<RawToken> tokens, std::int64_t offset,
                                                               std::int64_t total) {
    // Trimming serves the test only: the kept tokens retain their leading space, which marks word
    // starts further down.
    std::erase_if(tokens, [](const RawToken &token) {
        auto t = quorix::text::trim_whitespace(token.text);
        return t.empty() || t.starts_with("[_");
    });
    // An empty list ends here too, since none_of is true for it.
    if (std::none_of(tokens.begin(), tokens.end(),
                     [](const RawToken &t) { return known(t.t0) && known(t.t1); })) {
        return std::nullopt;
    }

    // A token without a start begins where the last known end left off.
    std::int64_t running = offset;
    // With offset 0 and tokens (0, 50), (-1, -1), (80, 100), the middle one gets start 50 here and
    // end 80 in the backward pass.
    for (auto &token : tokens) {
        if (!known(token.t0)) token.t0 = running;
        if (known(token.t1) && token.t1 > running) running = token.t1;
    }
    // A token without an end lasts until the next token's start (the end of the audio for the last).
    running = total;
    // Runs backwards and relies on the first pass having given every token a start. An end that
    // lies before its own start is raised to it.
    for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
        if (!known(token->t1)) {
            token->t1 = std::max(running, token->t0);
        } else if (token->t1 < token->t0) {
            token->t1 = token->t0;
        }
        running = token->t0;
    }

    const double low = static_cast<double>(offset) / 100.0;
    // std::clamp needs low <= high, so a total below the offset narrows the range to the offset
    // alone.
    const double high = std::max(low, static_cast<double>(total) / 100.0);
    auto seconds = [&](std::int64_t centiseconds) {
        return std::clamp(static_cast<double>(centiseconds) / 100.0, low, high);
    };

    std::vector<WordTiming> words;
    for (const auto &token : tokens) {
        const auto text = quorix::text::trim_whitespace(token.text);
        const bool punctuation = is_punctuation(text);
        // " Hello", ",", " wor", "ld" become "Hello," and "world". The first word needs no leading
        // space, and punctuation never opens a word, even after a space.
        if (!punctuation && (quorix::text::starts_with_whitespace(token.text) || words.empty())) {
            words.push_back({std::string(text), seconds(token.t0), seconds(token.t1)});
        } else if (!words.empty()) {
            auto &last = words.back();
            last.word += text;
            last.end = std::max(seconds(token.t1), last.start);
        }
        // Punctuation before the first word has nothing to stick to.
    }
    for (auto &word : words) word.end = std::max(word.end, word.start);

    std::vector<WordTiming> kept;
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto &word = words[i];
        if (word.end - word.start >= kMinWordSeconds) {
            kept.push_back(std::move(word));
        } else if (i + 1 < words.size()) {
            // Takes the next word along and skips it in the loop; the pair is not measured again.
            // "a" at 1.00-1.05 and "cat" at 1.05-1.40 give "a cat" at 1.00-1.40.
            auto &next = words[++i];
            kept.push_back({word.word + " " + next.word, word.start, std::max(next.end, word.start)});
        } else if (!kept.empty()) {
            kept.back().word += " " + word.word;
            kept.back().end = std::max(kept.back().end, word.end);
        } else {
            // The segment's only word stays, however short.
            kept.push_back(std::move(word));
        }
    }
    // Reached when the segment held nothing but punctuation.
    if (kept.empty()) return std::nullopt;
    return kept;
}

std::optional<std::vector<WordTiming>> words_from_state(const api::Context &context, const api::State &run,
                                                        int segment, std::int64_t offset, std::int64_t total) {
    std::vector<RawToken> tokens;
    // A segment index the run does not have gives no tokens, which the grouping turns into an
    // absent result.
    for (api::Token &token : api::segment_tokens(context, run, segment))
        tokens.push_back({std::move(token.text), token.t0, token.t1});
    return group_tokens_into_words(std::move(tokens), offset, total);
}

}  // namespace veska::whisper
