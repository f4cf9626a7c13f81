// The text of profiles.json, in both directions: reading any of the four versions into today's store, and
// writing today's layout (members in declared order, two-space indent, non-ASCII text as it is).
#pragma once

#include <string>
#include <string_view>

#include "profiles/profiles.h"
#include "base/result.h"

namespace quorix::profiles {

// The store that text holds, or the load message for why not ("Desktop profiles are invalid: ...",
// "Unsupported desktop profile version ...").
Result<ProfileStore> decode_store(std::string_view text);

// The file's whole text, closing line feed included; "Could not encode desktop profiles: ..." when a text
// member is not valid UTF-8.
Result<std::string> encode_store(const ProfileStore &store);

}  // namespace quorix::profiles
