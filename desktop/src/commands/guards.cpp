#include "commands/guards.h"

#include "commands/messages.h"
#include "shell/origin.h"
#include "recorder_window/recorder_window.h"
#include "url/url.h"

namespace quorix::desktop::commands {

namespace {

// The parsed address when it is on the own origin.
std::optional<url::Url> own_origin_address(std::string_view address) {
    Result<url::Url> parsed = url::parse(address);
    // An address WHATWG had to repair is not one WebKit reports; it is not taken as the own origin.
    if (!parsed || parsed->repaired || !parsed->host) return std::nullopt;
    const bool custom = parsed->scheme == shell::kPageScheme && *parsed->host == shell::kPageHost;
    const bool internal = parsed->scheme == "http" && *parsed->host == shell::kInternalPageHost;
    if (!custom && !internal) return std::nullopt;
    return std::move(parsed).value();
}

}  // namespace

bool is_bootstrap_url(std::string_view address) { return own_origin_address(address).has_value(); }

Status require_bootstrap_window(const shell::CommandCall &call) {
    if (call.sender_url.empty()) return fail(messages::could_not_verify_desktop_origin(messages::kNoCapturedAddress));
    if (!is_bootstrap_url(call.sender_url)) return fail(std::string(messages::kNotBootstrapPage));
    return {};
}

Status require_recorder_window(const shell::CommandCall &call) {
    if (call.window_label != kRecorderLabel) return fail(std::string(messages::kNotRecorderWindow));
    if (call.sender_url.empty()) return fail(messages::could_not_verify_recorder_origin(messages::kNoCapturedAddress));
    std::optional<url::Url> address = own_origin_address(call.sender_url);
    if (!address || address->path != "/recorder.html") return fail(std::string(messages::kNotRecorderPage));
    return {};
}

}  // namespace quorix::desktop::commands
