// The files the desktop writes into a runtime home (the workspace registry, the credentials file, the
// permission patch) are replaced as a whole, so a runtime reading one at any moment sees the old or the new
// content. The steps are atomic_file's; this adds the runtime's messages, which name the file by a label
// (messages.h), and the registry's pretty JSON form.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quorix::runtime {

// Replaces `path` with `bytes`; "Could not stage|write|commit the {label}: {error}" on failure. The folder
// must exist.
Status write_file_atomic(const std::filesystem::path &path, std::string_view bytes, std::string_view label);

// The pretty form: two-space indent, one member or element per line, "{}" and "[]" for empty ones, keys in
// byte order, only quotes, backslashes and control characters escaped, one final line feed.
std::string pretty_json(const nlohmann::json &value);

// write_file_atomic of pretty_json(value) with the registry's label.
Status write_json_atomic(const std::filesystem::path &path, const nlohmann::json &value);

}  // namespace quorix::runtime
