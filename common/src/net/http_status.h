// The standard reason phrases of HTTP status codes, shared by every HTTP client of the tree so that a status
// reads the same in the engine's download errors and in the desktop's account and filing sentences.
//
// Each caller decides how a code without a standard phrase is written (the engine writes the code alone, the
// desktop's account side writes a placeholder after it), so this table only answers whether there is one.
#pragma once

#include <optional>
#include <string_view>

namespace quorix::net {

// "Not Found" for 404; none for a code without a standard phrase (599, 0).
std::optional<std::string_view> reason_phrase(long code);

}  // namespace quorix::net
