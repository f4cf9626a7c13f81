// The variables a launch adds to the runtime's environment, on top of the desktop's own, by name.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::runtime {

using EnvironmentMap = std::map<std::string, std::string>;

// A child's environment: the desktop's own with `added` put on top (adding or replacing by name), and without
// any variable named in `withheld`, inherited or added. "NAME=value" entries.
std::vector<std::string> child_environment(const EnvironmentMap &added, std::span<const std::string_view> withheld = {});

}  // namespace quorix::runtime
