// The desktop application on its own wiring, with one addition for the tests: every finished page load is
// written to standard output as "load {window label} {address}".
#include "lib/run.h"

#include <cstdio>

int main() {
    quorix::desktop::RunOptions options;
    options.observe_page_loads = [](quorix::shell::AppHandle &, const quorix::shell::PageLoad &load) {
        if (load.event != quorix::shell::PageLoadEvent::finished) return;
        std::printf("load %s %s\n", load.window_label.c_str(), load.url.c_str());
        std::fflush(stdout);
    };
    return quorix::desktop::run_application(std::move(options));
}
