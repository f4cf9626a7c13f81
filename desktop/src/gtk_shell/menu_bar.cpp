/*
 * Turns the caller's submenus into a checked model and then into GTK widgets. menu_bar_model runs
 * each non-empty accelerator text through parse_accelerator, so a bad one comes back as an error
 * before a widget exists. build_menu_bar only reads the finished model and has no error path,
 * which lets one model serve any number of windows. A click and an accelerator both end in the
 * entry's "activate" signal, whose heap-allocated callback GTK frees together with the handler.
 */
#include "gtk_shell/menu_bar.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace quorix::shell {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char holding a non-ASCII byte can be.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::optional<unsigned> modifier(std::string_view token) {
    std::string name = lower(token);
    if (name == "cmdorctrl" || name == "commandorcontrol" || name == "ctrl" || name == "control")
        return Accelerator::ctrl;
    if (name == "shift") return Accelerator::shift;
    if (name == "alt" || name == "option") return Accelerator::alt;
    if (name == "cmd" || name == "command" || name == "super" || name == "meta") return Accelerator::super;
    return std::nullopt;
}

// Answers the spelling GDK expects, whatever the case of the input: "R" gives "r", "pageup" gives
// "Page_Up". Letters are lowered because Shift is carried as a modifier, not by the key name.
std::optional<std::string> key_name(std::string_view token) {
    if (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0]))) return lower(token);
    std::string name = lower(token);
    // At most two digits reach std::stoi, so it cannot overflow or throw. "f05" gives "F5"; "f0"
    // and "f25" miss the range, find no match in the table and end as unknown keys.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
        std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
        int number = std::stoi(name.substr(1));
        if (number >= 1 && number <= 24) return "F" + std::to_string(number);
    }
    static const std::pair<const char *, const char *> kNamed[] = {
        {"enter", "Return"},  {"return", "Return"},    {"escape", "Escape"},  {"esc", "Escape"},
        {"space", "space"},   {"tab", "Tab"},          {"backspace", "BackSpace"}, {"delete", "Delete"},
        {"up", "Up"},         {"down", "Down"},        {"left", "Left"},      {"right", "Right"},
        {"home", "Home"},     {"end", "End"},          {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
        {"plus", "plus"},     {"minus", "minus"},      {"comma", "comma"},    {"period", "period"},
    };
    for (const auto &[from, to] : kNamed)
        if (name == from) return std::string(to);
    return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
    auto invalid = [&](std::string_view why) {
        return fail("invalid accelerator \"" + std::string(text) + "\": " + std::string(why));
    };
    Accelerator accelerator;
    std::string_view rest = text;
    // Each turn takes the text up to the next "+"; the part with no "+" after it is the key.
    // "CmdOrCtrl+Shift+R" sets ctrl (1), then shift (2), and returns modifiers 3 with key "r".
    // Empty text, "Ctrl+" and "Ctrl++" all reach an empty part and fail, so the plus key has to be
    // written "Ctrl+plus".
    while (true) {
        std::size_t plus = rest.find('+');
        std::string_view token = rest.substr(0, plus);
        if (token.empty()) return invalid("empty part");
        if (plus == std::string_view::npos) {
            std::optional<std::string> key = key_name(token);
            if (!key) return invalid("unknown key " + std::string(token));
            accelerator.key = *key;
            return accelerator;
        }
        std::optional<unsigned> bit = modifier(token);
        if (!bit) return invalid("unknown modifier " + std::string(token));
        // Or-ing makes order and repeats irrelevant: "Ctrl+Ctrl+R" equals "Ctrl+R".
        accelerator.modifiers |= *bit;
        rest.remove_prefix(plus + 1);
    }
}

Result<MenuBarModel> menu_bar_model(std::string_view product_name, const std::vector<Submenu> &submenus) {
    MenuBarModel model;
    // Quit carries an empty id and is told apart by its quit flag; caller items must have an id,
    // so the two cannot be confused.
    model.push_back({std::string(product_name), true, {{"", "Quit", true, Accelerator{Accelerator::ctrl, "q"}, true}}});
    for (const Submenu &submenu : submenus) {
        MenuBarSection section{submenu.title, submenu.enabled, {}};
        for (const MenuItem &item : submenu.items) {
            if (item.id.empty()) return fail("menu item \"" + item.title + "\" has no id");
            MenuBarItem entry{item.id, item.title, item.enabled, std::nullopt, false};
            if (!item.accelerator.empty()) {
                Result<Accelerator> accelerator = parse_accelerator(item.accelerator);
                // One bad accelerator rejects the whole model; no partial menu is returned.
                if (!accelerator) return fail(accelerator.error());
                entry.accelerator = accelerator.value();
            }
            section.items.push_back(std::move(entry));
        }
        model.push_back(std::move(section));
    }
    return model;
}

namespace {

GdkModifierType gdk_modifiers(unsigned modifiers) {
    unsigned mask = 0;
    if (modifiers & Accelerator::ctrl) mask |= GDK_CONTROL_MASK;
    if (modifiers & Accelerator::shift) mask |= GDK_SHIFT_MASK;
    if (modifiers & Accelerator::alt) mask |= GDK_MOD1_MASK;
    if (modifiers & Accelerator::super) mask |= GDK_SUPER_MASK;
    return static_cast<GdkModifierType>(mask);
}

void on_item_activate(GtkMenuItem *, gpointer data) { (*static_cast<std::function<void()> *>(data))(); }

// GLib calls this when the signal's closure is finalized, so the callback lives as long as its
// handler.
void delete_action(gpointer data, GClosure *) { delete static_cast<std::function<void()> *>(data); }

}  // namespace

// The returned bar has a floating reference, which the container it is packed into takes over.
// Whatever `activated` and `quit` capture must outlive the entries, since each entry keeps its own
// copy.
GtkWidget *build_menu_bar(const MenuBarModel &model, GtkAccelGroup *accelerators,
                          std::function<void(const std::string &id)> activated, std::function<void()> quit) {
    GtkWidget *bar = gtk_menu_bar_new();
    for (const MenuBarSection &section : model) {
        GtkWidget *top = gtk_menu_item_new_with_label(section.title.c_str());
        gtk_widget_set_sensitive(top, section.enabled);
        GtkWidget *menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
        for (const MenuBarItem &item : section.items) {
            GtkWidget *entry = gtk_menu_item_new_with_label(item.title.c_str());
            gtk_widget_set_sensitive(entry, item.enabled);
            // The id is captured by value, so the callback does not depend on the model staying
            // alive.
            auto *action = new std::function<void()>(item.quit ? quit : [activated, id = item.id] { activated(id); });
            g_signal_connect_data(entry, "activate", G_CALLBACK(on_item_activate), action, delete_action,
                                  GConnectFlags(0));
            if (item.accelerator) {
                guint key = gdk_keyval_from_name(item.accelerator->key.c_str());
                // Binding the key to "activate" runs the same handler as a click, and
                // GTK_ACCEL_VISIBLE shows the shortcut beside the title.
                gtk_widget_add_accelerator(entry, "activate", accelerators, key,
                                           gdk_modifiers(item.accelerator->modifiers), GTK_ACCEL_VISIBLE);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    return bar;
}

}  // namespace quorix::shell
