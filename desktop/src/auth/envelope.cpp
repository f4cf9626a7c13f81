/*
 * Turns an accepted HTTP response into its body text, or into the sentence for a body that is too
 * large or cannot be read.
 */
#include "auth/envelope.h"

namespace quorix::auth {

// Both parameters are taken by value, so they live in the coroutine frame across the co_await.
async::Task<Result<std::string>> read_answer_body(http::Response response, std::string kind) {
    // A declared length of exactly 262144 bytes passes and 262145 is refused.
    if (response.content_length() && *response.content_length() > kMaxResponseBytes) {
        co_return fail(messages::too_large(kind));
    }
    auto body = co_await response.read_to_end(kMaxResponseBytes);
    if (body) co_return std::move(body.value());
    if (body.error().kind == http::BodyError::Kind::TooLarge) co_return fail(messages::too_large(kind));
    co_return fail(messages::could_not_read(kind, body.error().description));
}

}  // namespace quorix::auth
