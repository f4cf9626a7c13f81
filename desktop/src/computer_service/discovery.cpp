// The asynchronous side of window targets: the permission question on the main thread, discovery on the
// blocking pool, and the route GET /v1/targets.
#include <boost/asio/this_coro.hpp>

#include "async_runtime/oneshot.h"
#include "computer_service/blocking_pool.h"
#include "computer_service/authorize.h"
#include "computer_service/targets.h"

namespace quorix::computer {


async::Task<std::optional<Result<ComputerTarget>>> find_target_on_pool(const ComputerState &state,
                                                                       std::string target_id) {
    auto find = [windows = state.host.windows, target_id = std::move(target_id)] {
        return find_target(*windows, target_id);
    };
    auto found = co_await on_blocking_pool(*state.host.runtime, std::move(find));
    co_return found;
}

async::Task<Result<ComputerTarget>> validate_live_target(const ComputerState &state, const ComputerTarget &snapshot) {
    auto found = co_await find_target_on_pool(state, snapshot.target_id);
    if (!found) co_return fail(std::string(kDiscoveryStopped));
    if (!*found) co_return fail(found->error());
    ComputerTarget &live = found->value();
    if (live.process_id != snapshot.process_id || live.owner_name != snapshot.owner_name)
        co_return fail(std::string(kWindowChangedIdentity));
    co_return std::move(live);
}

async::Task<Status> ensure_screen_capture_access(const ComputerState &state) {
    auto executor = co_await boost::asio::this_coro::executor;
    async::OneShot<bool> answer(executor);
    // The closure owns the only sender: if the shell drops it unrun, the channel closes and the wait ends.
    auto posted = state.host.post_to_main(
        [sender = std::make_shared<async::OneShot<bool>::Sender>(answer.sender()), windows = state.host.windows] {
            sender->send(windows->screen_capture_access());
        });
    if (!posted) co_return fail(std::string(kPermissionUnavailable) + posted.error());
    auto granted = co_await answer.receive();
    if (!granted) co_return fail(std::string(kPermissionStopped));
    if (!*granted) co_return fail(std::string(kPermissionRequired));
    co_return Status{};
}

async::Task<ApiResult<Json>> targets(const ComputerState &state, const RequestHead &request) {
    if (auto allowed = authorize(request, state); !allowed) co_return fail(allowed.error());
    auto access = co_await ensure_screen_capture_access(state);
    if (!access) co_return fail(ApiError{428, access.error()});
    auto list = [windows = state.host.windows] { return list_visible_windows(*windows); };
    auto listed = co_await on_blocking_pool(*state.host.runtime, std::move(list));
    if (!listed) co_return fail(ApiError{500, std::string(kDiscoveryStopped)});
    if (!*listed) co_return fail(ApiError{503, listed->error()});
    Json found = Json::array();
    for (const auto &target : listed->value()) found.push_back(to_json(target));
    co_return Json{{"targets", std::move(found)}};
}

}  // namespace quorix::computer
