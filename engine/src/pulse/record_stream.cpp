// Record streams: 32-bit float fragments from one source, delivered on the stream's own main-loop thread.
//
// A stream is made with PA_STREAM_DONT_MOVE: when its source goes away the server ends the stream instead of
// moving it to another source, so a lost microphone is never silently replaced by some other device (or by a
// monitor). The loss reaches the error callback once, whichever notice comes first: the server killing the
// stream, or the source's removal event (the stream subscribes to source events for that).
//
// Data is handed over straight from libpulse's buffer, without copying or allocating; only a fragment that
// is not aligned for floats (libpulse does not promise alignment) is copied into a buffer kept for reuse.
#include <cstdint>
#include <cstring>
#include <utility>

#include "log/log.h"
#include "pulse/pulse.h"
#include "pulse/session.h"

namespace veska::pulse {

struct RecordStream::State {
    std::unique_ptr<Session> session;
    pa_stream *stream = nullptr;
    DataCallback on_data;
    ErrorCallback on_error;
    std::string source_name;  // as requested until the stream is connected, then the server's name
    std::uint32_t device_index = kNoIndex;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    bool opened = false;  // failures before this are open()'s error, not the error callback's
    bool error_reported = false;
    bool closing = false;
    std::vector<float> unaligned;  // reused for fragments that are not float-aligned

    ~State();
    void read_fragments();
    void deliver(const void *data, std::size_t bytes);
    void on_stream_state();
    void report(const std::string &message);
    std::string device_gone() const { return "audio source " + source_name + " disappeared"; }
};

namespace {

struct SuccessRequest {
    Session *session;
    bool finished = false;
    bool succeeded = false;
};

void on_success(pa_stream *, int success, void *self) {
    auto *request = static_cast<SuccessRequest *>(self);
    request->succeeded = success != 0;
    request->finished = true;
    request->session->signal();
}

void on_context_success(pa_context *, int success, void *self) { on_success(nullptr, success, self); }

}  // namespace

RecordStream::State::~State() {
    if (!session) return;
    if (stream != nullptr) {
        Session::Lock lock(*session);
        closing = true;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_context_set_subscribe_callback(session->context(), nullptr, nullptr);
        // Wait for the server to confirm the deletion, so that the stream is gone from its lists on return.
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && pa_stream_disconnect(stream) == 0) {
            (void)session->wait([&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); });
        }
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    session.reset();
}

void RecordStream::State::read_fragments() {
    for (;;) {
        const void *data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        // data is null for a hole in the stream (nothing was recorded there): skip it.
        if (data != nullptr && !error_reported) deliver(data, bytes);
        pa_stream_drop(stream);
    }
}

void RecordStream::State::deliver(const void *data, std::size_t bytes) {
    const std::size_t frame_bytes = sizeof(float) * channels;
    const std::size_t count = (bytes - bytes % frame_bytes) / sizeof(float);
    if (count == 0) return;
    const float *samples = static_cast<const float *>(data);
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(float) != 0) {
        unaligned.resize(count);
        std::memcpy(unaligned.data(), data, count * sizeof(float));
        samples = unaligned.data();
    }
    try {
        on_data(std::span<const float>(samples, count), rate, channels);
    } catch (...) {
        // An exception must not unwind into libpulse; the fragment is lost.
        log::warning("audio data callback failed");
    }
}

void RecordStream::State::on_stream_state() {
    session->signal();
    if (closing || pa_stream_get_state(stream) != PA_STREAM_FAILED) return;
    const int error = pa_context_errno(session->context());
    if (!session->connected()) {
        report("lost the connection to the audio server: " + session->last_error());
    } else if (error == PA_ERR_KILLED) {
        report(device_gone());
    } else {
        report("the audio stream failed: " + session->last_error());
    }
}

void RecordStream::State::report(const std::string &message) {
    if (!opened || error_reported || closing) return;
    error_reported = true;
    // Pause what is left of the stream; it is not restarted.
    if (pa_stream_get_state(stream) == PA_STREAM_READY) {
        if (pa_operation *operation = pa_stream_cork(stream, 1, nullptr, nullptr)) pa_operation_unref(operation);
    }
    try {
        on_error(message);
    } catch (...) {
        log::warning("audio error callback failed");
    }
}

RecordStream::RecordStream(std::unique_ptr<State> state) : state_(std::move(state)) {
    rate_ = state_->rate;
    channels_ = state_->channels;
    source_name_ = state_->source_name;
}

RecordStream::~RecordStream() = default;

