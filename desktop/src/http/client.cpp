/*
 * Turns a request into an awaitable response: Client::send queues it on the transfer loop, sleeps
 * on the Transfer's signal until the headers are ready or the transfer has ended, and hands loop
 * and transfer to a Response. The Transfer, guarded by its mutex, carries the state between the
 * task and the transfer thread. Small helpers build and look up headers and word a status code.
 */
#include "http/client.h"

#include <algorithm>
#include <cctype>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>

#include "http/transfer_loop.h"
#include "net/http_status.h"

namespace quorix::http {

namespace {

// Ends the transfer when the awaiting task goes before it took the response (destroyed, or cancelled by a
// time limit), so no request outlives the task that wanted it.
struct AbandonUnlessTaken {
    std::shared_ptr<TransferLoop> loop;
    std::shared_ptr<Transfer> transfer;
    ~AbandonUnlessTaken() {
        if (!transfer) return;
        {
            std::lock_guard lock(transfer->mutex);
            transfer->abandoned = true;
        }
        // Posted after the flag is set and the lock released. If the transfer has already ended,
        // the loop finds no entry for it and ignores the command.
        loop->abort(transfer);
    }
};

}  // namespace

std::optional<std::string> find_header(const std::vector<Header> &headers, std::string_view name) {
    const auto same = [&](const Header &h) {
        return std::equal(h.name.begin(), h.name.end(), name.begin(), name.end(),
                          [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
    };
    const auto found = std::find_if(headers.begin(), headers.end(), same);
    if (found == headers.end()) return std::nullopt;
    return found->value;
}

Header bearer(std::string_view token) { return {"Authorization", "Bearer " + std::string(token)}; }

Header json_content_type() { return {"Content-Type", "application/json"}; }

std::string status_text(long code) {
    const auto phrase = net::reason_phrase(code);
    return std::to_string(code) + " " + std::string(phrase ? *phrase : "<unknown status code>");
}

// A signal only means that something may have changed, as wake-ups merge in the one-slot channel,
// so callers recheck the state under the mutex in a loop.
async::Task<void> Transfer::wait() {
    boost::system::error_code ec;
    co_await signal.async_receive(async::asio::redirect_error(async::asio::use_awaitable, ec));
    if (ec) throw boost::system::system_error(ec);
}

Result<Client> Client::create(const ClientOptions &options) {
    auto loop = TransferLoop::start(options);
    if (!loop) return fail(loop.error());
    return Client(std::move(loop.value()));
}

async::Task<Result<Response>> Client::send(Request request) const {
    auto loop = loop_;  // the frame keeps the thread alive, even if the client goes meanwhile
    const auto executor = co_await async::asio::this_coro::executor;
    auto transfer = std::make_shared<Transfer>(executor);
    loop->submit(std::move(request), transfer);
    AbandonUnlessTaken guard{loop, transfer};
    for (;;) {
        {
            std::lock_guard lock(transfer->mutex);
            // Tested before `finished`: a short response may have both set by now, and it still
            // counts as an answer.
            if (transfer->headers_ready) break;
            if (transfer->finished) co_return fail(transfer->error.value_or("no response"));
        }
        co_await transfer->wait();
    }
    // Disarms the guard; from here on the Response ends the transfer.
    guard.transfer.reset();
    co_return Response(std::move(loop), std::move(transfer));
}

}  // namespace quorix::http
