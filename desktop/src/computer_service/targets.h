// Window targets: the windows of other applications that are on screen and could be captured and
// controlled, read afresh from the window server at every call (nothing is cached).
//
// A target is named "window:{n}" after the window server's number of the window. The list keeps only
// ordinary, shared, visible windows of at least 80 x 60 points whose owner is another process with a name,
// sorted by owner name, title and target id as plain bytes (so "window:10" comes before "window:9"), with
// repeated target ids dropped after the first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async_runtime/runtime.h"
#include "base/result.h"
#include "computer_service/answer.h"
#include "computer_service/state.h"
#include "computer_service/window_system.h"

namespace quorix::computer {

inline constexpr std::string_view kNoWindowList = "macOS did not return a window list";
inline constexpr std::string_view kDiscoveryStopped = "window discovery stopped";
inline constexpr std::string_view kTargetIdInvalid = "targetId is invalid";
inline constexpr std::string_view kWindowGone = "the selected window is no longer visible";
inline constexpr std::string_view kWindowChangedIdentity =
    "the selected window changed identity; request control again";
inline constexpr std::string_view kPermissionRequired =
    "Screen Recording permission is required to discover and observe windows. Allow Quorix in the macOS prompt, "
    "or enable it in Privacy & Security > Screen & System Audio Recording, restart Quorix, and try again.";
inline constexpr std::string_view kPermissionStopped = "Screen Recording permission request stopped";
inline constexpr std::string_view kPermissionUnavailable = "Could not request Screen Recording permission: ";

// The window's rectangle as the window server reports it.
using ComputerBounds = WindowRect;

struct ComputerTarget {
    std::string target_id;   // "window:{n}"
    std::string owner_name;  // never blank
    std::string title;       // empty when the window has none
    std::int32_t process_id = 0;
    ComputerBounds bounds;
};

// {"targetId", "ownerName", "title", "processId", "bounds": {"x", "y", "width", "height"}}; a non-finite
// coordinate is written as null.
Json to_json(const ComputerTarget &target);

// The sorted targets, or kNoWindowList. Blocking.
Result<std::vector<ComputerTarget>> list_visible_windows(WindowSystem &windows);

// The window number of "window:{n}" (n a decimal unsigned 32-bit number above 0, an optional "+" allowed),
// or kTargetIdInvalid.
Result<std::uint32_t> parse_target_id(std::string_view target_id);

// The current target of that window, or the text of the first failing step (kTargetIdInvalid,
// kNoWindowList, kWindowGone). Blocking.
Result<ComputerTarget> find_target(WindowSystem &windows, std::string_view target_id);

// find_target on the blocking pool; none when the worker ended without an answer.
async::Task<std::optional<Result<ComputerTarget>>> find_target_on_pool(const ComputerState &state,
                                                                       std::string target_id);

// The window of a snapshot taken earlier, as it is now: same process id and owner name (title and bounds may
// have changed). Fails with kDiscoveryStopped, find_target's text or kWindowChangedIdentity.
async::Task<Result<ComputerTarget>> validate_live_target(const ComputerState &state, const ComputerTarget &snapshot);

// Asks on the main thread whether windows may be captured (the platform may prompt). Fails with
// kPermissionUnavailable + the shell's reason, kPermissionStopped or kPermissionRequired.
async::Task<Status> ensure_screen_capture_access(const ComputerState &state);

// GET /v1/targets: 200 {"targets": [...]}; 401, 428 (permission), 500 (worker stopped), 503 (no list).
async::Task<ApiResult<Json>> targets(const ComputerState &state, const RequestHead &request);

}  // namespace quorix::computer
