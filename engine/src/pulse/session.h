// A PulseAudio threaded main loop with one connected context, and waits on it that always end.
//
// libpulse calls back on the loop thread with the loop's lock held; every other thread takes that lock before
// it touches the context or a stream (Session::Lock). Waiting means releasing the lock until a callback signals
// the loop, so each wait here also runs a timer for its time limit and stops early when the connection fails:
// a server that stops answering can cost a caller the limit, never a hang.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <pulse/pulseaudio.h>

#include "pulse/pulse.h"
#include "base/result.h"

namespace veska::pulse {

class Session {
public:
    // Starts a loop thread and connects to the server within options.timeout.
    static quorix::Result<std::unique_ptr<Session>> connect(const ConnectOptions &options);
    // Disconnects and stops the loop thread. Call without holding the lock, never from the loop thread.
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    class Lock {
    public:
        explicit Lock(Session &session) : loop_(session.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *loop_;
    };

    pa_context *context() const { return context_; }
    pa_threaded_mainloop *loop() const { return loop_; }
    std::chrono::milliseconds timeout() const { return timeout_; }
    bool connected() const;

    // Wakes a waiter; callbacks on the loop thread call this after changing what a waiter looks at.
    void signal() { pa_threaded_mainloop_signal(loop_, 0); }

    enum class Wait { done, timed_out, disconnected };
    // With the lock held: waits until done() holds, the connection fails or the time limit passes. done() is
    // checked first, so a condition that already holds wins over a failed connection.
    template <class Done>
    Wait wait(Done &&done) {
        Timer timer(*this);
        for (;;) {
            if (done()) return Wait::done;
            if (!connected()) return Wait::disconnected;
            if (timer.expired) return Wait::timed_out;
            pa_threaded_mainloop_wait(loop_);
        }
    }

    // Runs an operation that reports completion through a callback which sets *finished, and waits for it.
    // Returns "" when it finished, else the reason (server error, no answer in time, connection lost).
    std::string await(pa_operation *operation, const bool &finished);

    // The last error of the context as a readable sentence, and the text for a request not answered in time.
    std::string last_error() const;
    std::string no_answer() const;

private:
    struct Timer {
        explicit Timer(Session &session);
        ~Timer();
        Session &session;
        pa_time_event *event = nullptr;
        bool expired = false;
    };

    Session() = default;

    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    std::chrono::milliseconds timeout_{};
};

}  // namespace veska::pulse
