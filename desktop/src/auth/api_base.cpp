#include "auth/api_base.h"

#include "auth/messages.h"
#include "text/utf8.h"
#include "url/url.h"

namespace quorix::auth {

std::string_view default_api_base() { return QUORIX_DEFAULT_API_BASE; }

Result<std::string> api_base_from(std::string_view value) {
    auto parsed = url::parse(value);
    if (!parsed) return fail(std::string(messages::kApiBaseNotHttpsOrigin));
    const url::Url &u = parsed.value();
    const bool bare_https_origin = u.scheme == "https" && u.host && u.username.empty() && u.password.empty() &&
                                   u.path == "/" && !u.query && !u.fragment;
    const auto origin = u.origin();
    if (!bare_https_origin || !origin) return fail(std::string(messages::kApiBaseWithExtras));
    return *origin;
}

Result<std::string> api_base_from_environment(std::optional<std::string_view> value) {
    if (!value || !text::is_valid_utf8(*value)) return std::string(default_api_base());
    return api_base_from(*value);
}

Status check_saved_api_base(std::string_view saved) {
    auto origin = api_base_from(saved);
    if (!origin || origin.value() != saved) return fail(std::string(messages::kSavedApiBaseNotHttpsOrigin));
    return {};
}

}  // namespace quorix::auth
