// Transcript cleaning: removes the typical failure output of a Whisper model before anyone sees it.
//
// On silence, music or noise Whisper tends to produce stock phrases ("Thanks for watching!", "[Music
// playing]"), text of almost no distinct characters, or loops of one word or a short phrase. Stock phrases
// and low-variety text empty the whole text; loops are shortened (a run of one word to one copy, a phrase
// said twice in a row to one copy), and a text that is still mostly repeated words is emptied. An empty
// result means that nothing usable was said.
//
// Words are split at Unicode white space and compared byte for byte ("Hello hello" stays); stock phrases
// and the final repetition count compare the Unicode lower-cased text.
#pragma once

#include <string>
#include <string_view>

namespace veska::whisper {

// Cleans one text (UTF-8). Texts of three or more words come back with single spaces between words.
std::string clean_repetitive_text(std::string_view text);

}  // namespace veska::whisper
