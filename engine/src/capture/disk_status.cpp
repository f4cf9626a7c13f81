#include "capture/disk_status.h"

#include <utility>

#include "log/log.h"

namespace veska::capture {

DiskStatus::DiskStatus(Warn warn) : warn_(std::move(warn)) {
    if (!warn_) warn_ = [](const std::string &message) { log::report(message); };
}

void DiskStatus::record(const std::optional<std::string> &write_error) {
    if (!write_error) {
        ok_.store(true, std::memory_order_release);
        return;
    }
    // Only the write that turns the status from good to bad reports.
    if (ok_.exchange(false, std::memory_order_acq_rel)) warn_("cannot write the recording: " + *write_error);
}

}  // namespace veska::capture
