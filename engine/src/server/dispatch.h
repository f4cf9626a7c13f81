// The dispatcher: serves one well-formed request against the engine state and writes exactly one reply,
// after any events that belong to the request.
//
// Methods are looked up by exact name (case and blanks matter) in one table of handlers; a name the table
// does not hold, or a method this build does not serve, is answered with not_implemented. A handler gets a
// Call: the request, the state, the server loop's counters and the three ways to write.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/envelope.h"
#include "base/result.h"
#include "server/engine_state.h"
#include "server/output.h"

namespace veska::server {

// What the server loop does after a request: go on, or end normally (only after engine.shutdown).
enum class Flow { Continue, Stop };

// An error ends the server loop; it is always an I/O failure of writing a line.
using Outcome = quorix::Result<Flow>;

struct Call {
    Output &out;
    std::uint64_t &seq;                // event sequence counter of the server loop
    std::uint64_t &recording_counter;  // feeds protocol::next_recording_id
    EngineState &state;
    const protocol::Request &request;

    // Writers bound to this request; a direct event must be written before the reply.
    quorix::Status emit(std::string_view event, const nlohmann::json &payload) {
        return emit_event(out, seq, event, payload);
    }
    quorix::Status reply(const nlohmann::json &result) { return success(out, request.id, result); }
    quorix::Status fail(protocol::ErrorCode code, std::string_view message) {
        return failure(out, request.id, code, message);
    }
};

// Maps a write's status to the loop's next step.
inline Outcome after(const quorix::Status &written, Flow flow = Flow::Continue) {
    if (!written) return quorix::fail(written.error());
    return flow;
}

using Handler = Outcome (*)(Call &call);

Outcome dispatch(Call &call);

}  // namespace veska::server
