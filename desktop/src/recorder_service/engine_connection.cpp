#include "recorder_service/engine_connection.h"

#include "async_runtime/timeout.h"
#include "base/sentence.h"
#include "json/writer.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

namespace quorix::recorder {

namespace asio = boost::asio;

EngineConnection::EngineConnection(nlohmann::json ready, std::shared_ptr<PendingReplies> pending,
                                   process::Pipe stdin_pipe, process::Child child,
                                   std::chrono::steady_clock::duration request_timeout)
    : ready_(std::move(ready)),
      pending_(std::move(pending)),
      stdin_(std::move(stdin_pipe)),
      child_(std::move(child)),
      request_timeout_(request_timeout) {}

EngineConnection::~EngineConnection() {
    // Standard input first, so an engine that is still alive sees its input end; then the members go, the
    // process handle among them, whose release kills an engine that still runs.
    boost::system::error_code ignored;
    stdin_.close(ignored);
}

async::Task<EngineReply> EngineConnection::request(std::string method, nlohmann::json params) {
    auto self = shared_from_this();  // the connection outlives every request in flight
    if (!alive()) co_return fail(kEngineStopped);

    const std::string id = "desktop-" + std::to_string(next_id_.fetch_add(1));
    async::OneShot<EngineReply> reply(co_await asio::this_coro::executor);
    {
        auto waiting = co_await pending_->mutex.lock();
        pending_->waiting.insert_or_assign(id, reply.sender());
    }

    nlohmann::json object = nlohmann::json::object();
    object["id"] = id;
    object["method"] = method;
    object["params"] = std::move(params);
    object["v"] = 0u;
    // Keys come out sorted at every level, text from outside is written as valid UTF-8 (the engine ends on
    // bytes that are not), and nothing is thrown.
    const std::string line = json::dump(object) + "\n";

    boost::system::error_code ec;
    {
        auto writing = co_await stdin_mutex_.lock();
        co_await asio::async_write(stdin_, asio::buffer(line), asio::redirect_error(asio::use_awaitable, ec));
    }
    if (ec) {
        {
            auto waiting = co_await pending_->mutex.lock();
            pending_->waiting.erase(id);
        }
        co_return fail(with_cause("Could not contact the Veska engine", ec.message()));
    }

    auto outcome = co_await async::with_timeout(reply.receive(), request_timeout_);
    if (!outcome) co_return fail("Veska timed out while running " + method);
    if (!*outcome) co_return fail("The Veska engine ended before replying");
    co_return std::move(**outcome);
}

async::Task<void> EngineConnection::wait_for_exit(std::chrono::steady_clock::duration grace) {
    auto self = shared_from_this();
    auto guard = co_await child_mutex_.lock();
    if (co_await child_.wait_for(grace)) co_return;
    (void)child_.kill();
    co_await child_.wait();
}

}  // namespace quorix::recorder
