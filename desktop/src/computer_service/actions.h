// Input actions: POST /v1/act sends one click, typed text or named key to the window held by the caller's
// lease and answers with a new picture of the window.
//
// Input is posted only after the window has been checked again, the action validated against the window's
// current size, the window's application brought to the front, the window found where the list says it is
// and raised; an action refused before that point has sent nothing. An action that fails part-way does not
// take back the events already posted, and when the picture after a delivered action fails, that failure
// is the answer. Nothing serialises actions: two on one lease may interleave their events.
#pragma once

#include <string_view>

#include "computer_service/answer.h"
#include "computer_service/requests.h"
#include "computer_service/state.h"
#include "computer_service/targets.h"
#include "computer_service/window_system.h"

namespace quorix::computer {

inline constexpr std::string_view kClickOutside = "click coordinates must stay inside the selected window";
inline constexpr std::string_view kTextInvalid = "typed text must contain 1-2000 non-control characters";
inline constexpr std::string_view kActionStopped = "computer action stopped";
inline constexpr std::size_t kMaxTypedCharacters = 2000;

// 400 when a click lies outside the live window (or is not finite), or typed text is empty, longer than
// 2000 characters or holds a control character other than tab and line feed. Keys are always accepted.
Result<void, ApiError> validate_action(const ComputerAction &action, const ComputerTarget &live);

// The action on the live window, one step after another on the calling thread (a blocking-pool thread); the
// first failing step ends it with its message and nothing after it runs. Blocking: it sleeps during its
// pauses.
Status perform_action(WindowSystem &windows, const ComputerTarget &live, const ComputerAction &action,
                      const ActionPauses &pauses);

// POST /v1/act: the observation after the action; 401, 400, 409, 500, 503.
async::Task<ApiResult<Json>> act(const ComputerState &state, const RequestHead &request, ActRequest body);

}  // namespace quorix::computer
