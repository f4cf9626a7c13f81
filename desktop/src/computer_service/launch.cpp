#include "computer_service/launch.h"

#include <algorithm>

#include "computer_service/authorize.h"
#include "computer_service/leases.h"
#include "process/launch.h"

namespace quorix::computer {

namespace {
constexpr std::size_t kMinBundleId = 3;
constexpr std::size_t kMaxBundleId = 200;

bool is_bundle_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
}  // namespace

bool is_valid_bundle_id(std::string_view bundle_id) {
    return bundle_id.size() >= kMinBundleId && bundle_id.size() <= kMaxBundleId && bundle_id.front() != '-' &&
           std::all_of(bundle_id.begin(), bundle_id.end(), is_bundle_char);
}

async::Task<ApiResult<Json>> launch(const ComputerState &state, const RequestHead &request, LaunchRequest body) {
    if (auto allowed = authorize(request, state); !allowed) co_return fail(allowed.error());
    if (auto valid = validate_session_id(body.session_id); !valid) co_return fail(valid.error());
    if (!is_valid_bundle_id(body.bundle_id)) co_return fail(ApiError{400, std::string(kBundleIdInvalid)});
    std::vector<std::string> args{body.bundle_id};
    auto exit = co_await process::launch_and_wait(state.options.launcher, std::move(args));
    if (!exit) co_return fail(ApiError{503, "could not launch application: " + exit.error()});
    if (!exit->success()) co_return fail(ApiError{409, "macOS could not launch that application"});
    co_return Json{{"ok", true}};
}

}  // namespace quorix::computer
