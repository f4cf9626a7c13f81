// engine.hello, engine.health and engine.shutdown: the handshake, the liveness check and the orderly end.
#include <chrono>
#include <variant>

#include "protocol/messages.h"
#include "protocol/params.h"
#include "protocol/results.h"
#include "capture/disk_status.h"
#include "recording/recording.h"
#include "server/methods.h"

namespace veska::server {

using protocol::ErrorCode;

Answer engine_hello(Call &call) {
    auto params = protocol::decode_hello_params(call.request.params);
    if (!params) return Answer::failure(ErrorCode::InvalidParams, protocol::message::kHelloRequires);
    // The client's version is read (it is required) but not kept.
    call.state.client = std::move(params->client);
    call.state.hello_at = call.state.monotonic_now();
    return Answer::success(protocol::to_json(protocol::HelloResult{}));
}

Answer engine_health(Call &call) {
    const EngineState &state = call.state;
    protocol::HealthResult health;
    // Uptime counts from the last engine.hello, not from the start of the process.
    if (state.hello_at) {
        auto elapsed = state.monotonic_now() - *state.hello_at;
        if (elapsed.count() > 0)
            health.uptime_s = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    }
    if (state.recording) health.active_recording = state.recording->id();
    health.model_loaded = state.model_loaded;
    // False from a failed write of a recording until a write goes through again.
    health.disk_ok = state.disk_status->ok();
    return Answer::success(protocol::to_json(health));
}

Answer engine_shutdown(Call &call) {
    // A running recording is stopped first, exactly as recording.stop would (meeting.completed included), so
    // the engine never ends with a meeting whose file is unfinished. `flushed` says whether that worked.
    // Queued worker events are not written after the reply.
    protocol::ShutdownResult result;
    std::vector<Event> events;
    if (call.state.recording) {
        Answer stopped = stop_recording(call.state);
        result.flushed = std::holds_alternative<Success>(stopped.reply);
        events = std::move(stopped.events);
    }
    return Answer::success(protocol::to_json(result), Flow::Stop).after(std::move(events));
}

}  // namespace veska::server
