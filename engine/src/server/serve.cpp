#include "server/serve.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "protocol/envelope.h"
#include "protocol/messages.h"
#include "log/log.h"
#include "server/dispatch.h"
#include "server/methods.h"
#include "server/input_reader.h"
#include "server/line_queue.h"
#include "text/utf8.h"

namespace veska::server {

namespace {

using protocol::ErrorCode;

// Serves one line from the queue: a blank line is ignored, a line that is not a request or speaks another
// protocol version is answered here, anything else goes to the dispatcher.
Outcome serve_line(std::string_view raw, Output &out, std::uint64_t &seq, std::uint64_t &recording_counter,
                   EngineState &state) {
    std::string_view text = quorix::text::trim_whitespace(raw);
    if (text.empty()) return Flow::Continue;

    auto request = protocol::read_request(text);
    if (!request)
        return after(failure(out, request.error().fallback_id, ErrorCode::InvalidParams,
                             protocol::message::kInvalidEnvelope));
    if (request->v != protocol::kProtocolVersion)
        return after(failure(out, request->id, ErrorCode::ProtocolVersionMismatch,
                             protocol::message::version_mismatch(protocol::kProtocolVersion, request->v)));

    Call call{out, seq, recording_counter, state, *request};
    return dispatch(call);
}

}  // namespace

quorix::Result<ServeEnd> serve(int input_fd, Output &out, EngineState &state, const ServeOptions &options) {
    std::uint64_t seq = 0;
    std::uint64_t recording_counter = 0;

    if (auto ready = emit_event(out, seq, "engine.ready", protocol::to_json(protocol::EngineReadyPayload{})); !ready)
        return quorix::fail(ready.error());

    auto queue = std::make_shared<LineQueue>();
    if (auto started = start_input_reader(input_fd, queue); !started) return quorix::fail(started.error());
    // The reader may outlive this loop (blocked on input); tell it nobody listens any more.
    struct StopListening {
        LineQueue &queue;
        ~StopListening() { queue.stop_listening(); }
    } stop_listening{*queue};

    for (;;) {
        LineQueue::Received item = queue->receive(options.idle_drain);
        if (auto *line = std::get_if<std::string>(&item)) {
            Outcome outcome = serve_line(*line, out, seq, recording_counter, state);
            if (!outcome) return quorix::fail(outcome.error());
            if (*outcome == Flow::Stop) return ServeEnd::Shutdown;
        } else if (auto *error = std::get_if<ReadError>(&item)) {
            return quorix::fail(error->message);
        } else if (std::holds_alternative<LineQueue::Timeout>(item)) {
            if (auto drained = drain_outbox(out, seq, *state.outbox); !drained) return quorix::fail(drained.error());
        } else {
            // The end of input stops a running recording as recording.stop would, before the last drain.
            if (state.active) {
                auto stopped = stop_recording(out, seq, state);
                if (!stopped) return quorix::fail(stopped.error());
                if (!*stopped) log::report("cannot complete meeting " + state.active->meeting_id + ": " +
                                           stopped->error().text());
            }
            if (auto drained = drain_outbox(out, seq, *state.outbox); !drained) return quorix::fail(drained.error());
            return ServeEnd::EndOfInput;
        }
    }
}

}  // namespace veska::server
