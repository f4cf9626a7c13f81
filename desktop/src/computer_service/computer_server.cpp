#include "computer_service/computer_server.h"

#include "async_runtime/timeout.h"
#include "computer_service/identifiers.h"
#include "computer_service/leases.h"
#include "computer_service/listener.h"
#include "computer_service/observation.h"

namespace quorix::computer {

namespace {

// The server's task: serves until the shutdown signal (sent, or its sender dropped), then stops the listener.
async::Task<void> serve(std::shared_ptr<Listener> listener, async::OneShot<bool> shutdown) {
    listener->start();
    co_await shutdown.receive();
    listener->stop();
}

}  // namespace

async::Task<void> ComputerServer::stop() {
    if (auto shutdown = std::exchange(shutdown_, std::nullopt)) shutdown->send(true);
    if (auto task = std::exchange(task_, std::nullopt)) {
        auto finished = task->receive();
        co_await async::with_timeout(std::move(finished), stop_wait_);
    }
}

async::Task<Result<ComputerServer>> launch_computer_server(ComputerHost host, ComputerServerOptions options) {
    async::Runtime &runtime = *host.runtime;
    auto token = new_identifier();
    if (!token) co_return fail(token.error());
    RouteOptions routes = std::move(options.routes);
    if (routes.capture_program.empty()) routes.capture_program = default_capture_program();
    auto state = std::make_shared<ComputerState>(
        ComputerState{std::move(host), *token, std::move(routes), std::make_shared<LeaseTable>()});

    async::OneShot<bool> finished(runtime.executor());
    auto core = std::make_shared<ServerCore>(std::make_shared<const Router>(state), finished.sender());
    auto listener = Listener::bind(runtime, std::move(core));
    if (!listener) co_return fail(listener.error());

    ComputerServer server;
    const auto &endpoint = (*listener)->endpoint();
    server.url_ = "http://" + endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
    server.token_ = std::move(*token);
    server.stop_wait_ = options.stop_wait;
    async::OneShot<bool> shutdown(runtime.executor());
    server.shutdown_.emplace(shutdown.sender());
    server.task_.emplace(std::move(finished));
    runtime.spawn(serve(std::move(*listener), std::move(shutdown)));
    co_return std::move(server);
}

}  // namespace quorix::computer
