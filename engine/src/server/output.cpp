/*
 * Builds each protocol envelope as text and hands it to an Output, whose descriptor version writes
 * it out in full. The envelopes are joined by hand because dumping a whole object would sort its
 * keys. Strings placed in them go through quoted, which adds the quotes and escapes.
 */
#include "server/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "json/writer.h"

namespace veska::server {

using quorix::json::dump;

quorix::Status FdOutput::write_line(std::string line) {
    line.push_back('\n');
    std::size_t done = 0;
    // write may accept only part of the line: if 6 of 10 bytes go out, the next call starts at
    // offset 6 with 4 left.
    while (done < line.size()) {
        ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0) {
            // A call interrupted before it wrote anything is simply repeated, with done unchanged.
            if (errno == EINTR) continue;
            return quorix::fail(std::string("cannot write to standard output: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

quorix::Status FdOutput::flush() { return {}; }

namespace {

// A JSON string literal for text the engine holds (ids and names from valid UTF-8 input, fixed messages).
std::string quoted(std::string_view text) { return dump(nlohmann::json(text)); }

}  // namespace

quorix::Status emit_event(Output &out, std::uint64_t &seq, std::string_view event, const nlohmann::json &payload) {
    // The caller's counter moves first: a seq of 4 gives a line numbered 5, and it stays 5 even if
    // the write fails.
    ++seq;
    std::string line;
    line.reserve(128);
    line += R"({"v":)" + std::to_string(protocol::kProtocolVersion) + R"(,"event":)";
    line += quoted(event);
    line += R"(,"seq":)";
    line += std::to_string(seq);
    line += R"(,"payload":)";
    line += dump(payload);
    line += '}';
    return out.write_line(std::move(line));
}

quorix::Status success(Output &out, std::string_view id, const nlohmann::json &result) {
    std::string line;
    line.reserve(128);
    line += R"({"v":)" + std::to_string(protocol::kProtocolVersion) + R"(,"id":)";
    line += quoted(id);
    line += R"(,"ok":true,"result":)";
    line += dump(result);
    line += '}';
    return out.write_line(std::move(line));
}

quorix::Status failure(Output &out, std::string_view id, protocol::ErrorCode code, std::string_view message) {
    std::string line;
    line.reserve(128);
    line += R"({"v":)" + std::to_string(protocol::kProtocolVersion) + R"(,"id":)";
    line += quoted(id);
    line += R"(,"ok":false,"error":{"code":)";
    line += quoted(protocol::wire_name(code));
    line += R"(,"message":)";
    line += quoted(message);
    // The first brace closes the error object, the second the envelope.
    line += "}}";
    return out.write_line(std::move(line));
}

}  // namespace veska::server
