/*
 * Opens a source's record stream with an error handler that prefixes the message and passes it to
 * the caller's `warn`.
 */
#include "capture/record_source.h"

#include <utility>

#include "log/log.h"

namespace veska::capture {

quorix::Result<std::unique_ptr<pulse::RecordStream>> open_source_stream(const pulse::RecordOptions &record,
                                                                        pulse::DataCallback on_data,
                                                                        CaptureWarn warn) {
    auto on_error = [warn = std::move(warn)](const std::string &error) {
        const std::string message = "capture stream error: " + error;
        // Calling an empty `std::function` throws, so without a receiver the message goes to the
        // log.
        if (warn) {
            warn(message);
        } else {
            log::report(message);
        }
    };
    return pulse::RecordStream::open(record, std::move(on_data), std::move(on_error));
}

}  // namespace veska::capture
