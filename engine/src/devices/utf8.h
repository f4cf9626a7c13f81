// Text from the audio server made safe to use as a device's name: valid UTF-8, whatever the server sent.
#pragma once

#include <string>
#include <string_view>

namespace veska::devices {

// Each maximal ill-formed subsequence becomes one U+FFFD (the Unicode standard's recommended practice), so
// a truncated multi-byte character costs one replacement character and the next character survives.
std::string valid_utf8(std::string_view text);

}  // namespace veska::devices
