#include "lib/run.h"

#include "config/identity.h"
#include "config/main_window.h"
#include "config/page_table.h"
#include "gtk_shell/gtk_shell.h"
#include "lib/messages.h"
#include "lib/shutdown.h"
#include "lib/wiring.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quorix::desktop {

namespace {

shell::WindowSettings main_window_settings() {
    const config::MainWindowSettings &main = config::kMainWindow;
    return shell::WindowSettings{
        .label = std::string(main.label),
        .page = std::string(main.page),
        .title = std::string(main.title),
        .width = main.inner_size.width,
        .height = main.inner_size.height,
        .min_width = main.minimum_inner_size.width,
        .min_height = main.minimum_inner_size.height,
        .centered = main.centred,
        .resizable = main.resizable,
        .visible = main.visible,
        .focused = main.focused,
        .script_interface = main.script_interface,
    };
}

// The packed pages. No media server is running yet, so their policy names none.
shell::PageResolver packed_pages() {
    auto table = std::make_shared<const config::PageTable>(config::shipped_pages(), std::string());
    return [table](std::string_view path) -> std::optional<shell::Page> {
        Result<config::ServedPage> page = table->serve(path);
        if (!page) return std::nullopt;
        return shell::Page{std::move(page->body), std::string(page->content_type),
                           std::move(page->content_security_policy)};
    };
}

}  // namespace

int run_application(RunOptions options) {
    shell::ShellOptions wiring;
    wiring.application_id = std::string(config::kPackage.identifier);
    wiring.product_name = std::string(config::kPackage.product_name);
    // The navigation plugin "quorix-desktop-navigation" with its two hooks.
    wiring.on_navigation = navigation_hook;
    wiring.on_page_load = page_load_hook;
    if (options.observe_page_loads) {
        wiring.on_page_load = [observe = std::move(options.observe_page_loads)](shell::AppHandle &app,
                                                                               const shell::PageLoad &load) {
            page_load_hook(app, load);
            observe(app, load);
        };
    }
    wiring.on_second_instance = show_main_window;
    wiring.menus = application_menus();
    wiring.on_menu = handle_menu;
    // The shell reports a failed setup step on standard error as it is: the sentence carries our wording.
    wiring.setup = [](shell::AppHandle &app) -> Status {
        if (Status set_up = setup_desktop(app); !set_up) return fail(messages::failed_to_initialize(set_up.error()));
        return {};
    };
    wiring.windows = {main_window_settings()};
    wiring.pages = options.pages ? std::move(options.pages) : packed_pages();
    wiring.on_exit_request = handle_exit_request;

    Result<std::unique_ptr<shell::GtkShell>> built = shell::GtkShell::build(std::move(wiring));
    if (!built) {
        std::fprintf(stderr, "%s\n", messages::failed_to_initialize(built.error()).c_str());
        return EXIT_FAILURE;
    }
    // The arguments of a start are not used: a second start hands over none.
    return built.value()->run(0, nullptr);
}

void run() { std::exit(run_application(RunOptions{})); }

}  // namespace quorix::desktop
