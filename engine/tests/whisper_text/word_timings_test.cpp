// Grouping whisper.cpp tokens into timed words. Token times are centiseconds, word times seconds.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "whisper/word_timings.h"

namespace veska::whisper {

// Checks how raw token times become words: first with hand-written tokens given to
// group_tokens_into_words, then with words_from_state on a real state that has decoded nothing. A
// table row carries its tokens, the window they lie in and the expected words, where nullopt
// stands for no result at all. PrintTo makes GoogleTest show a mismatched word as text and times.
// GoogleTest finds it by argument-dependent lookup, so it has to stay in the namespace of
// WordTiming and outside the unnamed one.
void PrintTo(const WordTiming &w, std::ostream *os) { *os << '"' << w.word << "\" " << w.start << "-" << w.end; }

namespace {

using Words = std::optional<std::vector<WordTiming>>;

struct GroupingCase {
    const char *name;
    // Text, start and end of each token, where -1 marks an unknown time. A leading space in the
    // text opens a new word.
    std::vector<RawToken> tokens;
    Words words;
    // Lower bound of the window in centiseconds, also used when the first start is unknown: with
    // offset 10 the word starts at 0.1 s.
    std::int64_t offset = 0;
    // Upper bound in centiseconds. The default of 10 s lies beyond the times in the table, so it
    // cuts nothing unless a row sets its own.
    std::int64_t total = 1000;
};

TEST(WordTimings, GroupsTokensIntoWords) {
    // Repairs of times come before merging. In the row with " a" at 100 to 50, the end is raised
    // to 100, the word is then zero long and so joins " b", giving "a b" from 1.0 to 1.5 s.
    // Merging happens once per word: " a" and " b" become 0.0 to 0.04 s, still short, yet " c"
    // stays separate.
    const GroupingCase cases[] = {
        {"punctuation sticks to the word before it",
         {{" Hello", 0, 50}, {",", 50, 55}, {" world", 60, 100}, {".", 100, 105}},
         std::vector<WordTiming>{{"Hello,", 0.0, 0.55}, {"world.", 0.6, 1.05}}},
        {"special tokens are dropped",
         {{"[_BEG_]", 0, 0}, {" Hi", 0, 40}, {"[_TT_20]", 40, 40}, {" there", 40, 90}},
         std::vector<WordTiming>{{"Hi", 0.0, 0.4}, {"there", 0.4, 0.9}}},
        {"only special and blank tokens yield nothing", {{"[_BEG_]", 0, 0}, {"  ", 0, 10}, {"[_TT_50]", 50, 50}},
         std::nullopt},
        {"no token with both times known yields nothing", {{" Hello", -1, 50}, {" world", 60, -1}}, std::nullopt},
        {"no tokens yield nothing", {}, std::nullopt},
        {"punctuation before the first word is dropped", {{"-", 0, 10}, {" Yes", 10, 60}},
         std::vector<WordTiming>{{"Yes", 0.1, 0.6}}},
        {"the first word needs no leading space", {{"Yes", 10, 60}, {"!", 60, 62}},
         std::vector<WordTiming>{{"Yes!", 0.1, 0.62}}},
        {"sub-word tokens join up", {{" un", 100, 120}, {"believ", 120, 150}, {"able", 150, 180}},
         std::vector<WordTiming>{{"unbelievable", 1.0, 1.8}}},
        {"a missing start follows the last end, a missing last end runs to the total",
         {{" first", 50, 120}, {" second", -1, -1}}, std::vector<WordTiming>{{"first", 0.5, 1.2}, {"second", 1.2, 3.0}},
         0, 300},
        {"a missing end runs to the next start", {{" a", 0, 50}, {" b", 60, -1}, {" c", 100, 150}},
         std::vector<WordTiming>{{"a", 0.0, 0.5}, {"b", 0.6, 1.0}, {"c", 1.0, 1.5}}},
        {"a missing first start is the offset", {{" a", -1, 50}, {" b", 50, 90}},
         std::vector<WordTiming>{{"a", 0.1, 0.5}, {"b", 0.5, 0.9}}, 10},
        {"an end before its start is raised to it", {{" a", 100, 50}, {" b", 100, 150}},
         std::vector<WordTiming>{{"a b", 1.0, 1.5}}},
        {"a short word merges with the next", {{" a", 100, 105}, {" b", 105, 160}, {" c", 160, 200}},
         std::vector<WordTiming>{{"a b", 1.0, 1.6}, {"c", 1.6, 2.0}}},
        {"a merged word is not merged again", {{" a", 0, 2}, {" b", 2, 4}, {" c", 4, 50}},
         std::vector<WordTiming>{{"a b", 0.0, 0.04}, {"c", 0.04, 0.5}}},
        {"a short last word joins the word before", {{" hello", 0, 50}, {" ok", 50, 55}},
         std::vector<WordTiming>{{"hello ok", 0.0, 0.55}}},
        {"a short word alone is kept", {{" ok", 0, 5}}, std::vector<WordTiming>{{"ok", 0.0, 0.05}}},
        {"times are clamped to the offset and the total", {{" early", 50, 150}, {" late", 150, 250}},
         std::vector<WordTiming>{{"early", 1.0, 1.5}, {"late", 1.5, 2.0}}, 100, 200},
        {"a punctuation token never moves a word's end before its start", {{" a", 100, 150}, {"?", 20, 30}},
         std::vector<WordTiming>{{"a?", 1.0, 1.0}}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(group_tokens_into_words(c.tokens, c.offset, c.total), c.words) << c.name;
    }
}

TEST(WordTimings, SegmentsTheRunDoesNotHaveYieldNothing) {
    // A real model is needed only because words_from_state takes a context and a state; no audio
    // is decoded.
    auto context = api::create_context(QUORIX_TEST_DATA_DIR "/whisper/for-tests-ggml-tiny.bin", api::ContextSettings{});
    ASSERT_TRUE(context) << context.error();
    auto state = api::create_state(*context.value());
    ASSERT_TRUE(state) << state.error();
    // Without a run the state has no segments, so index 0 is already past the end, and -1 is below
    // the range.
    EXPECT_EQ(words_from_state(*context.value(), *state.value(), 0, 0, 100), std::nullopt);
    EXPECT_EQ(words_from_state(*context.value(), *state.value(), -1, 0, 100), std::nullopt);
    // A wrapper around a null state must also give nullopt rather than be passed on to
    // whisper.cpp.
    const api::State no_state(nullptr);
    EXPECT_EQ(words_from_state(*context.value(), no_state, 0, 0, 100), std::nullopt);
}

}  // namespace
}  // namespace veska::whisper