void RecordStream::close() { state_.reset(); }

quorix::Result<std::unique_ptr<RecordStream>> RecordStream::open(const RecordOptions &options, DataCallback on_data,
                                                                 ErrorCallback on_error) {
    const std::string prefix =
        "cannot record from " + (options.source_name.empty() ? std::string("the default source") : options.source_name) +
        ": ";
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, options.rate, options.channels};
    if (!pa_sample_spec_valid(&format)) {
        return quorix::fail(prefix + "invalid stream format: " + std::to_string(options.rate) + " Hz, " +
                            std::to_string(options.channels) + " channels");
    }
    auto session = Session::connect(options.connect);
    if (!session) return quorix::fail(session.error());

    auto state = std::make_unique<State>();
    state->session = std::move(session).value();
    state->on_data = std::move(on_data);
    state->on_error = std::move(on_error);
    state->source_name = options.source_name;
    Session &link = *state->session;
    Session::Lock lock(link);

    state->stream = pa_stream_new(link.context(), options.stream_name.c_str(), &format, nullptr);
    if (state->stream == nullptr) return quorix::fail(prefix + link.last_error());
    pa_stream_set_state_callback(
        state->stream, [](pa_stream *, void *self) { static_cast<State *>(self)->on_stream_state(); }, state.get());
    pa_stream_set_read_callback(
        state->stream, [](pa_stream *, std::size_t, void *self) { static_cast<State *>(self)->read_fragments(); },
        state.get());

    pa_context_set_subscribe_callback(
        link.context(),
        [](pa_context *, pa_subscription_event_type_t event, std::uint32_t index, void *self) {
            auto *state = static_cast<State *>(self);
            const bool source_removed =
                (event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE &&
                (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
            if (source_removed && index == state->device_index) state->report(state->device_gone());
        },
        state.get());
    SuccessRequest subscribed{&link};
    std::string error = link.await(
        pa_context_subscribe(link.context(), PA_SUBSCRIPTION_MASK_SOURCE, on_context_success, &subscribed),
        subscribed.finished);
    if (error.empty() && !subscribed.succeeded) error = link.last_error();
    if (!error.empty()) return quorix::fail(prefix + error);

    pa_buffer_attr buffer{};
    buffer.maxlength = UINT32_MAX;
    buffer.tlength = UINT32_MAX;
    buffer.prebuf = UINT32_MAX;
    buffer.minreq = UINT32_MAX;
    const auto fragment = std::chrono::duration_cast<std::chrono::microseconds>(options.fragment).count();
    buffer.fragsize = fragment > 0 ? static_cast<std::uint32_t>(pa_usec_to_bytes(fragment, &format)) : UINT32_MAX;
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    const char *device = options.source_name.empty() ? nullptr : options.source_name.c_str();
    if (pa_stream_connect_record(state->stream, device, &buffer, flags) < 0) {
        return quorix::fail(prefix + link.last_error());
    }
    pa_stream *stream = state->stream;
    const auto ready = link.wait([&] {
        const pa_stream_state_t now = pa_stream_get_state(stream);
        return now == PA_STREAM_READY || !PA_STREAM_IS_GOOD(now);
    });
    if (ready == Session::Wait::timed_out) return quorix::fail(prefix + link.no_answer());
    if (pa_stream_get_state(stream) != PA_STREAM_READY) return quorix::fail(prefix + link.last_error());

    const pa_sample_spec *actual = pa_stream_get_sample_spec(stream);
    state->rate = actual->rate;
    state->channels = actual->channels;
    state->device_index = pa_stream_get_device_index(stream);
    if (const char *name = pa_stream_get_device_name(stream)) state->source_name = name;
    state->opened = true;
    return std::unique_ptr<RecordStream>(new RecordStream(std::move(state)));
}

quorix::Status RecordStream::start() {
    const std::string prefix = "cannot start recording from " + source_name_ + ": ";
    if (!state_) return quorix::fail(prefix + "the stream is closed");
    Session &link = *state_->session;
    Session::Lock lock(link);
    if (state_->error_reported || pa_stream_get_state(state_->stream) != PA_STREAM_READY) {
        return quorix::fail(prefix + "the stream has stopped");
    }
    SuccessRequest uncorked{&link};
    std::string error =
        link.await(pa_stream_cork(state_->stream, 0, on_success, &uncorked), uncorked.finished);
    if (error.empty() && !uncorked.succeeded) error = link.last_error();
    if (!error.empty()) return quorix::fail(prefix + error);
    return {};
}

}  // namespace veska::pulse
