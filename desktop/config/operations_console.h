// The operations console: the workspace service's administration web site. Its links never open inside the
// application; the navigation guard sends them to the user's browser.
#pragma once

#include <string_view>

namespace quorix::config {

// Only https addresses on exactly this host, with no explicit port and no user information, count as the
// console's.
inline constexpr std::string_view kOperationsConsoleHost = "operations.quorix.ai";

}  // namespace quorix::config
