// Small pieces every account call of the authorization service shares, kept out of the public header.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "async_runtime/runtime.h"
#include "http/client.h"
#include "json/writer.h"

namespace quorix::auth::detail {

// Secret-store calls and profile-store files block; they run on the blocking pool. The task is made in a
// statement of its own and then awaited, so no temporary of the call lives across the suspension.
template <class F>
auto blocking(F fn) {
    return async::shared_runtime().run_blocking(std::move(fn));
}

// A POST of one compact JSON object, with no Authorization header.
inline http::Request post_json(std::string url, const nlohmann::ordered_json &body) {
    return http::Request{
        .method = "POST", .url = std::move(url), .headers = {http::json_content_type()}, .body = json::dump(body)};
}

}  // namespace quorix::auth::detail
