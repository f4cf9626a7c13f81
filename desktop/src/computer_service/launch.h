// POST /v1/launch: opens an application by its id with the desktop's launcher (gtk-launch and a desktop-file
// id), for a well-formed session id and without a lease. The launched application is neither waited for
// nor leased; only the launcher's own exit is awaited.
//
// An id is 3 to 200 ASCII letters, digits, dots and hyphens, and does not begin with a hyphen: the launcher
// would read such an id as an option.
#pragma once

#include <string_view>

#include "computer_service/answer.h"
#include "computer_service/requests.h"
#include "computer_service/state.h"

namespace quorix::computer {

inline constexpr std::string_view kBundleIdInvalid = "bundleId is invalid";

bool is_valid_bundle_id(std::string_view bundle_id);

// {"ok":true}; 401, 400 (session id, bundle id), 503 (the launcher did not start), 409 (it failed).
async::Task<ApiResult<Json>> launch(const ComputerState &state, const RequestHead &request, LaunchRequest body);

}  // namespace quorix::computer
