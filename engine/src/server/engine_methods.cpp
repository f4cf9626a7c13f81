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
    // Nothing else happens: a running recording is left as it is, and queued events are not written.
    return after(call.reply(protocol::to_json(protocol::ShutdownResult{})), Flow::Stop);
}

}  // namespace veska::server
