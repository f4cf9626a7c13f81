/*
 * Carries out one click, text or key action on a leased window and answers with a fresh
 * observation of it. act authorizes the request, resolves the lease to a live target and checks
 * the action against that target's current bounds. It then runs perform_action on the blocking
 * pool, because focusing the window sleeps and polls. Input is posted only after
 * focus_target_window has succeeded, so a failure up to that point leaves nothing typed or
 * clicked.
 */
#include "computer_service/actions.h"

#include <unicode/utf8.h>

#include <cmath>
#include <thread>

#include "async_runtime/timeout.h"
#include "computer_service/authorize.h"
#include "computer_service/blocking_pool.h"
#include "computer_service/leases.h"
#include "computer_service/observation.h"

namespace quorix::computer {

namespace {

constexpr std::string_view kNoInputPermission =
    "Quorix does not have macOS Accessibility input permission; enable Quorix in System Settings > Privacy & "
    "Security > Accessibility, then restart Quorix";
constexpr std::string_view kApplicationGone = "the selected application is no longer running";
constexpr std::string_view kActivationRefused = "macOS refused to foreground the selected application";
constexpr std::string_view kNotActive = "the selected application did not become active; no input was sent";
constexpr std::string_view kNoMatch =
    "the leased window could not be matched through macOS Accessibility; no input was sent";
// The window's frame may differ from the listed bounds by this much and still be the leased window.
constexpr double kMatchTolerance = 2;

std::string raise_refused(int code) {
    return "macOS Accessibility could not raise the leased window (" + std::to_string(code) + "); no input was sent";
}

std::string_view failure_text(InputFailure failure) {
    switch (failure) {
        case InputFailure::EventSource: return "macOS could not create an input event source";
        case InputFailure::PointerEvent: return "macOS could not create a pointer event";
        case InputFailure::MouseDown: return "macOS could not create a mouse-down event";
        case InputFailure::MouseUp: return "macOS could not create a mouse-up event";
        case InputFailure::KeyDown: return "macOS could not create a key-down event";
        case InputFailure::KeyUp: return "macOS could not create a key-up event";
    }
    // Reached only by a value outside the enumerators above.
    return "macOS could not create an input event source";
}

// Accepts tab, line feed and everything from 0x20 up except 0x7f to 0x9f. Carriage return (0x0d)
// is therefore refused, while 0xa0 passes.
bool typable(UChar32 c) { return c == 0x09 || c == 0x0a || (c >= 0x20 && !(c >= 0x7f && c <= 0x9f)); }

// The limit counts code points, not bytes: a two-byte "é" adds one. Empty text is refused by the
// final test.
bool valid_text(std::string_view text) {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::size_t count = 0;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT moves i past the sequence it read and sets c negative when the bytes are not
        // well-formed UTF-8, so malformed text is refused below.
        U8_NEXT(bytes, i, length, c);
        // The count rises only for an accepted character, so a text of exactly kMaxTypedCharacters
        // passes and one more is refused.
        if (c < 0 || !typable(c) || ++count > kMaxTypedCharacters) return false;
    }
    return count >= 1;
}

// All four values must be within the tolerance, limit included. With bounds.x at 100, a frame at
// 102 matches and one at 102.5 does not.
bool matches(const WindowRect &frame, const ComputerBounds &bounds) {
    return std::abs(frame.x - bounds.x) <= kMatchTolerance && std::abs(frame.y - bounds.y) <= kMatchTolerance &&
           std::abs(frame.width - bounds.width) <= kMatchTolerance &&
           std::abs(frame.height - bounds.height) <= kMatchTolerance;
}

// The first half of an action: the application in front and the window found and raised.
Status focus_target_window(InputSession &session, const ComputerTarget &live, std::uint32_t window,
                           const ActionPauses &pauses) {
    if (!session.process_running(live.process_id)) return fail(std::string(kApplicationGone));
    if (!session.activate(window)) return fail(std::string(kActivationRefused));
    bool active = false;
    // Each miss is followed by a sleep, so the loop can end on a sleep with no look after it. The
    // test below makes that last look: 3 rounds give at most 4 checks and 3 sleeps. With 0 rounds
    // it is the only check.
    for (int round = 0; round < pauses.activation_rounds && !active; ++round) {
        active = session.is_active(window);
        if (!active) std::this_thread::sleep_for(pauses.activation_poll);
    }
    if (!active && !session.is_active(window)) return fail(std::string(kNotActive));
    // The frame is read after activation and compared with the same bounds that post_input uses to
    // place a click, so a window that has moved away since it was listed is refused.
    const auto frame = session.window_frame(window);
    if (!frame || !matches(*frame, live.bounds)) return fail(std::string(kNoMatch));
    if (const int code = session.raise(window); code != 0) return fail(raise_refused(code));
    std::this_thread::sleep_for(pauses.after_raise);
    return {};
}

// An empty result means the input was posted; a value names the step that failed.
std::optional<InputFailure> post_input(InputSession &session, const ComputerTarget &live, const ComputerAction &action) {
    // Click coordinates are relative to the window's top left corner: x 15 in a window at 200 is
    // posted at 215.
    if (const auto *click = std::get_if<ClickAction>(&action))
        return session.click(live.bounds.x + click->x, live.bounds.y + click->y, click->button);
    if (const auto *typed = std::get_if<TypeAction>(&action)) return session.type_text(typed->text);
    // Whatever is neither a click nor text must be a KeyAction here, since std::get throws for
    // another alternative.
    return session.press_key(std::get<KeyAction>(action).key);
}

}  // namespace

