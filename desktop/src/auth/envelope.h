// Reading the answers of the account API: every successful answer is one JSON object whose member `data`
// holds the payload (other members are skipped), at most kMaxResponseBytes long.
//
// The declared length is judged before any byte of the body is read; the body is then read with a running
// count that gives up as soon as the limit is passed, so neither a lying Content-Length nor a chunked body can
// make the desktop hold more. The caller's kind word stands in all three sentences.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "async_runtime/runtime.h"
#include "auth/messages.h"
#include "base/result.h"
#include "http/client.h"
#include "json/document.h"
#include "json/record_reader.h"

namespace quorix::auth {

inline constexpr std::size_t kMaxResponseBytes = 262'144;

// Whether a status is accepted: 200 to 299.
inline bool is_success_status(long status) { return status >= 200 && status <= 299; }

template <class Payload>
using PayloadReader = Payload (*)(json::Decoding &, const json::Value &);

// The whole body of an accepted answer, or "Quorix {kind} response is too large" / "Could not read the
// Quorix {kind} response: {error}".
async::Task<Result<std::string>> read_answer_body(http::Response response, std::string kind);

// The payload of an envelope held in `body`, or "Quorix returned an invalid {kind} response: {error}".
template <class Payload>
Result<Payload> decode_envelope_text(std::string_view body, std::string_view kind, PayloadReader<Payload> read) {
    auto document = json::Document::parse(body);
    if (!document) return fail(messages::invalid_response(kind, document.error()));
    json::Decoding decoding(*document);
    json::Fields envelope(decoding, document->root());
    Payload payload = envelope.record("data", read);
    if (!decoding.ok()) return fail(messages::invalid_response(kind, decoding.error()));
    return payload;
}

// Reads an answer whose status the caller accepted and decodes its envelope's payload with `read`.
template <class Payload>
async::Task<Result<Payload>> decode_envelope(http::Response response, std::string kind, PayloadReader<Payload> read) {
    auto body = co_await read_answer_body(std::move(response), kind);
    if (!body) co_return fail(body.error());
    co_return decode_envelope_text(body.value(), kind, read);
}

}  // namespace quorix::auth
