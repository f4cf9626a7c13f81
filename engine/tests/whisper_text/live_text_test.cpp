// Which live transcripts are worth publishing.
#include <gtest/gtest.h>

#include "whisper/live_text.h"

namespace veska::whisper {
namespace {

TEST(LiveText, PublishesOnlyTextWithALetterOrDigitThatIsNotAnd) {
    const struct {
        const char *text;
        bool publish;
    } cases[] = {
        {"and", false},
        {" AND. ", false},
        {"\u3000\"And,\"\u00A0", false},
        {"aNd...", false},
        {"...", false},
        {"\u266A", false},          // a music note
        {" \u266A\u266A ", false},
        {"", false},
        {"   ", false},
        {"-- !? --", false},
        {"Hello", true},
        {"42", true},
        {"\u00E9", true},           // é
        {"\u00BD", true},           // ½ is numeric (other number)
        {"\u2167", true},           // Roman numeral eight is numeric (letter number)
        {"\u4F60\u597D", true},     // 你好
        {"and so", true},
        {"band", true},
        {"\u0430nd", true},         // Cyrillic а: not the ASCII word
    };
    for (const auto &c : cases) EXPECT_EQ(is_publishable_live_text(c.text), c.publish) << c.text;
}

}  // namespace
}  // namespace veska::whisper
