// A separate start of the shell for the tests that need a process of their own:
//   start_helper second [ARGS...]            a second start of the running test program's application
//   start_helper exit-on-load APP_ID         a primary that ends itself with SIGTERM once its page loaded
//   start_helper failing-setup APP_ID        a primary whose setup step fails
// It answers the shell's run status; a build error is written to standard error and answers 1.
#include "gtk_shell/gtk_shell.h"

#include <csignal>
#include <cstdio>
#include <string>

using namespace quorix;
using namespace quorix::shell;

int main(int argc, char **argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    ShellOptions options;
    if (mode == "exit-on-load" || mode == "failing-setup") {
        if (argc < 3) return 2;
        options.application_id = argv[2];
        options.windows = {WindowSettings{.label = "main", .page = "index.html", .title = "helper"}};
        options.pages = serve_table({{"/index.html", {"<p>helper</p>", "text/html", ""}}});
    } else if (mode != "second") {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    if (mode == "exit-on-load") {
        options.on_page_load = [](AppHandle &, const PageLoad &load) {
            if (load.event != PageLoadEvent::finished) return;
            std::printf("loaded %s\n", load.url.c_str());
            std::fflush(stdout);
            std::raise(SIGTERM);
        };
    }
    if (mode == "failing-setup") options.setup = [](AppHandle &) -> Status { return fail("setup failed on purpose"); };

    Result<std::unique_ptr<GtkShell>> shell = GtkShell::build(std::move(options));
    if (!shell) {
        std::fprintf(stderr, "%s\n", shell.error().c_str());
        return 1;
    }
    if (mode == "second" && shell.value()->is_primary()) {
        std::fprintf(stderr, "no running instance to hand over to\n");
        return 3;
    }
    return shell.value()->run(argc, argv);
}
