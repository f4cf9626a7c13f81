// Keys and typed text on X11 through the XTest extension.
//
// X key events carry key codes, not characters, so typing goes through the keymap: each character is one
// press and release of the key that gives it (with Shift when the character is on the key's second level);
// tab and line feed are the Tab and Return keys. A character that no key gives is bound for the moment to a
// level of a spare key code (one without any symbol; two characters each, the second typed with Shift), so
// that the window's client reads it from the keymap as it translates the press. When the spare places run
// out the text goes in batches, and the keymap is put back as it was after the text.
//
// A client translates a key press when it reads it, with the keymap of that moment: before a spare code is
// bound to another character, and before the keymap is put back, the keyboard waits `settle` for the clients
// to read what was typed with the binding.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "computer_service/input_session.h"
#include "x11_windows/connection.h"

namespace quorix::x11 {

class Keyboard {
public:
    Keyboard(Connection &connection, std::chrono::milliseconds settle) : connection_(connection), settle_(settle) {}

    std::optional<computer::InputFailure> press(computer::KeyName key);
    // The text as valid UTF-8.
    std::optional<computer::InputFailure> type(std::string_view utf8);

private:
    Connection &connection_;
    std::chrono::milliseconds settle_;
};

}  // namespace quorix::x11
