// Who hears of the recordings the recorder commands start and end: in the application, the browser link,
// which tells the extension. The recorder service knows nothing more of it.
//
// Calls come after the service has released its own locks, so a listener may take its own locks and send
// without ever holding up a recorder command or an engine request.
#pragma once

#include <cstdint>
#include <string>

namespace quorix::recorder {

class RecordingObserver {
public:
    virtual ~RecordingObserver() = default;
    // The engine started a recording at this time (milliseconds since the Unix epoch, UTC).
    virtual void recording_started(std::string recording_id, std::int64_t started_at_utc_ms) = 0;
    // The desktop's recording ended: stopped, or its engine is gone.
    virtual void recording_stopped() = 0;
};

}  // namespace quorix::recorder
