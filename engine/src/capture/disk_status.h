// DiskStatus: whether the engine's recordings reach their files.
//
// One per engine, shared by every recording it makes and read by engine.health. A failed write to a
// recording's WAV file (a full disk, an I/O error) clears it and a write that goes through sets it again. The
// first failure of each run of failures is reported once through the warning sink ("cannot write the
// recording: {error}"), so a disk that stays full for an hour writes one line, not one per block.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace veska::capture {

class DiskStatus {
public:
    using Warn = std::function<void(const std::string &)>;

    // Empty `warn`: the engine's standard error.
    explicit DiskStatus(Warn warn = {});

    bool ok() const { return ok_.load(std::memory_order_acquire); }

    // After each write attempt: the write's error, or none when it went through. Safe from any thread.
    void record(const std::optional<std::string> &write_error);

private:
    std::atomic<bool> ok_{true};
    Warn warn_;
};

}  // namespace veska::capture
