// The webviews' cookie store, behind an interface so that code which installs and checks cookies (the
// hand-off of the main window to the workspace runtime) can be tested with a double.
//
// All windows share one store. Both calls may be made from any thread; the WebKit store performs them on
// the main thread and answers the awaiting task.
#pragma once

#include "async_runtime/runtime.h"
#include "base/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorix::shell {

enum class SameSite { unspecified, none, lax, strict };

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // without a leading ".": sent to this host only
    std::string path = "/";
    std::optional<std::chrono::system_clock::time_point> expires;  // none: a session cookie
    bool http_only = false;
    bool secure = false;
    SameSite same_site = SameSite::unspecified;
};

class CookieStore {
public:
    virtual ~CookieStore() = default;
    // Adds the cookie (replacing one with the same name, domain and path). The error is the store's text.
    virtual async::Task<Status> install(Cookie cookie) = 0;
    // Every cookie of the store, for all hosts.
    virtual async::Task<Result<std::vector<Cookie>>> all() = 0;
};

}  // namespace quorix::shell
