// quorix-computer-test-server: runs the computer-use server on this machine's X display, prints its url and
// bearer token (one line each), and stops it when standard input ends.
#include <cstdio>
#include <iostream>

#include "computer_service/computer_server.h"
#include "main_thread.h"
#include "x11_windows/x11_window_system.h"

int main() {
    quorix::testing::TestMainThread main_thread;
    auto &runtime = quorix::async::shared_runtime();
    quorix::computer::ComputerHost host;
    host.windows = std::make_shared<quorix::x11::X11WindowSystem>();
    host.post_to_main = main_thread.poster();
    auto server = runtime.block_on(quorix::computer::launch_computer_server(std::move(host)));
    if (!server) {
        std::cerr << "quorix-computer-test-server: " << server.error() << "\n";
        return 1;
    }
    std::cout << server->url() << "\n" << server->token() << std::endl;
    while (std::getchar() != EOF) {
    }
    runtime.block_on(server->stop());
    return 0;
}
