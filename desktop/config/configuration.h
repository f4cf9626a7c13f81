// The configuration as the shell receives it when the application starts: identity, the main window, the
// packed pages with their content security policy, the asset protocol and the default window icon.
//
// Building it starts the asset protocol (the loopback media server for the recordings folder), because the
// pages' policy must name the server's origin in "media-src" and the script interface must know its
// per-launch base address. Built once before the shell, read-only afterwards.
#pragma once

#include <filesystem>
#include <memory>

#include "async_runtime/runtime.h"
#include "base/result.h"
#include "config/page_table.h"
#include "media_server/media_server.h"
#include "shell/shell.h"

namespace quorix::config {

struct Configuration {
    std::shared_ptr<media::MediaServer> media_server;
    std::shared_ptr<const PageTable> pages;
};

// Starts the media server on the runtime for the recordings folder of the application data folder, and
// makes the page table of the shipped pages with the server's origin. Fails when the server cannot listen.
Result<Configuration> build_configuration(async::Runtime &runtime,
                                          const std::filesystem::path &application_data_directory);

// The main window in the shell's terms.
shell::WindowSettings main_window_settings();

// Answers the own origin's requests from the table (not found when no page answers).
shell::PageResolver page_resolver(std::shared_ptr<const PageTable> pages);

// Sets the identity, the main window, the pages, the asset protocol's base address and the default window
// icon of `options`; everything else stays the caller's.
void apply_configuration(const Configuration &configuration, shell::ShellOptions &options);

}  // namespace quorix::config
