#include "app_state/desktop_state.h"
#include "async_runtime/runtime.h"
#include "auth/authorization_service.h"
#include "browser_link/browser_link.h"
#include "credential_renewal/credential_renewal.h"
#include "keychain/keychain.h"
#include "lib/messages.h"
#include "lib/shutdown.h"
#include "lib/wiring.h"
#include "recorder_filing/recorder_filing_service.h"
#include "recorder_service/recorder_service.h"
#include "secret_service/secret_service_store.h"
#include "storage/storage.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace quorix::desktop {

namespace fs = std::filesystem;

namespace {

// The handle as the services that send events hold it. The application outlives them all (it is never
// destroyed before the process exits), so the pointer owns nothing.
std::shared_ptr<events::EventSink> event_sink(shell::AppHandle &app) {
    return std::shared_ptr<events::EventSink>(std::shared_ptr<void>(), &app);
}

}  // namespace

Status setup_desktop(shell::AppHandle &app) { return setup_desktop_with(app, ServiceOptions{}); }

Status setup_desktop_with(shell::AppHandle &app, const ServiceOptions &services) {
    Result<fs::path> data_dir = storage::application_data_directory();
    if (!data_dir) return fail(messages::could_not_resolve_storage(data_dir.error()));
    // An older installation's folder is taken over before anything touches the data folder.
    if (Status migrated = storage::migrate_legacy_storage(*data_dir); !migrated) return migrated;
    std::error_code error;
    fs::create_directories(*data_dir, error);
    if (error) return fail(messages::could_not_create_storage(error.message()));

    const fs::path profiles_path = *data_dir / kProfileStoreFile;
    const keychain::Keychain keychain(std::make_shared<secret_service::SecretServiceStore>());
    Result<std::shared_ptr<auth::AuthorizationService>> authorization =
        auth::AuthorizationService::create(profiles_path, keychain);
    if (!authorization) return fail(authorization.error());
    auto runtime_supervisor = services.runtime_supervisor ? services.runtime_supervisor
                                                          : std::make_shared<runtime::RuntimeSupervisor>();
    auto recorder_service = std::make_shared<recorder::RecorderService>(*data_dir, services.recorder);
    Result<std::shared_ptr<browser_link::BrowserLink>> browser_link =
        browser_link::BrowserLink::create(event_sink(app), recorder_service, keychain);
    if (!browser_link) return fail(browser_link.error());
    // Its listener runs until the process ends; nothing waits for it.
    async::shared_runtime().spawn(browser_link::BrowserLink::start(browser_link.value()));
    Result<recorder_filing::RecorderFilingService> filing_service =
        recorder_filing::RecorderFilingService::create(profiles_path, keychain);
    if (!filing_service) return fail(filing_service.error());
    auto state = std::make_shared<DesktopState>(DesktopState{
        .authorization = std::move(authorization).value(),
        .runtime_supervisor = std::move(runtime_supervisor),
        .recorder_service = std::move(recorder_service),
        .browser_link = std::move(browser_link).value(),
        .filing_service = std::move(filing_service).value(),
        .shutdown_state = std::make_shared<ShutdownState>(kRunning),
    });
    if (!app.manage(state)) return fail("the desktop state is registered already");
    // Before any runtime can run, so its first tick finds none; the state is registered, so every tick finds it.
    renewal::start_workspace_credential_renewal(app);
    if (app.has_window(kMainLabel)) {
        if (Status attached = app.set_close_handler(kMainLabel, main_window_close_handler(*state)); !attached)
            return attached;
    }
    return {};
}

}  // namespace quorix::desktop
