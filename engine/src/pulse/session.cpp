#include "pulse/session.h"

#include <string>

namespace veska::pulse {

namespace {

constexpr const char *kClientName = "veska-engine";

}  // namespace

quorix::Result<std::unique_ptr<Session>> Session::connect(const ConnectOptions &options) {
    const std::string prefix = "cannot connect to the audio server: ";
    std::unique_ptr<Session> session(new Session);
    session->timeout_ = options.timeout;
    session->loop_ = pa_threaded_mainloop_new();
    if (session->loop_ == nullptr) return quorix::fail(prefix + "cannot create the PulseAudio main loop");
    session->context_ = pa_context_new(pa_threaded_mainloop_get_api(session->loop_), kClientName);
    if (session->context_ == nullptr) return quorix::fail(prefix + "cannot create the PulseAudio context");
    pa_context_set_state_callback(
        session->context_, [](pa_context *, void *self) { static_cast<Session *>(self)->signal(); },
        session.get());
    if (pa_threaded_mainloop_start(session->loop_) < 0) {
        return quorix::fail(prefix + "cannot start the PulseAudio main loop");
    }

    Lock lock(*session);
    // Never spawn a server: the engine records from the user's running one or reports that there is none.
    const char *server = options.server.empty() ? nullptr : options.server.c_str();
    if (pa_context_connect(session->context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return quorix::fail(prefix + session->last_error());
    }
    switch (session->wait([&] { return pa_context_get_state(session->context_) == PA_CONTEXT_READY; })) {
    case Wait::done:
        return session;
    case Wait::disconnected:
        return quorix::fail(prefix + session->last_error());
    case Wait::timed_out:
        break;
    }
    return quorix::fail(prefix + session->no_answer());
}

Session::~Session() {
    if (loop_ == nullptr) return;
    if (context_ != nullptr) {
        Lock lock(*this);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    // Stopping a loop that never started is a no-op.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

bool Session::connected() const { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }

std::string Session::await(pa_operation *operation, const bool &finished) {
    if (operation == nullptr) return last_error();
    const Wait result = wait([&] { return finished; });
    // A cancelled operation never calls back, so its callback cannot touch the caller's finished flag later.
    if (result != Wait::done) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    switch (result) {
    case Wait::done:
        return {};
    case Wait::disconnected:
        return last_error();
    case Wait::timed_out:
        break;
    }
    return no_answer();
}

std::string Session::last_error() const { return pa_strerror(pa_context_errno(context_)); }

std::string Session::no_answer() const {
    return "no answer within " + std::to_string(timeout_.count()) + " ms";
}

Session::Timer::Timer(Session &owner) : session(owner) {
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(session.timeout_).count();
    const pa_usec_t at = pa_rtclock_now() + static_cast<pa_usec_t>(limit > 0 ? limit : 0);
    event = pa_context_rttime_new(
        session.context_, at,
        [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self) {
            auto *timer = static_cast<Timer *>(self);
            timer->expired = true;
            timer->session.signal();
        },
        this);
    // Without a timer a wait could not end on time; treat the limit as already passed.
    if (event == nullptr) expired = true;
}

Session::Timer::~Timer() {
    if (event == nullptr) return;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(session.loop_);
    api->time_free(event);
}

}  // namespace veska::pulse
