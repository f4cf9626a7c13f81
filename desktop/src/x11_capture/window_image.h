// One window's picture on X11 and its PNG form.
//
// The picture is the window's inside (no border, no frame of the window manager) as the screen shows it:
// XGetImage can read only what lies on the screen, so the part of the window outside the screen comes out
// black, and what other windows cover shows them, as on screen. The window must be viewable.
//
// The PNG file is always a new file: created exclusively with mode 0600 and never through a symbolic link,
// because it holds another application's window and may sit in a shared temporary directory. A file we
// could not write whole is removed again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "x11_windows/connection.h"

namespace quorix::x11 {

// 8-bit RGB, rows top to bottom without padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// The window's picture, or why it cannot be taken (no such window, not viewable, an X error).
Result<RgbImage> capture_window(Connection &connection, unsigned long window);

// The image as a PNG file's bytes.
Result<std::string> encode_png(const RgbImage &image);

// Writes the bytes to a file that must not exist yet (a symbolic link counts as existing), mode 0600.
Result<void> write_new_file(const std::filesystem::path &path, std::string_view bytes);

}  // namespace quorix::x11
