#include "server/runtime.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "log/log.h"

namespace veska::server {

namespace {

boost::asio::thread_pool *create_runtime() {
    try {
        unsigned threads = std::thread::hardware_concurrency();
        return new boost::asio::thread_pool(threads == 0 ? 1 : threads);
    } catch (const std::exception &e) {
        log::report(std::string("cannot start the asynchronous runtime: ") + e.what());
        std::_Exit(1);
    }
}

}  // namespace

boost::asio::thread_pool &runtime() {
    // A function-local static is initialised exactly once; concurrent first callers wait for it. The pool
    // is deliberately leaked so that no exit path joins its threads.
    static boost::asio::thread_pool *pool = create_runtime();
    return *pool;
}

std::int64_t utc_ms_at(std::chrono::system_clock::time_point at) {
    auto since_epoch = at.time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    // The system clock counts 64-bit nanoseconds, so whole milliseconds always fit a signed 64-bit value.
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

}  // namespace veska::server
