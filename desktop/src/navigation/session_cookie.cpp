#include "navigation/session_cookie.h"

#include "navigation/messages.h"
#include "navigation/set_cookie.h"
#include "url/navigation_targets.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace quorix::navigation {

namespace {

std::string unpadded_base64url(const unsigned char *bytes, int size) {
    std::string out(static_cast<std::size_t>(4 * ((size + 2) / 3)), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), bytes, size);
    out.resize(static_cast<std::size_t>(written));
    while (!out.empty() && out.back() == '=') out.pop_back();
    std::replace(out.begin(), out.end(), '+', '-');
    std::replace(out.begin(), out.end(), '/', '_');
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_strict_same_site(std::string_view part) {
    while (!part.empty() && is_blank(part.front())) part.remove_prefix(1);
    while (!part.empty() && is_blank(part.back())) part.remove_suffix(1);
    constexpr std::string_view kWanted = "samesite=strict";
    if (part.size() != kWanted.size()) return false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i] >= 'A' && part[i] <= 'Z' ? static_cast<char>(part[i] - 'A' + 'a') : part[i];
        if (c != kWanted[i]) return false;
    }
    return true;
}

// The last Path attribute is the one a browser keeps.
bool has_root_path(const SetCookie &cookie) {
    const std::vector<const CookieAttribute *> paths = cookie.find("Path");
    return !paths.empty() && paths.back()->value == "/";
}

}  // namespace

std::string runtime_session_cookie_name(std::string_view host, std::uint16_t port) {
    const std::string authority = std::string(host) + ":" + std::to_string(port);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(authority.data(), authority.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return std::string(kSessionCookiePrefix) + unpadded_base64url(digest.data(), static_cast<int>(length));
}

bool has_strict_same_site_part(std::string_view set_cookie) {
    std::size_t at = 0;
    while (true) {
        const std::size_t end = set_cookie.find(';', at);
        if (is_strict_same_site(set_cookie.substr(at, end == std::string_view::npos ? end : end - at))) return true;
        if (end == std::string_view::npos) return false;
        at = end + 1;
    }
}

Result<shell::Cookie> runtime_session_cookie(const url::Url &root, std::string_view set_cookie,
                                             std::chrono::system_clock::time_point now) {
    Result<SetCookie> parsed = parse_set_cookie(set_cookie);
    if (!parsed) return fail(std::string(messages::kInvalidSession));
    const SetCookie &cookie = parsed.value();
    const bool strict = has_strict_same_site_part(set_cookie);
    const std::string expected = runtime_session_cookie_name(root.host.value_or(""), root.port.value_or(0));
    const bool safe = cookie.name == expected && !cookie.value.empty() && !cookie.has("Domain") &&
                      has_root_path(cookie) && cookie.has("HttpOnly") && strict && !cookie.has("Secure");
    if (!safe) return fail(std::string(messages::kUnsafeSession));
    return shell::Cookie{
        .name = cookie.name,
        .value = cookie.value,
        .domain = std::string(url::kRuntimeHost),
        .path = "/",
        .expires = cookie_expiry(cookie, now),
        .http_only = true,
        .secure = false,
        .same_site = shell::SameSite::strict,
    };
}

}  // namespace quorix::navigation
