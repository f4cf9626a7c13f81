// Fuzzes what the engine does with one line of standard input: UTF-8 check, trimming, strict JSON parsing,
// envelope and parameter decoding, and the reply it would write.
//
// Besides crashes, hangs and sanitizer reports it checks the strict parser against nlohmann's DOM parser:
// what the DOM parser accepts within the nesting limit ours must accept with the same value (a member given
// twice: the last one wins on both sides), what ours accepts the DOM parser must accept, and nothing deeper
// than the limit, or with a raw NUL byte, gets through. Every reply line must itself be one JSON object echoing the id.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/strict_reader.h"
#include "protocol/envelope.h"
#include "protocol/params.h"
#include "server/output.h"
#include "text/utf8.h"

namespace {

using namespace veska;

class CaptureOutput final : public server::Output {
public:
    quorix::Status write_line(std::string line) override {
        lines.push_back(std::move(line));
        return {};
    }
    quorix::Status flush() override { return {}; }
    std::vector<std::string> lines;
};

void check(bool condition) {
    if (!condition) std::abort();
}

// Nesting depth of a DOM value, without recursion.
std::size_t depth_of(const nlohmann::json &root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json *, std::size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto &item : *value) pending.emplace_back(&item, depth + 1);
    }
    return deepest;
}

void differential(std::string_view input) {
    auto ours = quorix::json::parse(input);
    auto theirs = nlohmann::json::parse(input.begin(), input.end(), nullptr, /*allow_exceptions=*/false);
    bool theirs_ok = !theirs.is_discarded();
    if (ours) check(theirs_ok);
    // nlohmann's lexer stops at a NUL byte as if the input ended there; ours refuses any raw NUL.
    if (input.find('\0') != std::string_view::npos) {
        check(!ours);
        return;
    }
    if (theirs_ok) {
        bool within_limit = depth_of(theirs) <= quorix::json::kMaxDepth;
        check(ours.has_value() == within_limit);
        if (ours) check(ours->to_json() == theirs);
    }
    // Input that is not UTF-8 is never JSON text.
    if (!quorix::text::is_valid_utf8(input)) check(!ours);
}

void serve_line(std::string_view line) {
    if (!quorix::text::is_valid_utf8(line)) return;  // the reader stops before a line like this
    std::string_view text = quorix::text::trim_whitespace(line);
    check(text.size() <= line.size());
    if (text.empty()) return;

    CaptureOutput out;
    std::string id;
    auto request = protocol::read_request(text);
    if (request) {
        id = request->id;
        const auto &params = request->params;
        (void)protocol::decode_hello_params(params);
        (void)protocol::decode_model_name_params(params);
        (void)protocol::decode_recording_start_params(params);
        (void)protocol::decode_meeting_get_params(params);
        (void)protocol::decode_meeting_list_params(params);
        (void)protocol::decode_meeting_set_workspace_params(params);
        (void)protocol::decode_transcribe_params(params);
        (void)protocol::decode_caption_feed_params(params);
        (void)server::failure(out, id, protocol::ErrorCode::NotImplemented, "method " + request->method);
    } else {
        id = request.error().fallback_id;
        (void)server::failure(out, id, protocol::ErrorCode::InvalidParams, "line is not a valid request envelope");
    }
    check(out.lines.size() == 1);
    const std::string &reply = out.lines.front();
    check(reply.find('\n') == std::string::npos);
    auto parsed = nlohmann::json::parse(reply, nullptr, false);
    check(parsed.is_object() && parsed["id"] == id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char *>(data), size);
    differential(input);
    serve_line(input);
    return 0;
}
