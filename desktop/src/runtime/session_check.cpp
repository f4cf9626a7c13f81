/*
 * Trades the runtime's ready address for a root URL and a session cookie. The address is parsed,
 * requested once with a client built for this call, and the answer passes through the readiness
 * checks before a launch is returned. Each failing step ends the exchange with its own message.
 */
#include "runtime/session_check.h"

#include "http/client.h"
#include "runtime/messages.h"
#include "runtime/readiness.h"
#include "url/url.h"

namespace quorix::runtime {

async::Task<Result<RuntimeLaunch>> exchange_browser_session(std::string ready_address, std::chrono::milliseconds timeout) {
    auto ready = url::parse(ready_address);
    if (!ready) co_return fail(messages::invalid_ready_url(ready.error()));

    http::ClientOptions options;
    options.total_timeout = timeout;
    // The redirect itself is the evidence, so the 303 must come back unfollowed.
    options.max_redirects = 0;
    options.allow_plain_http = true;
    options.proxy = http::ProxyUse::Never;
    auto client = http::Client::create(options);
    if (!client) co_return fail(messages::could_not_initialize_health_check(client.error()));

    http::Request request;
    request.url = ready->href();
    auto response = co_await client->send(std::move(request));
    if (!response) co_return fail(messages::no_health_check_answer(response.error()));

    const long status = response->status();
    const auto target = authenticated_redirect(status, visible_header_text(response->header("Location")), *ready);
    // A 303 with an unacceptable Location ends here too, and is reported by its status.
    if (!target) co_return fail(messages::health_check_status(http::status_text(status)));
    auto cookie = visible_header_text(response->header("Set-Cookie"));
    if (!cookie) co_return fail(std::string(messages::kNoBrowserSession));
    co_return RuntimeLaunch{target->href(), std::move(*cookie)};
}

}  // namespace quorix::runtime
