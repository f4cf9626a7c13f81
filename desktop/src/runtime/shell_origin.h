// The desktop shell's own page origin in its plain-HTTP form, as the workspace runtime is told it: the shell
// serves its pages from the custom scheme "quorix://localhost" and accepts this second form (its internal
// page host) as its own origin too. The runtime leads the user back to the chooser through these addresses.
#pragma once

#include <string>
#include <string_view>

namespace quorix::runtime {

inline constexpr std::string_view kShellPageHost = "quorix.localhost";
// The root of the origin; also the reconnect address a profile launch hands to the runtime.
inline constexpr std::string_view kShellPageRootUrl = "http://quorix.localhost/";
// The chooser asked to open developer mode.
inline constexpr std::string_view kShellDeveloperUrl = "http://quorix.localhost/?context=developer";

static_assert(kShellPageRootUrl.substr(7, kShellPageHost.size()) == kShellPageHost);
static_assert(kShellDeveloperUrl.starts_with(kShellPageRootUrl));

// The shell's root page with the profile named in the query: the root URL, "?profile=" and the id
// form-urlencoded ("team a/b" gives "?profile=team+a%2Fb").
std::string profile_navigation_url(std::string_view profile_id);

}  // namespace quorix::runtime
