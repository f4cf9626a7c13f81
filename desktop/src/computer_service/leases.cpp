#include "computer_service/leases.h"

#include <unicode/utf8.h>

#include <limits>

#include "computer_service/authorize.h"
#include "computer_service/identifiers.h"
#include "text/utf8.h"

namespace quorix::computer {

namespace {

bool is_control(UChar32 c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

struct MadeLease {
    ComputerLease lease;
    Json answer;  // the LeaseResponse
};

// A new lease on the target found for the request, and its answer.
ApiResult<MadeLease> make_lease(const ComputerState &state, LeaseRequest request, ComputerTarget target,
                                std::chrono::steady_clock::time_point now) {
    const std::uint64_t ttl = lease_ttl_seconds(request.ttl_seconds);
    const std::uint64_t expires_at = saturating_add(epoch_ms(state.options.clocks.wall()), ttl * 1000);
    auto lease_id = new_identifier();
    if (!lease_id) return fail(ApiError{500, lease_id.error()});
    MadeLease made;
    made.lease = ComputerLease{
        .lease_id = *lease_id,
        .session_id = std::move(request.session_id),
        .target = std::move(target),
        .expires = now + std::chrono::seconds(ttl),
    };
    made.answer = Json::object();
    made.answer["leaseId"] = made.lease.lease_id;
    made.answer["target"] = to_json(made.lease.target);
    made.answer["expiresAt"] = expires_at;
    return made;
}

}  // namespace

Result<void, ApiError> validate_session_id(std::string_view session_id) {
    const auto invalid = [] { return fail(ApiError{400, std::string(kSessionIdInvalid)}); };
    if (text::trim_whitespace(session_id).empty() || session_id.size() > kMaxSessionIdBytes) return invalid();
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(session_id.data());
    const auto length = static_cast<std::int32_t>(session_id.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || is_control(c)) return invalid();  // c < 0: not UTF-8, which the body reader already refused
    }
    return {};
}

std::uint64_t epoch_ms(std::chrono::system_clock::time_point now) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // The count is a signed 64-bit number: when it is not negative it always fits, so nothing saturates here.
    static_assert(sizeof(millis) <= sizeof(std::uint64_t));
    return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

std::uint64_t lease_ttl_seconds(std::optional<std::uint64_t> requested) {
    const std::uint64_t ttl = requested.value_or(kDefaultTtlSeconds);
    if (ttl == 0) return 1;
    return ttl > kMaxTtlSeconds ? kMaxTtlSeconds : ttl;
}

async::Task<ApiResult<ComputerLease>> lease_for(const ComputerState &state, std::string session_id,
                                               std::string lease_id) {
    if (auto valid = validate_session_id(session_id); !valid) co_return fail(valid.error());
    const auto now = state.options.clocks.monotonic();
    auto lease = co_await state.leases->find(std::move(session_id), std::move(lease_id), now);
    if (!lease) co_return fail(ApiError{409, std::string(kNoLiveLease)});
    co_return std::move(*lease);
}

async::Task<ApiResult<Json>> create_lease(const ComputerState &state, const RequestHead &request, LeaseRequest body) {
    if (auto allowed = authorize(request, state); !allowed) co_return fail(allowed.error());
    if (auto valid = validate_session_id(body.session_id); !valid) co_return fail(valid.error());
    auto found = co_await find_target_on_pool(state, std::move(body.target_id));
    if (!found) co_return fail(ApiError{500, std::string(kDiscoveryStopped)});
    if (!*found) co_return fail(ApiError{409, found->error()});

    const auto now = state.options.clocks.monotonic();
    auto made = make_lease(state, std::move(body), std::move(found->value()), now);
    if (!made) co_return fail(made.error());
    co_await state.leases->insert(std::move(made->lease), now);
    co_return std::move(made->answer);
}

async::Task<ApiResult<Json>> release(const ComputerState &state, const RequestHead &request, LeaseUseRequest body) {
    if (auto allowed = authorize(request, state); !allowed) co_return fail(allowed.error());
    if (auto valid = validate_session_id(body.session_id); !valid) co_return fail(valid.error());
    co_await state.leases->remove(std::move(body.session_id), std::move(body.lease_id));
    co_return Json{{"ok", true}};
}

}  // namespace quorix::computer
