// Downloads started by the shell's pages (a link with a download name, generated content): saved without a
// dialog in the user's download folder under the name the page gives.
//
// A download never replaces a file: when the name is taken, the new file gets the first free name beside it
// ("export (1).json", "export (2).json", ...). The name is reserved by creating the file exclusively before
// WebKit writes to it, so two downloads of one name at once get two files. The page's name is outside input:
// only its last path component is used, and a name that is empty, "." or ".." becomes "download".
//
// The folder is the XDG download folder (`g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)`), the home
// folder when none is set up; it is created when missing. A download that cannot be saved is cancelled and
// reported on standard error.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace quorix::shell {

// The folder downloads are saved in.
std::filesystem::path download_folder();

// `suggested` as one file name (see above).
std::string download_file_name(std::string_view suggested);

// Creates an empty file for `name` in `folder` that did not exist before: `name`, else "{stem} ({n}){ext}"
// with the first free n. The error is a sentence with the system's reason.
Result<std::filesystem::path> reserve_download_file(const std::filesystem::path &folder, std::string_view name);

// Saves every download of the context's pages as described above. The decision is connected after other
// handlers of "download-started", so an observer (a test harness) that decides a destination itself wins.
void attach_downloads(WebKitWebContext *context);

}  // namespace quorix::shell
