// The protocol's side of standard output: every line the engine writes goes through one Output, held by
// the main thread alone.
//
// A line is one compact JSON value plus "\n", written whole and flushed before the call returns. The
// envelopes are assembled here in their declared member order (v, id, ok, result|error and v, event, seq,
// payload); the values inside them come from quorix::json::dump, so results and payloads have sorted keys,
// non-finite numbers become null and invalid UTF-8 from outside is replaced rather than thrown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/envelope.h"
#include "base/result.h"

namespace veska::server {

class Output {
public:
    virtual ~Output() = default;
    // Writes line (one JSON value, no newline) and a "\n", then flushes.
    virtual quorix::Status write_line(std::string line) = 0;
    // Flushes whatever is buffered (the final flush at exit).
    virtual quorix::Status flush() = 0;
};

// Output to a file descriptor: each line goes out in write(2) calls of its own, so nothing is buffered in
// the process and a line is complete on the descriptor when write_line returns.
class FdOutput final : public Output {
public:
    explicit FdOutput(int fd) : fd_(fd) {}
    quorix::Status write_line(std::string line) override;
    quorix::Status flush() override;

private:
    int fd_;
};

// Writes the event line {"v":0,"event":...,"seq":...,"payload":...} with the next sequence number.
quorix::Status emit_event(Output &out, std::uint64_t &seq, std::string_view event, const nlohmann::json &payload);

// Writes {"v":0,"id":...,"ok":true,"result":...}.
quorix::Status success(Output &out, std::string_view id, const nlohmann::json &result);

// Writes {"v":0,"id":...,"ok":false,"error":{"code":...,"message":...}}; the error never has a detail.
quorix::Status failure(Output &out, std::string_view id, protocol::ErrorCode code, std::string_view message);

}  // namespace veska::server
