#include "server/signal_watcher.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

namespace veska::server {

namespace {

sigset_t termination_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void block_termination_signals() {
    const sigset_t set = termination_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

quorix::Result<threads::Worker> start_signal_watcher(std::shared_ptr<LineQueue> queue) {
    // The watcher waits in sigwait, not on its flag: nothing needs to stop it before the process ends.
    return threads::Worker::spawn("signal watcher", [queue = std::move(queue)](const threads::StopFlag &) {
        const sigset_t set = termination_signals();
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) == 0) queue->interrupt(signal);
        }
    });
}

}  // namespace veska::server
