// The navigation plugin "quorix-desktop-navigation": the shell's navigation hook and page-load hook.
//
// The navigation hook keeps two kinds of links out of the webviews. Operations console links (config/
// operations_console.h) open in the user's browser through xdg-open and never inside the application, even
// when xdg-open cannot start. Links to the own pages in their plain-HTTP form (a runtime page leading back to
// the chooser, with a profile to reconnect in its query) become the chooser's root on the custom scheme with
// the same query. Everything else, the hand-off's own loads included, passes.
//
// The page-load hook completes the hand-off (handoff.h): when the main window has finished loading the
// runtime's bootstrap address, it loads the runtime's root.
//
// Both run on the main thread inside WebKit's navigation and load handling and never block; their failures
// are only written to standard error.
#pragma once

#include "base/result.h"
#include "shell/shell.h"

#include <string_view>

namespace quorix::navigation {

shell::NavigationDecision navigation_hook(shell::AppHandle &app, const shell::NavigationRequest &request);
void page_load_hook(shell::AppHandle &app, const shell::PageLoad &load);

// Starts xdg-open (found on PATH) with the address as its only argument and our standard streams, without
// waiting for it; its exit is reaped. The error is "Could not open Quorix Operations: {error}".
Status open_external_url(std::string_view address);

}  // namespace quorix::navigation
