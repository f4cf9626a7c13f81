#include "computer_service/requests.h"

#include <array>
#include <cctype>
#include <cstring>

#include "computer_service/ascii.h"

namespace quorix::computer {

namespace {

constexpr std::array<std::string_view, 3> kActionKinds = {"click", "type", "key"};
constexpr std::array<std::string_view, 2> kMouseButtons = {"left", "right"};
constexpr std::array<std::string_view, 9> kKeyNames = {"return", "tab",  "escape", "space", "delete",
                                                       "left",   "right", "up",    "down"};

ComputerAction read_action(json::Decoding &decoding, const json::Value &value) {
    json::Fields in(decoding, value, "internally tagged enum ComputerAction");
    ComputerAction action;
    switch (in.choice("kind", kActionKinds)) {
        case 0: {
            ClickAction click;
            click.x = in.f64("x");
            click.y = in.f64("y");
            if (in.nullable_choice("button", kMouseButtons).value_or(0) == 1) click.button = MouseButton::Right;
            action = click;
            break;
        }
        case 1: action = TypeAction{in.text("text")}; break;
        default: action = KeyAction{static_cast<KeyName>(in.choice("key", kKeyNames))}; break;
    }
    in.refuse_unknown();
    return action;
}

bool is_token_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c == '\0' || !is_token_char(c)) return false;
    return true;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

LeaseRequest read_lease_request(json::Decoding &decoding, const json::Value &value) {
    json::Fields in(decoding, value, "struct LeaseRequest");
    LeaseRequest request;
    request.session_id = in.text("sessionId");
    request.target_id = in.text("targetId");
    request.ttl_seconds = in.nullable_u64("ttlSeconds");
    in.refuse_unknown();
    return request;
}

LeaseUseRequest read_lease_use_request(json::Decoding &decoding, const json::Value &value) {
    json::Fields in(decoding, value, "struct LeaseUseRequest");
    LeaseUseRequest request;
    request.session_id = in.text("sessionId");
    request.lease_id = in.text("leaseId");
    in.refuse_unknown();
    return request;
}

ActRequest read_act_request(json::Decoding &decoding, const json::Value &value) {
    json::Fields in(decoding, value, "struct ActRequest");
    ActRequest request;
    request.session_id = in.text("sessionId");
    request.lease_id = in.text("leaseId");
    request.action = in.record("action", read_action);
    in.refuse_unknown();
    return request;
}

LaunchRequest read_launch_request(json::Decoding &decoding, const json::Value &value) {
    json::Fields in(decoding, value, "struct LaunchRequest");
    LaunchRequest request;
    request.session_id = in.text("sessionId");
    request.bundle_id = in.text("bundleId");
    in.refuse_unknown();
    return request;
}

bool is_json_content_type(std::optional<std::string_view> content_type) {
    if (!content_type) return false;
    for (char c : *content_type)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    const std::string_view essence = trim_blanks(content_type->substr(0, content_type->find(';')));
    const auto slash = essence.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view type = essence.substr(0, slash);
    const std::string_view subtype = essence.substr(slash + 1);
    if (!is_token(type) || !is_token(subtype) || !ascii_iequals(type, "application")) return false;
    constexpr std::string_view kSuffix = "+json";
    return ascii_iequals(subtype, "json") ||
           (subtype.size() > kSuffix.size() && ascii_iequals(subtype.substr(subtype.size() - kSuffix.size()), kSuffix));
}

Answer unsupported_content_type() {
    return plain_answer(415, "Expected request with `Content-Type: application/json`");
}

Answer body_too_large() { return plain_answer(413, "Failed to buffer the request body: length limit exceeded"); }

Answer body_not_buffered(std::string_view reason) {
    return plain_answer(400, "Failed to buffer the request body: " + std::string(reason));
}

Result<json::Document, Answer> parse_body(std::string_view body) {
    auto document = json::Document::parse(body);
    if (!document) return fail(plain_answer(400, "Failed to parse the request body as JSON: " + document.error()));
    return std::move(document.value());
}

Answer body_shape_refused(const std::string &detail) {
    return plain_answer(422, "Failed to deserialize the JSON body into the target type: " + detail);
}

}  // namespace quorix::computer
