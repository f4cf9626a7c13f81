// The default window icon: our own 512 x 512 artwork (icons/icon.png), held in the program as raw 8-bit
// RGBA rows, top row first, converted from the PNG at build time. The same PNG and a .desktop file are
// installed into resources/ beside the executable for the desktop environment.
#pragma once

#include <cstddef>
#include <span>

namespace quorix::config {

inline constexpr int kWindowIconSize = 512;
inline constexpr std::size_t kWindowIconBytes = std::size_t{kWindowIconSize} * kWindowIconSize * 4;

std::span<const unsigned char, kWindowIconBytes> default_window_icon();

}  // namespace quorix::config
