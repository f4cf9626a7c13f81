// The variables a launch adds to the runtime's environment, on top of the desktop's own, by name.
#pragma once

#include <map>
#include <string>

namespace quorix::runtime {

using EnvironmentMap = std::map<std::string, std::string>;

}  // namespace quorix::runtime
