// The parts `run` hands to the shell: the setup step, the menu with its handler, the single-instance
// callback and the navigation plugin's hooks (the handlers of close and exit requests are in shutdown.h).
//
// All of them are called by the shell on the main thread. The menu and the single-instance callback do not
// depend on the shared state: they work as soon as the loop turns.
#pragma once

#include "base/result.h"
#include "recorder_service/recorder_service.h"
#include "runtime/supervisor.h"
#include "shell/shell.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::desktop {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kRecorderMenuId = "quorix.recorder-menu";
inline constexpr std::string_view kOpenRecorderId = "quorix.open-recorder";
inline constexpr std::string_view kProfileStoreFile = "profiles.json";

// What the setup step builds the services from: the program's defaults, or what a test program on the same
// wiring puts in their place (a supervisor whose stop fails, shorter time limits).
struct ServiceOptions {
    std::shared_ptr<runtime::RuntimeSupervisor> runtime_supervisor;  // empty; none: one with the default durations
    recorder::RecorderOptions recorder;
};

// Prepares the data folder, builds the services, registers `DesktopState` once and attaches the main window's
// close handler. The error is the failing step's sentence; nothing after it runs and no state is registered.
Status setup_desktop(shell::AppHandle &app);
// The same, with the services built from `services`.
Status setup_desktop_with(shell::AppHandle &app, const ServiceOptions &services);

// "Recorder" with its one item "Open Recorder" (Ctrl+Shift+R), placed right after the application menu.
std::vector<shell::Submenu> application_menus();
// Opens the recorder with no preferred profile on "Open Recorder"; a failure is printed and the
// application keeps running. Other ids are left to the shell.
void handle_menu(shell::AppHandle &app, std::string_view id);

// A second start: the main window is shown, then focused; failures of either are ignored.
void show_main_window(shell::AppHandle &app, const std::vector<std::string> &args, const std::string &working_dir);

// The navigation plugin "quorix-desktop-navigation" (navigation/guard.h): operations console links go to
// the user's browser, plain-HTTP own-page links to the chooser, and the main window's finished bootstrap
// load of a runtime hand-off is followed by the runtime's root.
shell::NavigationDecision navigation_hook(shell::AppHandle &app, const shell::NavigationRequest &request);
void page_load_hook(shell::AppHandle &app, const shell::PageLoad &load);

}  // namespace quorix::desktop
