// Reading the windows of an X display the way the computer-use service asks the window server for them.
//
// The windows are the window manager's client list (_NET_CLIENT_LIST) or, without one, the root windows'
// children. Each is described from its own properties: on screen when viewable; a desktop or dock window
// (_NET_WM_WINDOW_TYPE) sits on a layer other than 0; contents always shared; alpha from
// _NET_WM_WINDOW_OPACITY when set; owner name from WM_CLASS's class, else /proc/{pid}/comm; title from
// _NET_WM_NAME, else WM_NAME; process id from the X-Resource extension, else _NET_WM_PID; bounds the
// window's position on the root and its size. A window that fails a request (it vanished while being read)
// is left out.
#pragma once

#include <optional>
#include <vector>

#include "computer_service/window_system.h"
#include "x11_windows/connection.h"

namespace quorix::x11 {

using Xid = unsigned long;

// The window's position on the root (its outer corner, border included) and its inside size, as the window
// list reports them; none when it is not viewable or cannot be read.
std::optional<computer::WindowRect> viewable_window_bounds(_XDisplay *display, Xid window);

// The client list, or the root windows' children; none when neither can be read.
std::optional<std::vector<Xid>> top_level_windows(Connection &connection);

// The viewable windows among xids, in their order, each as the window server's entry.
std::vector<computer::WindowEntry> read_windows(Connection &connection, const std::vector<Xid> &xids);

}  // namespace quorix::x11
