#include "process/launch.h"

#include <boost/asio/this_coro.hpp>

namespace quorix::process {

namespace {

Result<Child> start(const asio::any_io_executor &executor, const std::string &program,
                    const std::vector<std::string> &args) {
    return Child::spawn(executor, SpawnOptions{.program = program,
                                               .args = args,
                                               .stdin_mode = Stdio::inherit,
                                               .stdout_mode = Stdio::inherit,
                                               .stderr_mode = Stdio::inherit,
                                               .search_path = true});
}

// Holds the handle until the exit: the handle is released only once the child has been reaped, so it is
// never killed for being let go.
async::Task<void> reap(Child child) { co_await child.wait(); }

}  // namespace

Status launch_detached(const asio::any_io_executor &executor, const std::string &program,
                       const std::vector<std::string> &args) {
    auto child = start(executor, program, args);
    if (!child) return fail(child.error());
    asio::co_spawn(executor, reap(std::move(*child)), asio::detached);
    return {};
}

async::Task<Result<ExitStatus>> launch_and_wait(std::string program, std::vector<std::string> args) {
    auto executor = co_await asio::this_coro::executor;
    auto child = start(executor, program, args);
    if (!child) co_return fail(child.error());
    auto status = co_await child->wait();
    co_return status;
}

}  // namespace quorix::process
