// UTF-8 checks for text that arrives from outside (the engine's standard input).
//
// Validation follows RFC 3629 strictly: no overlong forms, no surrogates, nothing above U+10FFFF, no cut
// sequences. Trimming removes the characters Unicode marks White_Space, the way line-oriented readers of
// the protocol expect "whitespace" to include a carriage return or a no-break space around a line.
#pragma once

#include <string_view>

namespace quorix::text {

bool is_valid_utf8(std::string_view bytes);

// text without leading and trailing White_Space characters; text must be valid UTF-8.
std::string_view trim_whitespace(std::string_view text);

}  // namespace quorix::text
