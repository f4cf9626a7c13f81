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

}  // namespace veska::server
