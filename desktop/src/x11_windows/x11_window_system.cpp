#include "x11_windows/x11_window_system.h"

#include "x11_windows/connection.h"
#include "x11_windows/input_session.h"
#include "x11_windows/window_reader.h"

namespace quorix::x11 {

bool X11WindowSystem::screen_capture_access() { return Connection::open(options_.display) != nullptr; }

std::optional<std::vector<computer::WindowEntry>> X11WindowSystem::on_screen_windows() {
    auto connection = Connection::open(options_.display);
    if (!connection) return std::nullopt;
    auto windows = top_level_windows(*connection);
    if (!windows || connection->lost()) return std::nullopt;
    auto entries = read_windows(*connection, *windows);
    if (connection->lost()) return std::nullopt;
    return entries;
}

std::unique_ptr<computer::InputSession> X11WindowSystem::open_input_session() {
    auto connection = Connection::open(options_.display);
    if (!connection) return nullptr;
    return std::make_unique<X11InputSession>(std::move(connection), options_.keymap_settle);
}

}  // namespace quorix::x11
