// quorix-x11-test-window: opens one X11 window as another application would, prints its window id once the
// window manager has taken it, and keeps it until standard input ends.
//
//   quorix-x11-test-window [--width N] [--height N] [--title TEXT | --no-title] [--class NAME | --no-class]
//                          [--type normal|dock|desktop] [--opacity 0..1] [--iconic]
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "test_window.h"

int main(int argc, char **argv) {
    quorix::testing::TestWindowSpec spec;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "quorix-x11-test-window: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--width") spec.width = std::stoi(value());
        else if (arg == "--height") spec.height = std::stoi(value());
        else if (arg == "--title") spec.title = value();
        else if (arg == "--no-title") spec.title.reset();
        else if (arg == "--class") spec.window_class = value();
        else if (arg == "--no-class") spec.window_class.reset();
        else if (arg == "--type") spec.type = value();
        else if (arg == "--opacity") spec.opacity = std::stod(value());
        else if (arg == "--iconic") spec.iconic = true;
        else {
            std::cerr << "quorix-x11-test-window: unknown argument " << arg << "\n";
            return 2;
        }
    }
    std::string error;
    auto window = quorix::testing::TestWindow::open(spec, error);
    if (!window) {
        std::cerr << "quorix-x11-test-window: " << error << "\n";
        return 1;
    }
    std::cout << window->id() << std::endl;
    while (std::getchar() != EOF) {
    }
    return 0;
}
