// Window observation: a fresh picture of a leased window, as a PNG image in Base64 with the window's current
// target record.
//
// The picture is taken by the window capture program (quorix-window-capture beside this program, the
// command line of the system's screen capture: "-x", "-o", "-l" and the window number, then the file's path)
// into a file named "quorix-computer-{pid}-{uuid}.png" in the temporary directory. The capture program
// creates the file exclusively with mode 0600. Running the program, reading its file and removing it is one
// step that runs as a task of its own: a request abandoned meanwhile still has its file removed, so no window
// image is left behind on any path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "computer_service/answer.h"
#include "computer_service/leases.h"
#include "computer_service/requests.h"
#include "computer_service/state.h"
#include "computer_service/targets.h"

namespace quorix::computer {

inline constexpr std::string_view kCaptureProgramName = "quorix-window-capture";
inline constexpr std::string_view kCaptureNotStarted = "could not capture selected window: ";
inline constexpr std::string_view kCaptureFailed =
    "macOS could not capture the selected window; enable Screen Recording for Quorix";
inline constexpr std::string_view kCaptureUnreadable = "could not read selected-window capture: ";
inline constexpr std::string_view kCaptureNotPng = "selected-window capture was not a valid PNG";

struct ObservationResponse {
    ComputerTarget target;  // as found by this observation's live-target check
    std::string screenshot_base64;
    std::uint64_t observed_at = 0;  // wall-clock milliseconds since the Unix epoch
};

// {"target", "screenshotBase64", "mediaType": "image/png", "observedAt"}
Json to_json(const ObservationResponse &observation);

// The capture program beside the running program.
std::filesystem::path default_capture_program();
// options.capture_dir, else $TMPDIR when set and not empty, else /tmp.
std::filesystem::path capture_directory(const RouteOptions &options);

// Standard alphabet, "=" padding, one line.
std::string base64_encode(std::string_view bytes);

// The leased window as it is now: 409 with the live-target check's text (or kTargetIdInvalid), 503 with
// the capture's text. The lease table is not touched.
async::Task<ApiResult<ObservationResponse>> capture_observation(const ComputerState &state, const ComputerLease &lease);

// POST /v1/observe: the observation; 401, 400, 409, 503.
async::Task<ApiResult<Json>> observe(const ComputerState &state, const RequestHead &request, LeaseUseRequest body);

}  // namespace quorix::computer
