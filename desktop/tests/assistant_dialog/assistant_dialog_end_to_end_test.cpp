// The assistant dialog end to end: the shipped chooser in a real WebKitGTK window, the real command handler
// and services, the fake workspace service over real TLS (its authority trusted through SSL_CERT_FILE), and
// the personal token in the real Secret Service of the test's private session.
#include "dialog_support.h"

#include "app_state/desktop_state.h"
#include "browser_link/browser_link.h"
#include "commands/command_table.h"
#include "fake_workspace/fake_workspace.h"
#include "keychain/keychain.h"
#include "profiles/profiles.h"
#include "recorder_filing/recorder_filing_service.h"
#include "recorder_service/recorder_service.h"
#include "secret_service/secret_service_store.h"

#include <chrono>
#include <memory>

namespace quorix::pages::testing {
namespace {

using namespace std::chrono_literals;
using quorix::testing::TrustedFakeWorkspace;
namespace fake_account = quorix::testing::fake_account;

constexpr const char *kMemoriesPath = "/api/v1/personal-assistant/memories";

keychain::Keychain keychain() {
    // A loaded machine can keep the private keyring busy past the desktop's own limit.
    return keychain::Keychain(std::make_shared<secret_service::SecretServiceStore>(
        secret_service::SecretServiceOptions{.time_limit = std::chrono::minutes(1)}));
}

std::string token_account() { return profiles::personal_token_id(fake_account::kUserId); }

// The fake service, the saved personal connection, and the harness whose setup step registers the desktop
// state over them; made once for the process.
struct World {
    TrustedFakeWorkspace fake;
    quorix::testing::ScopedEnv api_base{"QUORIX_API_BASE", fake.origin()};
    std::filesystem::path profiles_path = fake.folder() / "profiles.json";
    PageHarness *harness = nullptr;

    World() {
        profiles::DesktopIdentity saved;
        saved.user_id = fake_account::kUserId;
        saved.user_email = fake_account::kUserEmail;
        saved.user_label = fake_account::kUserLabel;
        saved.assistant_name = "Zuli";
        saved.enabled = true;
        saved.memory_capture_mode = "review";
        saved.onboarding_state = "completed";
        saved.expires_at = quorix::testing::utc_in(24h);
        saved.api_base = fake.origin();
        profiles::ProfileStore store;
        store.upsert_identity(saved);
        if (Status written = store.save(profiles_path); !written) ADD_FAILURE() << written.error();
        if (Status stored = keychain().set_personal_token(token_account(), "qrx_personal_stored"); !stored)
            ADD_FAILURE() << stored.error();

        HarnessOptions options;
        options.language = "en-US";
        options.commands = desktop::commands::command_handler();
        options.adjust = [path = profiles_path](shell::ShellOptions &shell_options) {
            shell_options.setup = [path](shell::AppHandle &app) -> Status { return register_state(app, path); };
        };
        auto started = PageHarness::start(std::move(options));
        if (!started) ADD_FAILURE() << started.error();
        else harness = *started;
    }

    static Status register_state(shell::AppHandle &app, const std::filesystem::path &profiles_path) {
        auto authorization = auth::AuthorizationService::create(profiles_path, keychain());
        if (!authorization) return fail(authorization.error());
        auto recorder = std::make_shared<recorder::RecorderService>(profiles_path.parent_path());
        auto link = browser_link::BrowserLink::create(
            std::shared_ptr<events::EventSink>(std::shared_ptr<void>(), &app), recorder, keychain());
        if (!link) return fail(link.error());
        auto filing = recorder_filing::RecorderFilingService::create(profiles_path, keychain());
        if (!filing) return fail(filing.error());
        auto state = std::make_shared<desktop::DesktopState>(desktop::DesktopState{
            .authorization = std::move(authorization).value(),
            .runtime_supervisor = std::make_shared<runtime::RuntimeSupervisor>(),
            .recorder_service = recorder,
            .browser_link = std::move(link).value(),
            .filing_service = std::move(filing).value(),
            .shutdown_state = std::make_shared<desktop::ShutdownState>(desktop::kRunning),
        });
        if (!app.manage(state)) return fail("the desktop state is registered already");
        return {};
    }
};

World &world() {
    static World *made = new World;  // lives until the process ends, like the shell
    if (!made->harness) throw std::runtime_error("no page harness");
    return *made;
}

class AssistantDialogEndToEnd : public DialogPageTest {
protected:
    AssistantDialogEndToEnd() : DialogPageTest(*world().harness) {}
    void SetUp() override { h.reset(); }

    std::vector<quorix::testing::LoggedRequest> requests(const std::string &method, const std::string &prefix) {
        std::vector<quorix::testing::LoggedRequest> found;
        for (auto &request : world().fake.requests())
            if (request.method == method && request.path().starts_with(prefix)) found.push_back(request);
        return found;
    }
};

TEST_F(AssistantDialogEndToEnd, PrivateSessionAndForgetReachTheService) {
    ASSERT_TRUE(h.open("index.html"));
    ASSERT_TRUE(wait_for("document.getElementById('status').textContent === "
                         "'Choose Developer or connect your first Quorix workspace.'"))
        << text("#status");
    open_dialog();
    ASSERT_TRUE(wait_for("document.querySelectorAll('.memory-row').length > 0")) << text("#assistant-dialog-status");
    const std::size_t listed = value("document.querySelectorAll('.memory-row').length").get<std::size_t>();
    EXPECT_EQ(text("#assistant-memory-count"), std::to_string(listed) + " memories");

    click("#assistant-memory-paused");
    expect_dialog_status("Private session is on. Recall and saving are paused.", false);
    const auto patches = requests("PATCH", "/api/v1/personal-assistant");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(json::parse(patches[0].body), json({{"memoryPaused", true}}));
    EXPECT_EQ(value("document.getElementById('assistant-memory-paused').checked"), true);

    const std::string first = value("document.querySelector('.memory-row').dataset.memoryId");
    click(".memory-row .memory-forget-action");
    expect_dialog_status("Memory forgotten.", false);
    const auto deletes = requests("DELETE", kMemoriesPath);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].path(), std::string(kMemoriesPath) + "/" + first);
    EXPECT_EQ(value("document.querySelectorAll('.memory-row').length"), listed - 1);
    EXPECT_EQ(value("document.querySelector('.memory-row[data-memory-id=\"' + " + js(first) + " + '\"]')"), nullptr);
}

}  // namespace
}  // namespace quorix::pages::testing
