/*
 * Judges addresses by their parsed parts and builds the address a window or browser goes to next.
 * is_runtime_origin holds the conditions that the root form and the bootstrap form share, so a
 * change there moves both. For a runtime root, runtime_bootstrap_url and
 * runtime_browser_url_after_bootstrap undo each other. Text that does not parse gives nullopt, and
 * no state is kept between calls.
 */
#include "url/navigation_targets.h"

namespace quorix::url {

namespace {

// The parts a runtime root and its bootstrap address share: the loopback origin with an explicit port, no
// user information and no fragment.
bool is_runtime_origin(const Url &address) {
    return !address.repaired && address.scheme == "http" && address.host == kRuntimeHost && address.port &&
           address.username.empty() && address.password.empty() && !address.fragment;
}

}  // namespace

bool is_runtime_root(const Url &address) {
    return is_runtime_origin(address) && address.path == "/" && !address.query;
}

Status validate_runtime_browser_url(const Url &address) {
    if (!is_runtime_root(address)) return fail(std::string(kUnsafeRuntimeDestination));
    return {};
}

Url runtime_bootstrap_url(const Url &root) {
    Url bootstrap = root;
    bootstrap.path = kBootstrapPath;
    bootstrap.query = std::string(kBootstrapQuery);
    return bootstrap;
}

std::optional<Url> runtime_browser_url_after_bootstrap(std::string_view address) {
    Result<Url> parsed = parse(address);
    if (!parsed) return std::nullopt;
    Url &url = parsed.value();
    // An absent query compares unequal to kBootstrapQuery, so the bare path is refused as well.
    if (!is_runtime_origin(url) || url.path != kBootstrapPath || url.query != kBootstrapQuery) return std::nullopt;
    url.path = "/";
    url.query.reset();
    return std::move(url);
}

std::optional<std::string> bootstrap_navigation_target(std::string_view address, const OwnPageOrigin &origin) {
    Result<Url> parsed = parse(address);
    if (!parsed || parsed->scheme != "http" || parsed->host != origin.internal_host) return std::nullopt;
    std::string target(origin.scheme);
    target += "://";
    target += origin.host;
    target += '/';
    if (parsed->query) {
        target += '?';
        target += *parsed->query;
    }
    return target;
}

std::optional<std::string> operations_navigation_target(std::string_view address, std::string_view console_host) {
    Result<Url> parsed = parse(address);
    if (!parsed) return std::nullopt;
    const Url &url = parsed.value();
    // The host is compared byte for byte with a parsed, lower-case one, so console_host must be
    // lower case too. parse drops port 443 for https, so an address written with ":443" passes and
    // comes back without it.
    if (url.scheme != "https" || url.host != console_host || url.port || !url.username.empty() ||
        !url.password.empty())
        return std::nullopt;
    return url.href();
}

}  // namespace quorix::url
