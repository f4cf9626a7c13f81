#include "server/serve.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "log/log.h"
#include "protocol/envelope.h"
#include "protocol/messages.h"
#include "server/input_reader.h"
#include "server/line_queue.h"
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

// The end of input stops a running recording as recording.stop would; a meeting that cannot be completed
// is only reported. Answers the error that ends the loop, if any.
std::optional<ServeError> stop_at_end_of_input(Session &session) {
    if (!session.state.recording) return std::nullopt;
    const std::string meeting_id = session.state.recording->meeting_id();
    Answer stopped = stop_recording(session.state);
    for (const Event &event : stopped.events) {
        if (auto written = emit_event(session.out, session.seq, event.name, event.payload); !written)
            return io_failure(written);
    }
    if (auto *ended = std::get_if<ServeError>(&stopped.reply)) return std::move(*ended);
    if (auto *failure = std::get_if<Failure>(&stopped.reply))
        log::report("cannot complete meeting " + meeting_id + ": " + failure->message);
    return std::nullopt;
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

    for (;;) {
        LineQueue::Received item = queue->receive(options.idle_drain);
        if (auto *line = std::get_if<std::string>(&item)) {
            auto flow = serve_line(*line, session);
            if (!flow) return quorix::fail(std::move(flow.error()));
            if (*flow == Flow::Stop) return ServeEnd::Shutdown;
        } else if (auto *error = std::get_if<ReadError>(&item)) {
            return quorix::fail(ServeError{ServeError::Kind::io, error->message});
        } else if (std::holds_alternative<LineQueue::Timeout>(item)) {
            if (auto drained = drain_outbox(out, session.seq, *state.outbox); !drained)
                return quorix::fail(io_failure(drained));
        } else {
            if (auto stop_error = stop_at_end_of_input(session)) return quorix::fail(std::move(*stop_error));
            if (auto drained = drain_outbox(out, session.seq, *state.outbox); !drained)
                return quorix::fail(io_failure(drained));
            return ServeEnd::EndOfInput;
        }
    }
}

}  // namespace veska::server
