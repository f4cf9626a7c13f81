#include "lib/run.h"

#include "async_runtime/runtime.h"
#include "commands/command_table.h"
#include "config/configuration.h"
#include "gtk_shell/gtk_shell.h"
#include "lib/messages.h"
#include "lib/shutdown.h"
#include "lib/wiring.h"
#include "storage/storage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace quorix::desktop {

namespace {

int failed_to_initialize(const std::string &error) {
    std::fprintf(stderr, "%s\n", messages::failed_to_initialize(error).c_str());
    return EXIT_FAILURE;
}

}  // namespace

int run_application(RunOptions options) {
    // The configuration's asset protocol serves the recordings of the data folder, so the folder is known
    // before the shell is built; the setup step prepares it.
    Result<std::filesystem::path> data_dir = storage::application_data_directory();
    if (!data_dir) return failed_to_initialize(messages::could_not_resolve_storage(data_dir.error()));
    Result<config::Configuration> configuration = config::build_configuration(async::shared_runtime(), *data_dir);
    if (!configuration) return failed_to_initialize(configuration.error());

    shell::ShellOptions wiring;
    config::apply_configuration(*configuration, wiring);
    if (options.pages) wiring.pages = std::move(options.pages);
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
    wiring.setup = [services = std::move(options.services),
                    after_setup = std::move(options.after_setup)](shell::AppHandle &app) -> Status {
        if (Status set_up = setup_desktop_with(app, services); !set_up)
            return fail(messages::failed_to_initialize(set_up.error()));
        if (after_setup) after_setup(app);
        return {};
    };
    wiring.commands = commands::command_handler();
    wiring.on_exit_request = handle_exit_request;

    Result<std::unique_ptr<shell::GtkShell>> built = shell::GtkShell::build(std::move(wiring));
    if (!built) return failed_to_initialize(built.error());
    // The application is never destroyed: background tasks hold its handle until the process exits.
    shell::GtkShell *app = built.value().release();
    // The arguments of a start are not used: a second start hands over none.
    return app->run(0, nullptr);
}

void run() { std::exit(run_application(RunOptions{})); }

}  // namespace quorix::desktop
