// The cookie store of the shell's web context (WebKitCookieManager), shared by all its windows. Calls hop
// onto the main thread, where WebKit runs them, and answer the awaiting task when WebKit has finished.
#pragma once

#include "shell/cookies.h"

typedef struct _WebKitCookieManager WebKitCookieManager;

namespace quorix::shell {

class WebKitCookieStore final : public CookieStore {
public:
    // The manager must outlive the store; none (a second instance) fails every call.
    explicit WebKitCookieStore(WebKitCookieManager *manager) : manager_(manager) {}

    async::Task<Status> install(Cookie cookie) override;
    async::Task<Result<std::vector<Cookie>>> all() override;

private:
    WebKitCookieManager *manager_;
};

}  // namespace quorix::shell
