// The two page guards every command passes before it does anything, and the test for the application's own
// page origin they share.
//
// The own origin has two spellings: the custom page scheme on `localhost` (quorix://localhost, where the
// shell serves its pages) and plain HTTP on the internal page host (http://quorix.localhost). Only scheme
// and host are compared; port, path, query and fragment are not looked at, and an address without a host
// is never own-origin.
//
// A guard judges the address the shell captured when the call arrived (the committed address of the
// calling window's top document), never the window's live address: a page that navigates away right after
// calling cannot borrow its successor's origin, nor the other way round.
#pragma once

#include "base/result.h"
#include "shell/shell.h"

#include <string_view>

namespace quorix::desktop::commands {

bool is_bootstrap_url(std::string_view address);

// Any page of the own origin passes, whatever its window or path (the recorder page included).
Status require_bootstrap_window(const shell::CommandCall &call);

// Only the window labelled "recorder" showing /recorder.html of the own origin passes. The address is not
// read when the label is another.
Status require_recorder_window(const shell::CommandCall &call);

}  // namespace quorix::desktop::commands
