// Transcript cleaning, one table of texts and what becomes of them.
#include <string>

#include <gtest/gtest.h>

#include "whisper/cleaning.h"

namespace veska::whisper {
namespace {

// Runs fixed transcripts through clean_repetitive_text and compares what comes back exactly, so
// spacing and letter case count as much as the words. A row holds a label, the input and the
// expected text, and one loop checks the rows independently of each other. Several rows stand in
// pairs on the two sides of a limit, so a moved limit fails a row by name.
struct CleaningCase {
    const char *name;
    std::string text;
    std::string cleaned;
};

TEST(TranscriptCleaning, Cases) {
    // The 70 % rule counts distinct words without regard to case. The ten-word row has three (ok,
    // go, yes), so 7 of 10 are repeats and it is kept; the eight-word row has two, so 6 of 8, or
    // 75 %, is over the limit. Collapsing does compare case, which is why the kept row comes back
    // unchanged.
    const CleaningCase cases[] = {
        {"empty", "", ""},
        {"stock phrase with punctuation", "Thanks for watching!", ""},
        {"stock phrase in capitals and brackets", "[MUSIC PLAYING]", ""},
        {"stock phrase inside a longer transcript", "So that was the plan. Like and subscribe, everyone.", ""},
        {"bracketed applause", "[Applause]", ""},
        {"all nine phrases are listed", "thank you for watching", ""},
        {"uh loop", "well uh uh uh", ""},
        {"ah loop", "Ah ah ah", ""},
        {"laughter", "(LAUGHTER)", ""},
        {"um loop", "Um um um.", ""},
        {"lower-casing is Unicode: the Kelvin sign is a k", "LI\u212AE AND SUBSCRIBE", ""},
        {"a dotted capital I lower-cases with its dot", "THANKS FOR WATCH\u0130NG", "THANKS FOR WATCH\u0130NG"},
        {"an umlaut is another letter", "\u00C4PPLAUSE", "\u00C4PPLAUSE"},
        {"eleven full stops", "...........", ""},
        {"ten full stops are not low variety but too few words", "..........", ".........."},
        {"ha ha ha ha is 11 bytes of three characters", "ha ha ha ha", ""},
        {"ha ha ha is only 8 bytes and collapses", "ha ha ha", "ha"},
        {"two words keep their spacing", "hello     world", "hello     world"},
        {"one word keeps its white space", "  hello  ", "  hello  "},
        {"repeated word collapses", "I I I think", "I think"},
        {"comparison keeps case", "Hello hello world", "Hello hello world"},
        {"comparison keeps punctuation", "no no. no. really", "no no. really"},
        {"a phrase said three times keeps two copies", "we can we can we can go", "we can we can go"},
        {"longest phrase is five words", "a b c d e a b c d e end", "a b c d e end"},
        {"six-word phrases are not looked for", "a b c d e f a b c d e f", "a b c d e f a b c d e f"},
        {"a repeated pair at the end collapses", "x y z y z", "x y z"},
        {"mostly repeated words in any case", "ok OK Ok oK ok OK Ok yes", ""},
        {"exactly 70 % repeated is kept", "ok OK Ok oK go GO Go gO ok yes", "ok OK Ok oK go GO Go gO ok yes"},
        {"white space is collapsed and trimmed",
         "\t  so\u3000we\u00A0 meet\n\n again\u2003 ", "so we meet again"},
        {"three words pass untouched otherwise", "see you tomorrow", "see you tomorrow"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run names the failing rows together.
    for (const auto &c : cases) EXPECT_EQ(clean_repetitive_text(c.text), c.cleaned) << c.name;
}

}  // namespace
}  // namespace veska::whisper
