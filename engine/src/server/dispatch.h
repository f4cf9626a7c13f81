// The dispatcher: serves one well-formed request against the engine state and answers what to write.
//
// Methods are looked up by exact name (case and blanks matter) in one table of handlers; a name the table
// does not hold, or a method this build does not serve, is answered with not_implemented. A handler gets a
// Call (the request, the state and the server loop's recording counter) and returns an Answer: the events
// that belong to the request, then exactly one reply (a result or an error), and whether the loop goes on.
// Handlers never write; the server loop writes the answer, so it is the one place where output can fail. An
// exception that leaves a handler is answered as internal with its text, and the loop goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/envelope.h"
#include "server/engine_state.h"

namespace veska::server {

// What the server loop does after a request: go on, or end normally (only after engine.shutdown).
enum class Flow { Continue, Stop };

// Why the server loop ends early. An I/O failure is reading or writing a line (main reports it as "io
// failure: {message}"); a fatal one is a state the engine cannot go on from (main reports the message as
// it is). Both end the engine with status 1.
struct ServeError {
    enum class Kind { io, fatal };
    Kind kind = Kind::io;
    std::string message;
};

// An event written directly before the reply, with the next sequence number.
struct Event {
    std::string name;
    nlohmann::json payload;
};

struct Success {
    nlohmann::json result;
};

struct Failure {
    protocol::ErrorCode code;
    std::string message;
};

struct Answer {
    std::vector<Event> events;
    // A reply, or an error after which nothing more is written (the events before it are).
    std::variant<Success, Failure, ServeError> reply;
    Flow flow = Flow::Continue;

    static Answer success(nlohmann::json result, Flow flow = Flow::Continue) {
        return {{}, Success{std::move(result)}, flow};
    }
    static Answer failure(protocol::ErrorCode code, std::string_view message) {
        return {{}, Failure{code, std::string(message)}, Flow::Continue};
    }
    static Answer end(ServeError error) { return {{}, std::move(error), Flow::Continue}; }

    // This answer with `first` written before its own events.
    Answer after(std::vector<Event> first) && {
        first.insert(first.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
        events = std::move(first);
        return std::move(*this);
    }
};

struct Call {
    EngineState &state;
    const protocol::Request &request;
    std::uint64_t &recording_counter;  // feeds protocol::next_recording_id
};

using Handler = Answer (*)(Call &call);

Answer dispatch(Call &call);

}  // namespace veska::server
