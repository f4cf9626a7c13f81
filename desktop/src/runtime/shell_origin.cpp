/*
 * Forms a profile's shell address; encoding keeps characters such as "&" inside the id's value.
 */
#include "runtime/shell_origin.h"

#include "url/url.h"

namespace quorix::runtime {

std::string profile_navigation_url(std::string_view profile_id) {
    return std::string(kShellPageRootUrl) + "?profile=" + url::form_urlencode(profile_id);
}

}  // namespace quorix::runtime
