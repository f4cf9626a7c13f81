// UTF-8 validation for bytes that come from outside (files, the secret store) before they are used as text.
//
// Follows RFC 3629: no overlong forms, no surrogate code points, nothing above U+10FFFF.
#pragma once

#include <string_view>

namespace quorix::text {

bool is_valid_utf8(std::string_view bytes);

}  // namespace quorix::text
