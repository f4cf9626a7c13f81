// The last check before a live chunk's transcript is published: Whisper often answers noise with a lone
// "and", a few dots or a music symbol, none of which belongs in a live transcript.
#pragma once

#include <string_view>

namespace veska::whisper {

// Trims Unicode white space, then ASCII punctuation, from both ends. False when what remains has no letter
// or digit (Unicode alphabetic or numeric character), or is "and" in any mix of ASCII case.
bool is_publishable_live_text(std::string_view text);

}  // namespace veska::whisper
