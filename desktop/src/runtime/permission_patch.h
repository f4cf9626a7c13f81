// The runtime's saved profile patch for "quorix-web" (profiles/quorix-web/brisel.patch.yml in its home)
// brought up to date before each profile launch: the scope list is read from QUORIX_SCOPES instead of the
// old QUORIX_READ_SCOPES, and the permission provider entry gains the lines for the permission, entitlement
// and experience variables the desktop passes, right after its grantedScopes line. The patch is edited as
// text, so everything else stays byte for byte; a missing patch is never created, and a current one is not
// rewritten.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace quorix::runtime {

Status upgrade_quorix_permission_patch(const std::filesystem::path &runtime_home);

}  // namespace quorix::runtime
