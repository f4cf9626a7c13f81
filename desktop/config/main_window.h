// The one window the application declares up front: "main", created at start-up on the context chooser.
// The recorder window is not part of the configuration; it is made at run time when a page asks for it.
//
// Only settings that mean something on GTK and WebKitGTK are here. The window manager owns what X11 leaves
// to it (drop shadow, virtual desktops); WebKitGTK has no link previews, extensions or drag-and-drop
// interception to switch, and binds no zoom keys itself, so "zoom shortcuts off" means the shell binds none.
#pragma once

#include <optional>
#include <string_view>

namespace quorix::config {

struct Size {
    int width = 0;
    int height = 0;
    constexpr bool operator==(const Size &) const = default;
};

struct MainWindowSettings {
    std::string_view label;
    std::string_view page;   // a key of the page table, without its leading "/"
    std::string_view title;
    Size inner_size;
    Size minimum_inner_size;
    std::optional<Size> maximum_inner_size;  // none: the window can grow without limit
    bool centred = true;                     // no position is given
    bool resizable = true;
    bool decorated = true;
    bool visible = true;
    bool focused = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool zoom_shortcuts = false;
    // Local storage and cookies live on disk under the data folder, so the chooser's saved choice
    // survives a restart (no ephemeral session).
    bool persistent_website_data = true;
    // Own-origin pages of this window get window.quorix.
    bool script_interface = true;
};

inline constexpr MainWindowSettings kMainWindow{
    .label = "main",
    .page = "index.html",
    .title = "Quorix",
    .inner_size = {1180, 820},
    .minimum_inner_size = {760, 600},
    .maximum_inner_size = std::nullopt,
};

// The labels of the windows whose own-origin pages get the script interface.
inline constexpr std::string_view kScriptInterfaceWindows[] = {"main", "recorder"};

}  // namespace quorix::config
