// engine.hello, engine.health and engine.shutdown: the handshake, the liveness check and the orderly end.
#include <chrono>

#include "protocol/messages.h"
#include "protocol/params.h"
#include "protocol/results.h"
#include "server/methods.h"

namespace veska::server {

using protocol::ErrorCode;

Outcome engine_hello(Call &call) {
    auto params = protocol::decode_hello_params(call.request.params);
    if (!params) return after(call.fail(ErrorCode::InvalidParams, protocol::message::kHelloRequires));
    // The client's version is read (it is required) but not kept.
    call.state.client = std::move(params->client);
    call.state.hello_at = call.state.monotonic_now();
    return after(call.reply(protocol::to_json(protocol::HelloResult{})));
}

Outcome engine_health(Call &call) {
    const EngineState &state = call.state;
    protocol::HealthResult health;
    // Uptime counts from the last engine.hello, not from the start of the process.
    if (state.hello_at) {
        auto elapsed = state.monotonic_now() - *state.hello_at;
        if (elapsed.count() > 0)
            health.uptime_s = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    }
    if (state.active) health.active_recording = state.active->recording_id;
    health.model_loaded = state.model_loaded;
    health.disk_ok = true;
    return after(call.reply(protocol::to_json(health)));
}

Outcome engine_shutdown(Call &call) {
    // A running recording is stopped first, exactly as recording.stop would (meeting.completed included), so
    // the engine never ends with a meeting whose file is unfinished. `flushed` says whether that worked.
    // Queued worker events are not written after the reply.
    protocol::ShutdownResult result;
    if (call.state.active) {
        auto stopped = stop_recording(call.out, call.seq, call.state);
        if (!stopped) return quorix::fail(stopped.error());
        result.flushed = stopped->ok();
    }
    return after(call.reply(protocol::to_json(result)), Flow::Stop);
}

}  // namespace veska::server
