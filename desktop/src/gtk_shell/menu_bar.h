// The menu bar of every window: the application menu (the product's name, with Quit on Ctrl+Q) followed by
// the caller's submenus. Each window has its own GtkMenuBar and GtkAccelGroup, so accelerators work in every
// window; GTK offers a key to the window's accelerators before the focused widget, so they work while a page
// has the focus too.
//
// Accelerators are written as "CmdOrCtrl+Shift+R": modifiers, then one key, joined by "+". "CmdOrCtrl" (and
// "CommandOrControl", "Ctrl", "Control") is Ctrl; "Cmd", "Command", "Super" and "Meta" are the Super key;
// "Alt" and "Option" are Alt. The model is parsed once, when the shell is built, so a bad accelerator fails
// the build instead of a window.
#pragma once

#include "base/result.h"
#include "shell/shell.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _GtkWidget GtkWidget;

namespace quorix::shell {

struct Accelerator {
    enum Modifier : unsigned { ctrl = 1, shift = 2, alt = 4, super = 8 };
    unsigned modifiers = 0;
    std::string key;  // a GDK key name: "r", "5", "F5", "Return"...
};

Result<Accelerator> parse_accelerator(std::string_view text);

struct MenuBarItem {
    std::string id;
    std::string title;
    bool enabled = true;
    std::optional<Accelerator> accelerator;
    bool quit = false;  // the application menu's Quit
};

struct MenuBarSection {
    std::string title;
    bool enabled = true;
    std::vector<MenuBarItem> items;
};

using MenuBarModel = std::vector<MenuBarSection>;

Result<MenuBarModel> menu_bar_model(std::string_view product_name, const std::vector<Submenu> &submenus);

// A new GtkMenuBar for one window, its accelerators in `accelerators`. `activated` gets the item's id;
// `quit` is called for Quit.
GtkWidget *build_menu_bar(const MenuBarModel &model, GtkAccelGroup *accelerators,
                          std::function<void(const std::string &id)> activated, std::function<void()> quit);

}  // namespace quorix::shell
