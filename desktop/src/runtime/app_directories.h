// The two folders of the application that only a developer launch needs besides its data folder: the user's
// home, which becomes the developer runtime's working directory, and the resource folder that ships the
// developer browser service (`resources` beside the desktop executable).
#pragma once

#include <filesystem>

#include "base/result.h"

namespace quorix::runtime {

// HOME when it is set and not empty, else the home directory of the password database's entry for our user.
// The cause when neither gives one ("HOME is not set and user 1000 has no home directory").
Result<std::filesystem::path> user_home_directory();

// The folder `resources` beside the running executable; the cause when the executable cannot be located.
// Nothing is checked on disk.
Result<std::filesystem::path> application_resource_directory();

}  // namespace quorix::runtime
