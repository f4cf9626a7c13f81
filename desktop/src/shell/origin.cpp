/*
 * Builds addresses on the shell's custom-scheme origin and recognises them again by a plain prefix
 * comparison.
 */
#include "shell/origin.h"

namespace quorix::shell {

namespace {
constexpr std::string_view kOwnOrigin = "quorix://localhost";
}

std::string page_url(std::string_view path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string url(kOwnOrigin);
    url += '/';
    url += path;
    return url;
}

bool is_own_page_url(std::string_view url) {
    if (url.substr(0, kOwnOrigin.size()) != kOwnOrigin) return false;
    return url.size() == kOwnOrigin.size() || url[kOwnOrigin.size()] == '/';
}

}  // namespace quorix::shell
