/*
 * Starts the engine process, greets it and ends it, with the engine slot as the shared state.
 * ensure_engine holds the slot while spawn_engine creates the process, takes its pipes, reads the
 * readiness line and starts two background readers; the connection enters the slot only after
 * engine.hello succeeds. shutdown empties the slot first, then talks to the engine through its own
 * reference.
 */
#include "recorder_service/recorder_service.h"

#include "async_runtime/timeout.h"
#include "base/sentence.h"
#include "process/child.h"
#include "process/line_reader.h"
#include "recorder_service/readiness.h"

#include <boost/asio/this_coro.hpp>

#include <system_error>

namespace quorix::recorder {

namespace asio = boost::asio;

RecorderService::RecorderService(std::filesystem::path data_dir, RecorderOptions options)
    : data_dir_(std::move(data_dir)), options_(std::move(options)) {
    if (!options_.diagnostics) options_.diagnostics = write_to_stderr;
}

async::Task<Result<std::shared_ptr<EngineConnection>>> RecorderService::ensure_engine(
    std::shared_ptr<events::EventSink> events) {
    auto slot = co_await engine_.lock();
    if (*slot && (*slot)->alive()) co_return *slot;

    auto started = co_await spawn_engine(std::move(events));
    if (!started) co_return fail(started.error());
    auto connection = std::move(*started);

    nlohmann::json hello = nlohmann::json::object();
    hello["client"] = "quorix-desktop-recorder";
    hello["version"] = options_.desktop_version;
    // The slot is filled only after this succeeds, so no other caller is handed an ungreeted
    // connection.
    auto greeted = co_await connection->request("engine.hello", std::move(hello));
    // On failure the new connection goes here, which closes the engine's input and kills it.
    if (!greeted) co_return fail(greeted.error());

    *slot = connection;
    co_return connection;
}

async::Task<Result<std::shared_ptr<EngineConnection>>> RecorderService::spawn_engine(
    std::shared_ptr<events::EventSink> events) {
    auto program = resolve_engine_executable();
    if (!program) co_return fail(program.error());

    const auto paths = storage();
    std::error_code ec;
    std::filesystem::create_directories(paths.directory, ec);
    if (ec) co_return fail(with_cause("Could not create recorder storage", ec.message()));

    const auto executor = co_await asio::this_coro::executor;
    auto spawned = process::Child::spawn(
        executor, process::SpawnOptions{.program = *program,
                                        .args = {"--db", paths.database.string(), "--models", paths.models.string()}});
    if (!spawned) co_return fail(with_cause("Could not start Veska at " + program->string(), spawned.error()));
    // From here on, returning releases the handle, which kills the engine.
    process::Child child = std::move(*spawned);

    auto stdin_pipe = child.take_stdin();
    if (!stdin_pipe) co_return fail("Veska stdin is unavailable");
    auto stdout_pipe = child.take_stdout();
    if (!stdout_pipe) co_return fail("Veska stdout is unavailable");
    auto stderr_pipe = child.take_stderr();
    if (!stderr_pipe) co_return fail("Veska diagnostics are unavailable");

    // This reader moves on to read_engine_output after the first line, so input it has already
    // buffered goes with it.
    process::LineReader output(std::move(*stdout_pipe), {.lossy_utf8 = true});
    auto first = co_await async::with_timeout(output.next(), options_.ready_timeout);
    // The result has three layers: empty outside means the time ran out, an error inside means the
    // read failed, and an empty line value means the output ended.
    if (!first) co_return fail("Veska did not become ready in time");
    if (!*first) co_return fail(with_cause("Could not read Veska readiness", first->error()));
    if (!**first) co_return fail("Veska stopped before becoming ready");
    auto ready = check_readiness(***first);
    if (!ready) co_return fail(ready.error());

    // Shared by the output reader and the connection, so that a reply read by one can complete a
    // request made through the other.
    auto pending = std::make_shared<PendingReplies>();
    asio::co_spawn(executor, read_engine_output(std::move(output), pending, std::move(events)), asio::detached);
    asio::co_spawn(executor, copy_engine_diagnostics(process::LineReader(std::move(*stderr_pipe)), options_.diagnostics),
                   asio::detached);
    // The child moves into the connection here, so leaving this function no longer kills the
    // engine.
    co_return std::make_shared<EngineConnection>(std::move(*ready), std::move(pending), std::move(*stdin_pipe),
                                                 std::move(child), options_.request_timeout);
}

async::Task<void> RecorderService::shutdown() {
    std::shared_ptr<EngineConnection> connection;
    {
        auto slot = co_await engine_.lock();
        // Emptying the slot under its lock lets one caller alone take the connection; the lock is
        // then released before the slow request and wait.
        connection = std::exchange(*slot, nullptr);
    }
    if (!connection) co_return;
    // The reply is ignored: after a refusal or a timeout the wait below still runs.
    if (connection->alive()) (void)co_await connection->request("engine.shutdown", nlohmann::json::object());
    co_await connection->wait_for_exit(options_.exit_grace);
}

}  // namespace quorix::recorder
