#include "config/configuration.h"

#include <cstdio>
#include <utility>

#include "config/asset_scope.h"
#include "config/identity.h"
#include "config/main_window.h"
#include "config/window_icon.h"

namespace quorix::config {

Result<Configuration> build_configuration(async::Runtime &runtime,
                                          const std::filesystem::path &application_data_directory) {
    auto server = media::MediaServer::start(
        runtime, media::MediaServerOptions{.scope_folder = asset_scope_folder(application_data_directory)});
    if (!server) return fail(server.error());
    auto pages = std::make_shared<const PageTable>(shipped_pages(), (*server)->origin());
    return Configuration{std::move(server).value(), std::move(pages)};
}

shell::WindowSettings main_window_settings() {
    const MainWindowSettings &main = kMainWindow;
    shell::WindowSettings settings;
    settings.label = main.label;
    settings.page = main.page;
    settings.title = main.title;
    settings.width = main.inner_size.width;
    settings.height = main.inner_size.height;
    settings.min_width = main.minimum_inner_size.width;
    settings.min_height = main.minimum_inner_size.height;
    settings.centered = main.centred;
    settings.resizable = main.resizable;
    settings.visible = main.visible;
    settings.focused = main.focused;
    settings.script_interface = main.script_interface;
    return settings;
}

shell::PageResolver page_resolver(std::shared_ptr<const PageTable> pages) {
    return [pages = std::move(pages)](std::string_view path) -> std::optional<shell::Page> {
        Result<ServedPage> page = pages->serve(path);
        if (!page) {
            // Not found is an ordinary answer; a page that cannot be unpacked is a damaged program.
            if (pages->resolve(path) != nullptr) std::fprintf(stderr, "quorix: %s\n", page.error().c_str());
            return std::nullopt;
        }
        return shell::Page{std::move(page->body), std::string(page->content_type),
                           std::move(page->content_security_policy)};
    };
}

void apply_configuration(const Configuration &configuration, shell::ShellOptions &options) {
    options.application_id = kPackage.identifier;
    options.product_name = kPackage.product_name;
    options.windows = {main_window_settings()};
    options.pages = page_resolver(configuration.pages);
    options.asset_base_url = configuration.media_server->asset_base_url();
    options.default_window_icon = shell::IconImage{default_window_icon(), kWindowIconSize, kWindowIconSize};
}

}  // namespace quorix::config
