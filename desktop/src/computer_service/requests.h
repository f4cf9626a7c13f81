// The request bodies of the computer-use API and the JSON body reader that every POST route runs before its
// handler.
//
// The reader's refusals are plain text and come before the bearer-token check, so a client learns that its
// body is malformed even without a token: 415 for a content type that is not JSON, 413 for a body over
// 2 MiB, 400 for text that is not one JSON value, 422 for JSON of the wrong shape. Every request type
// refuses members it does not declare, a member given twice, a missing member and a value of another type;
// the action of /v1/act is a record tagged by its "kind".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "computer_service/answer.h"
#include "computer_service/input_session.h"
#include "json/record_reader.h"

namespace quorix::computer {

// The largest request body read (2 MiB).
inline constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;

struct LeaseRequest {
    std::string session_id;
    std::string target_id;
    std::optional<std::uint64_t> ttl_seconds;  // absent or null: none
};

struct LeaseUseRequest {
    std::string session_id;
    std::string lease_id;
};

struct ClickAction {
    double x = 0;
    double y = 0;
    MouseButton button = MouseButton::Left;  // "button" absent or null: left
};
struct TypeAction {
    std::string text;
};
struct KeyAction {
    KeyName key = KeyName::Return;
};
using ComputerAction = std::variant<ClickAction, TypeAction, KeyAction>;

struct ActRequest {
    std::string session_id;
    std::string lease_id;
    ComputerAction action;
};

struct LaunchRequest {
    std::string session_id;
    std::string bundle_id;
};

LeaseRequest read_lease_request(json::Decoding &decoding, const json::Value &value);
LeaseUseRequest read_lease_use_request(json::Decoding &decoding, const json::Value &value);
ActRequest read_act_request(json::Decoding &decoding, const json::Value &value);
LaunchRequest read_launch_request(json::Decoding &decoding, const json::Value &value);

// Whether a Content-Type value names JSON: application/json or application/<anything>+json, in any case,
// with parameters allowed. None (no header, or one that is not visible ASCII) is not JSON.
bool is_json_content_type(std::optional<std::string_view> content_type);

// The refusals of the body reader, word for word.
Answer unsupported_content_type();                 // 415
Answer body_too_large();                           // 413
Answer body_not_buffered(std::string_view reason); // 400, a read failure other than the size limit

// The body as a request of type T, or the reader's plain-text refusal (400 or 422).
template <class T>
using BodyReader = T (*)(json::Decoding &, const json::Value &);

Result<json::Document, Answer> parse_body(std::string_view body);
Answer body_shape_refused(const std::string &detail);  // 422

template <class T>
Result<T, Answer> read_json_body(std::string_view body, BodyReader<T> read) {
    auto document = parse_body(body);
    if (!document) return fail(document.error());
    json::Decoding decoding(*document);
    T request = read(decoding, document->root());
    if (!decoding.ok()) return fail(body_shape_refused(decoding.error()));
    return request;
}

}  // namespace quorix::computer
