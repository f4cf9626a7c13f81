// The only check an address from the workspace service passes before it is opened in the user's browser.
//
// The address is read by the WHATWG URL rules and must be an HTTPS address with a host, no user name or
// password, and no query or fragment, not even an empty one (a bare "?" or "#"). What is opened is the
// parser's normalised form, so the browser goes exactly where the check looked.
#pragma once

#include <string>
#include <string_view>

#include "async_runtime/runtime.h"
#include "base/result.h"
#include "url/url.h"

namespace quorix::auth {

// The parsed address, or "Quorix returned an invalid verification URL" / "... an unsafe verification URL".
Result<url::Url> validate_verification_url(std::string_view text);

// The address to open for a device authorization: the checked address, with the one query pair
// switchAccount=1 when the user asked to switch accounts.
Result<std::string> verification_browser_url(std::string_view text, bool switch_account);

// Opens a checked address in the user's browser: xdg-open, found on PATH, with the address as its only
// argument, our standard streams and environment; not waited for, but reaped. The error is the system's
// reason when it cannot start.
Status open_in_browser(const async::asio::any_io_executor &executor, const std::string &address);

}  // namespace quorix::auth
