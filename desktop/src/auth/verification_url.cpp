#include "auth/verification_url.h"

#include "auth/messages.h"
#include "process/launch.h"

namespace quorix::auth {

Result<url::Url> validate_verification_url(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) return fail(std::string(messages::kInvalidVerificationUrl));
    const url::Url &u = parsed.value();
    const bool safe = u.scheme == "https" && u.host && !u.host->empty() && u.username.empty() && u.password.empty() &&
                      !u.query && !u.fragment;
    if (!safe) return fail(std::string(messages::kUnsafeVerificationUrl));
    return parsed;
}

Result<std::string> verification_browser_url(std::string_view text, bool switch_account) {
    auto checked = validate_verification_url(text);
    if (!checked) return fail(checked.error());
    url::Url address = std::move(checked.value());
    if (switch_account) address.query = url::form_urlencode({{"switchAccount", "1"}});
    return address.href();
}

Status open_in_browser(const async::asio::any_io_executor &executor, const std::string &address) {
    return process::launch_detached(executor, "xdg-open", {address});
}

}  // namespace quorix::auth
