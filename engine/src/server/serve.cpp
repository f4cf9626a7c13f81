#include "server/serve.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "log/log.h"
#include "protocol/envelope.h"
#include "protocol/messages.h"
#include "server/input_reader.h"
#include "server/line_queue.h"
#include "server/signal_watcher.h"
#include "recording/recording.h"
#include "server/methods.h"
#include "text/utf8.h"

namespace veska::server {

namespace {

using protocol::ErrorCode;

ServeError io_failure(const quorix::Status &written) { return {ServeError::Kind::io, written.error()}; }

// Writes the answer's events and then its reply; the first failed write, or an answer that ends the loop,
// is the error.
quorix::Result<Flow, ServeError> write_answer(Session &session, std::string_view id, Answer answer) {
    for (const Event &event : answer.events) {
        if (auto written = emit_event(session.out, session.seq, event.name, event.payload); !written)
            return quorix::fail(io_failure(written));
    }
    quorix::Status written;
    if (auto *success = std::get_if<Success>(&answer.reply)) {
        written = server::success(session.out, id, success->result);
    } else if (auto *failure = std::get_if<Failure>(&answer.reply)) {
        written = server::failure(session.out, id, failure->code, failure->message);
    } else {
        return quorix::fail(std::get<ServeError>(std::move(answer.reply)));
    }
    if (!written) return quorix::fail(io_failure(written));
    return answer.flow;
}

// Stops a running recording as recording.stop would, for an engine that is ending; a stop that fails is
// only reported on standard error. Answers the events to write.
std::vector<Event> stop_before_the_end(EngineState &state) {
    if (!state.recording) return {};
    const std::string meeting_id = state.recording->meeting_id();
    Answer stopped = stop_recording(state);
    if (auto *failure = std::get_if<Failure>(&stopped.reply)) {
        // The row is complete unless the recording is still there; then only the file failed.
        log::report(state.recording ? "cannot complete meeting " + meeting_id + ": " + failure->message
                                    : failure->message);
    }
    return std::move(stopped.events);
}

// The end of input or a termination signal: a running recording is stopped, then queued events are written.
// Answers the error that ends the loop, if any.
std::optional<ServeError> finish(Session &session) {
    for (const Event &event : stop_before_the_end(session.state)) {
        if (auto written = emit_event(session.out, session.seq, event.name, event.payload); !written)
            return io_failure(written);
    }
    if (auto drained = drain_outbox(session.out, session.seq, *session.state.outbox); !drained)
        return io_failure(drained);
    return std::nullopt;
}

quorix::Result<ServeEnd, ServeError> serve_lines(LineQueue &queue, Session &session, const ServeOptions &options) {
    for (;;) {
        LineQueue::Received item = queue.receive(options.idle_drain);
        if (auto *line = std::get_if<std::string>(&item)) {
            auto flow = serve_line(*line, session);
            if (!flow) return quorix::fail(std::move(flow.error()));
            if (*flow == Flow::Stop) return ServeEnd::Shutdown;
        } else if (auto *error = std::get_if<ReadError>(&item)) {
            return quorix::fail(ServeError{ServeError::Kind::io, error->message});
        } else if (std::holds_alternative<LineQueue::Timeout>(item)) {
            if (auto drained = drain_outbox(session.out, session.seq, *session.state.outbox); !drained)
                return quorix::fail(io_failure(drained));
        } else {
            if (auto error = finish(session)) return quorix::fail(std::move(*error));
            return std::holds_alternative<LineQueue::Closed>(item) ? ServeEnd::EndOfInput : ServeEnd::Interrupted;
        }
    }
}

}  // namespace

quorix::Result<Flow, ServeError> serve_line(std::string_view raw, Session &session) {
    std::string_view text = quorix::text::trim_whitespace(raw);
    if (text.empty()) return Flow::Continue;

    auto request = protocol::read_request(text);
    if (!request)
        return write_answer(session, request.error().fallback_id,
                            Answer::failure(ErrorCode::InvalidParams, protocol::message::kInvalidEnvelope));
    if (request->v != protocol::kProtocolVersion) {
        const std::string mismatch = protocol::message::version_mismatch(protocol::kProtocolVersion, request->v);
        return write_answer(session, request->id, Answer::failure(ErrorCode::ProtocolVersionMismatch, mismatch));
    }

    Call call{session.state, *request, session.recording_counter};
    return write_answer(session, request->id, dispatch(call));
}

quorix::Result<ServeEnd, ServeError> serve(int input_fd, Output &out, EngineState &state, const ServeOptions &options) {
    Session session{out, state};

    if (auto ready = emit_event(out, session.seq, "engine.ready", protocol::to_json(protocol::EngineReadyPayload{}));
        !ready)
        return quorix::fail(io_failure(ready));

    auto queue = std::make_shared<LineQueue>();
    // The reader may outlive this loop (blocked on input); when the loop ends, its worker tells it that nobody
    // listens any more.
    auto reader = start_input_reader(input_fd, queue);
    if (!reader) return quorix::fail(ServeError{ServeError::Kind::io, reader.error()});
    std::optional<threads::Worker> signals;
    if (options.watch_termination_signals) {
        auto watcher = start_signal_watcher(queue);
        if (!watcher) return quorix::fail(ServeError{ServeError::Kind::fatal, watcher.error()});
        signals.emplace(std::move(watcher).value());
    }

    auto ended = serve_lines(*queue, session, options);
    // A loop that ended in an error (output that cannot be written, input that cannot be read) still stops a
    // running recording, so that its meeting is complete; its events cannot be relied on to reach anyone.
    if (!ended) (void)stop_before_the_end(state);
    return ended;
}

}  // namespace veska::server
