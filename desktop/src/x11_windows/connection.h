// One connection to the X server, opened for one operation and closed with it.
//
// Xlib reports protocol errors (a window that vanished between two requests) to one process-wide handler
// whose default ends the process, and the same for a lost connection. Every Connection is registered with
// handlers of ours that keep the errors of our connections to themselves (the request's own result tells the
// caller it failed; the code is kept for callers that name it) and pass the errors of other connections,
// such as the toolkit's, on to the handler that was there before.
#pragma once

#include <memory>
#include <optional>
#include <string>

struct _XDisplay;

namespace quorix::x11 {

class Connection {
public:
    // A connection to the named display ($DISPLAY when none), or null when none can be opened.
    static std::unique_ptr<Connection> open(const std::optional<std::string> &display_name);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    _XDisplay *display() const { return display_; }

    // The code of the last X error on this connection since the previous call; 0 when there was none.
    int take_error();
    // Whether the connection to the server has been lost.
    bool lost() const;

private:
    explicit Connection(_XDisplay *display) : display_(display) {}
    friend struct ErrorTrap;

    _XDisplay *display_;
    int last_error_ = 0;  // written by the error handler under the trap's lock
    bool lost_ = false;
};

}  // namespace quorix::x11
