#include "async_runtime/runtime.h"

#include <algorithm>

namespace quorix::async {

namespace {
unsigned worker_count(unsigned asked) {
    if (asked != 0) return asked;
    return std::max(2u, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(Options options)
    : context_(static_cast<int>(worker_count(options.workers))),
      work_(asio::make_work_guard(context_)),
      blocking_(std::max(1u, options.blocking_threads)) {
    const unsigned n = worker_count(options.workers);
    workers_.reserve(n);
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { context_.run(); });
}

Runtime::~Runtime() {
    work_.reset();
    context_.stop();
    for (auto &worker : workers_) worker.join();
    blocking_.stop();
    blocking_.join();
}

Runtime &shared_runtime() {
    static Runtime *runtime = new Runtime();
    return *runtime;
}

}  // namespace quorix::async
