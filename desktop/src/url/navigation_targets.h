// The address shapes of the main window's hand-off to the workspace runtime and of the navigation guard.
//
// The runtime serves its web interface on a loopback port; the shell leads a window there through a bootstrap
// address (which carries the session cookie in with a load the application starts) and then to the runtime's
// root. Afterwards two kinds of links are taken out of the webview: links to the operations console (opened in
// the user's browser) and links to the own pages in their plain-HTTP form (turned into the chooser's root).
//
// Every shape is judged on the WHATWG parts (url.h), so host names arrive lower-cased and a scheme's default
// port counts as no port: "http://127.0.0.1:80/" has no port and is not a runtime root. The runtime's address
// comes from a child process, so text that WHATWG accepts only by repairing it is never a runtime root.
#pragma once

#include "base/result.h"
#include "url/url.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorix::url {

inline constexpr std::string_view kRuntimeHost = "127.0.0.1";
inline constexpr std::string_view kBootstrapPath = "/favicon.svg";
inline constexpr std::string_view kBootstrapQuery = "quorix-desktop-session-bootstrap=1";
inline constexpr std::string_view kUnsafeRuntimeDestination = "Quorix returned an unsafe local browser destination";

// Where the shell serves the application's own pages: its custom scheme and host, and the host of the
// plain-HTTP spelling of the same origin.
struct OwnPageOrigin {
    std::string_view scheme;
    std::string_view host;
    std::string_view internal_host;
};

// http, host exactly 127.0.0.1, an explicit port, no user name or password, path "/", no query, no fragment.
bool is_runtime_root(const Url &address);

// Success exactly for a runtime root; otherwise kUnsafeRuntimeDestination.
Status validate_runtime_browser_url(const Url &address);

// The bootstrap address of a runtime root: its path "/favicon.svg" and query kBootstrapQuery.
Url runtime_bootstrap_url(const Url &root);

// For a bootstrap address (a runtime root's bootstrap form, nothing more or less): its runtime root.
std::optional<Url> runtime_browser_url_after_bootstrap(std::string_view address);

// For a plain-HTTP own-page address (any port, path, query or fragment): the chooser's root on the custom
// scheme with the incoming query unchanged, or with none when it had none.
std::optional<std::string> bootstrap_navigation_target(std::string_view address, const OwnPageOrigin &origin);

// For an https address on the operations console's host with no explicit port, user name or password: the
// address's full text (its WHATWG serialisation).
std::optional<std::string> operations_navigation_target(std::string_view address, std::string_view console_host);

}  // namespace quorix::url
