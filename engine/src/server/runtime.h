// The one process-wide asynchronous runtime: a Boost.Asio thread pool created on first use and never
// destroyed. model.download runs on it as a detached task, so that a download outlives the request that
// started it; its threads live until the process ends, so a download can still finish while the main thread
// exits. Everything else that uses the Whisper engine calls it from the thread that waits for the answer.
#pragma once

#include <boost/asio/thread_pool.hpp>

namespace veska::server {

// The process-wide runtime. The first call creates it (at most once, even when several threads call at
// the same time); when it cannot be created the engine cannot go on and ends with status 1.
boost::asio::thread_pool &runtime();

}  // namespace veska::server
