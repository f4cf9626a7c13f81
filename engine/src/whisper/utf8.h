// Text from outside (file headers, Whisper tokens) made into valid UTF-8: every invalid sequence becomes
// U+FFFD, one replacement per maximal invalid subpart, as Unicode recommends.
#pragma once

#include <string>
#include <string_view>

namespace veska::whisper {

std::string lossy_utf8(std::string_view bytes);

}  // namespace veska::whisper
