// The one loopback request that proves a ready runtime: a plain GET of its ready address, answered with a 303
// to the root of the same origin and the session cookie that the main window then installs.
//
// The request never goes through a proxy, whatever the environment says: the ready address carries the
// runtime's token. It follows no redirect and does not read the answer's body.
#pragma once

#include <chrono>
#include <string>

#include "async_runtime/runtime.h"
#include "base/result.h"

namespace quorix::runtime {

// What a successful runtime start returns.
struct RuntimeLaunch {
    std::string url;     // "http://127.0.0.1:{port}/", the target of the session redirect
    std::string cookie;  // the first Set-Cookie header as received (attributes included; may be empty)
};

// Errors: "Quorix returned an invalid ready URL: {e}", "Could not initialize the desktop health check: {e}",
// "Quorix did not answer its loopback health check: {e}", "Quorix loopback health check returned HTTP
// {code} {reason}", "Quorix did not establish its local browser session".
async::Task<Result<RuntimeLaunch>> exchange_browser_session(std::string ready_address,
                                                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace quorix::runtime
