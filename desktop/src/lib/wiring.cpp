/*
 * Supplies the menu and callbacks that run_application places in the shell's options. The id given
 * to the menu item comes back to handle_menu, so both use kOpenRecorderId.
 */
#include "lib/wiring.h"

#include "lib/messages.h"
#include "navigation/guard.h"
#include "recorder_window/recorder_window.h"

#include <cstdio>
#include <optional>

namespace quorix::desktop {

std::vector<shell::Submenu> application_menus() {
    return {shell::Submenu{
        .id = std::string(kRecorderMenuId),
        .title = "Recorder",
        .items = {shell::MenuItem{.id = std::string(kOpenRecorderId), .title = "Open Recorder",
                                  .accelerator = "CmdOrCtrl+Shift+R"}},
    }};
}

void handle_menu(shell::AppHandle &app, std::string_view id) {
    if (id != kOpenRecorderId) return;
    if (Status opened = open_recorder(app, std::nullopt); !opened)
        std::fprintf(stderr, "%s\n", messages::could_not_open_recorder(opened.error()).c_str());
}

// The arguments and working directory of the second start are ignored.
void show_main_window(shell::AppHandle &app, const std::vector<std::string> &, const std::string &) {
    (void)app.show_window(kMainLabel);
    (void)app.focus_window(kMainLabel);
}

// The namespace qualifier matters: without it the call would find this function and recurse.
shell::NavigationDecision navigation_hook(shell::AppHandle &app, const shell::NavigationRequest &request) {
    return navigation::navigation_hook(app, request);
}

void page_load_hook(shell::AppHandle &app, const shell::PageLoad &load) { navigation::page_load_hook(app, load); }

}  // namespace quorix::desktop
