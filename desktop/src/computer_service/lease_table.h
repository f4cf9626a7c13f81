// The lease table: every live control lease of one server start, by lease id, only in memory.
//
// One asynchronous mutex guards it, held only for the in-memory work of one call; expired leases are removed
// whenever a lease is made or looked up, and lookups hand out copies.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

#include "async_runtime/async_mutex.h"
#include "computer_service/targets.h"

namespace quorix::computer {

struct ComputerLease {
    std::string lease_id;    // 32 lower-case hexadecimal digits; the table's key
    std::string session_id;  // exactly as the client sent it
    ComputerTarget target;   // the window as found when the lease was made
    std::chrono::steady_clock::time_point expires;
};

class LeaseTable {
public:
    using Instant = std::chrono::steady_clock::time_point;

    // Removes the session's leases and every lease expired at now, then adds the lease.
    async::Task<void> insert(ComputerLease lease, Instant now);
    // Removes every lease expired at now, then copies the lease if it belongs to the session.
    async::Task<std::optional<ComputerLease>> find(std::string session_id, std::string lease_id, Instant now);
    // Removes the lease if it belongs to the session, expired or not.
    async::Task<void> remove(std::string session_id, std::string lease_id);

private:
    void purge_expired(Instant now);

    async::AsyncMutex mutex_;
    std::unordered_map<std::string, ComputerLease> leases_;
};

}  // namespace quorix::computer