// The range is half-open: in a window 800 wide, x may be 0 or 799.5 but not 800. A key action has
// no check here and passes.
Result<void, ApiError> validate_action(const ComputerAction &action, const ComputerTarget &live) {
    if (const auto *click = std::get_if<ClickAction>(&action)) {
        const bool inside = std::isfinite(click->x) && std::isfinite(click->y) && click->x >= 0 && click->y >= 0 &&
                            click->x < live.bounds.width && click->y < live.bounds.height;
        if (!inside) return fail(ApiError{400, std::string(kClickOutside)});
    } else if (const auto *typed = std::get_if<TypeAction>(&action)) {
        if (!valid_text(typed->text)) return fail(ApiError{400, std::string(kTextInvalid)});
    }
    return {};
}

// Blocks the calling thread through the pauses in focus_target_window, so it belongs on a thread
// that may wait.
Status perform_action(WindowSystem &windows, const ComputerTarget &live, const ComputerAction &action,
                      const ActionPauses &pauses) {
    auto session = windows.open_input_session();
    if (!session || !session->can_post_events()) return fail(std::string(kNoInputPermission));
    auto window = parse_target_id(live.target_id);
    if (!window) return fail(window.error());
    if (auto focused = focus_target_window(*session, live, *window, pauses); !focused) return focused;
    if (auto failure = post_input(*session, live, action)) return fail(std::string(failure_text(*failure)));
    return {};
}

// The state is used by reference after each suspension, so it must outlive the task.
async::Task<ApiResult<Json>> act(const ComputerState &state, const RequestHead &request, ActRequest body) {
    if (auto allowed = authorize(request, state); !allowed) co_return fail(allowed.error());
    auto lease = co_await lease_for(state, std::move(body.session_id), std::move(body.lease_id));
    if (!lease) co_return fail(lease.error());
    // From here on the live target replaces the one stored in the lease, so the click check and
    // the posted position use the same current bounds.
    auto live = co_await validate_live_target(state, lease->target);
    if (!live) co_return fail(ApiError{409, live.error()});
    if (auto valid = validate_action(body.action, *live); !valid) co_return fail(valid.error());

    // Everything is captured by value, so the job on the pool does not refer to this coroutine's
    // frame.
    auto perform = [windows = state.host.windows, live = *live, action = body.action, pauses = state.options.pauses] {
        return perform_action(*windows, live, action, pauses);
    };
    auto performed = co_await on_blocking_pool(*state.host.runtime, std::move(perform));
    // Two layers are unpacked: the outer one fails with 500 when the pool gave no result, the
    // inner one with 503 and the sentence from perform_action.
    if (!performed) co_return fail(ApiError{500, std::string(kActionStopped)});
    if (!*performed) co_return fail(ApiError{503, performed->error()});

    co_await async::sleep_for(state.options.pauses.before_observation);
    // The input has already been posted by now, so an error from this step does not mean the
    // action was not carried out.
    auto observation = co_await capture_observation(state, lease.value());
    if (!observation) co_return fail(observation.error());
    co_return to_json(observation.value());
}

}  // namespace quorix::computer
