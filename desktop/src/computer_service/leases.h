// Control leases: before a client may capture or drive a window it takes a lease on it, a per-session
// credential that ends after its time to live (1 to 300 seconds).
//
// A lease is not a lock on the window: several sessions may hold leases on one window, but a session holds
// at most one lease, so taking a new one ends its older one. Leases end on the monotonic clock; the
// "expiresAt" a client sees is the same moment on the wall clock at creation. Callers of lease_for work with
// a copy of the lease, so the table is never locked while windows are read, captured or driven.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "computer_service/answer.h"
#include "computer_service/lease_table.h"
#include "computer_service/requests.h"
#include "computer_service/state.h"
#include "computer_service/targets.h"

namespace quorix::computer {

inline constexpr std::string_view kSessionIdInvalid = "sessionId must contain 1-256 printable characters";
inline constexpr std::string_view kNoLiveLease = "computer control is missing, expired, or belongs to another session";

inline constexpr std::uint64_t kDefaultTtlSeconds = 300;
inline constexpr std::uint64_t kMaxTtlSeconds = 300;
inline constexpr std::size_t kMaxSessionIdBytes = 256;

// Not blank (after trimming Unicode white space), at most 256 bytes, no control character (U+0000 to U+001F,
// U+007F to U+009F); otherwise 400 kSessionIdInvalid. The text is valid UTF-8 (the body reader checked it).
Result<void, ApiError> validate_session_id(std::string_view session_id);

// Milliseconds since the Unix epoch at `now`: 0 before the epoch, the largest value when it does not fit.
std::uint64_t epoch_ms(std::chrono::system_clock::time_point now);

// 1 to 300 seconds: none means 300, 0 means 1, more than 300 means 300.
std::uint64_t lease_ttl_seconds(std::optional<std::uint64_t> requested);

// The session's live lease: a copy, taken without keeping the table locked. 400 kSessionIdInvalid or
// 409 kNoLiveLease.
async::Task<ApiResult<ComputerLease>> lease_for(const ComputerState &state, std::string session_id,
                                               std::string lease_id);

// POST /v1/leases: {"leaseId", "target", "expiresAt"}; 401, 400, 409 (find_target's text), 500 (discovery
// stopped).
async::Task<ApiResult<Json>> create_lease(const ComputerState &state, const RequestHead &request, LeaseRequest body);

// POST /v1/release: {"ok":true} whether or not a lease was removed; 401, 400.
async::Task<ApiResult<Json>> release(const ComputerState &state, const RequestHead &request, LeaseUseRequest body);

}  // namespace quorix::computer
