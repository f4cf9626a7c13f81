// The runtime's credentials file (.credentials.yaml in its home): the workspace access token under "refs",
// as QUORIX_API_TOKEN and, when the profile may read memory, once more as QUORIX_MEMORY_READ_TOKEN.
//
// The runtime owns the rest of the file, so an update edits only the token lines of the refs block and keeps
// every other byte: a missing or "{}" file gets the fresh layout "version: 1", "refs:"; a file without a
// refs line gains one at its end. The refs block is the run of lines after the first "refs:" (or
// "refs: {}") line that are blank, comments or indented by any white space. The token's form is checked
// before any file is touched, which also keeps it a bare word inside its JSON quotes.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace quorix::runtime {

// The file's name in the runtime home.
inline constexpr std::string_view kCredentialsFileName = ".credentials.yaml";

// Writes `token` into the credentials file at `path` through write_file_atomic (mode 0600).
Status update_quorix_credentials(const std::filesystem::path &path, std::string_view token, bool include_memory_token);

// The access-token prefix, at least one more character, and only ASCII letters, digits and "_".
bool is_runtime_credential(std::string_view token);

}  // namespace quorix::runtime
