#include "computer_service/lease_table.h"

namespace quorix::computer {

async::Task<void> LeaseTable::insert(ComputerLease lease, Instant now) {
    auto guard = co_await mutex_.lock();
    const std::string &session = lease.session_id;
    std::erase_if(leases_, [&](const auto &entry) {
        return entry.second.session_id == session || entry.second.expires <= now;
    });
    std::string key = lease.lease_id;
    leases_.insert_or_assign(std::move(key), std::move(lease));
}

async::Task<std::optional<ComputerLease>> LeaseTable::find(std::string session_id, std::string lease_id,
                                                           Instant now) {
    auto guard = co_await mutex_.lock();
    purge_expired(now);
    std::optional<ComputerLease> copy;
    if (auto it = leases_.find(lease_id); it != leases_.end() && it->second.session_id == session_id)
        copy = it->second;
    co_return copy;
}

async::Task<void> LeaseTable::remove(std::string session_id, std::string lease_id) {
    auto guard = co_await mutex_.lock();
    if (auto it = leases_.find(lease_id); it != leases_.end() && it->second.session_id == session_id)
        leases_.erase(it);
}

void LeaseTable::purge_expired(Instant now) {
    std::erase_if(leases_, [&](const auto &entry) { return entry.second.expires <= now; });
}

}  // namespace quorix::computer
