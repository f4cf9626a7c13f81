// The lines the credential renewal task prints on standard error, in one place.
#pragma once

#include "base/sentence.h"

#include <string>
#include <string_view>

namespace quorix::desktop::renewal::messages {

inline std::string automatic_renewal_failed(std::string_view error) {
    return with_cause("quorix: automatic workspace renewal failed", error);
}
inline std::string could_not_update_live_credential(std::string_view error) {
    return with_cause("quorix: could not update the live workspace credential", error);
}

}  // namespace quorix::desktop::renewal::messages
