// quorix-window-capture: writes one X11 window's picture to a new PNG file, with the command line of the
// system screen capture the computer-use service runs:
//
//   quorix-window-capture [-x] [-o] -l WINDOW FILE
//
// "-x" (no sound) and "-o" (no shadow) are accepted and change nothing; "-l" names the window by its number
// (also written "-lWINDOW"). FILE must not exist yet. The exit status is 0 only when FILE is complete; on
// any failure no file of ours is left and the reason goes to standard error.
#include <charconv>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "x11_capture/window_image.h"
#include "x11_windows/connection.h"

namespace {

constexpr std::string_view kProgram = "quorix-window-capture: ";

std::optional<unsigned long> window_number(std::string_view text) {
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || number == 0) return std::nullopt;
    return number;
}

int usage(std::string_view problem) {
    std::cerr << kProgram << problem << "\nusage: quorix-window-capture [-x] [-o] -l WINDOW FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::optional<unsigned long> window;
    std::optional<std::string> file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-x" || arg == "-o") continue;
        if (arg.starts_with("-l")) {
            std::string_view value = arg.substr(2);
            if (value.empty()) {
                if (i + 1 >= argc) return usage("-l needs a window number");
                value = argv[++i];
            }
            window = window_number(value);
            if (!window) return usage("not a window number: " + std::string(value));
        } else if (arg.starts_with("-") && arg.size() > 1) {
            return usage("unknown option " + std::string(arg));
        } else if (file) {
            return usage("more than one file");
        } else {
            file = std::string(arg);
        }
    }
    if (!window) return usage("no window (-l)");
    if (!file) return usage("no file");

    auto connection = quorix::x11::Connection::open(std::nullopt);
    if (!connection) {
        std::cerr << kProgram << "cannot open the display\n";
        return 1;
    }
    auto image = quorix::x11::capture_window(*connection, *window);
    if (!image) {
        std::cerr << kProgram << image.error() << "\n";
        return 1;
    }
    auto png = quorix::x11::encode_png(*image);
    if (!png) {
        std::cerr << kProgram << png.error() << "\n";
        return 1;
    }
    if (auto written = quorix::x11::write_new_file(*file, *png); !written) {
        std::cerr << kProgram << written.error() << "\n";
        return 1;
    }
    return 0;
}
