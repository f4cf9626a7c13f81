// What the launch command and renewal tests share: the fake workspace service as the account API (trusted
// through SSL_CERT_FILE), the stub runtime as the workspace runtime (QUORIX_QELM_RUNTIME, with its report and
// event log in the test's folder), a private data folder for the runtime homes, the fake's connection saved
// under a slug of the test's choosing, and the shared state built from all of them.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_state/desktop_state.h"
#include "fake_workspace/fake_workspace.h"
#include "profiles/profiles.h"
#include "runtime/credentials_file.h"
#include "runtime/runtime_executable.h"
#include "stub_runtime.h"
#include "temp_dir.h"

namespace quorix::desktop::testing {

using namespace std::chrono_literals;
namespace fake_account = quorix::testing::fake_account;

inline constexpr const char *kRefreshPath = "/api/v1/auth/device/refresh";

// An RFC 3339 UTC date-time `ahead` seconds from now.
inline std::string utc_from_now(std::chrono::seconds ahead) { return quorix::testing::utc_in(ahead); }

// A refresh grant for the fake's member, as the fake answers one, with this access token.
inline nlohmann::json workspace_grant(const std::string &token) {
    return {{"status", "granted"},
            {"connectionType", "workspace"},
            {"token", token},
            {"tokenType", "Bearer"},
            {"expiresAt", utc_from_now(1h)},
            {"refreshToken", "refresh_for_" + token},
            {"refreshExpiresAt", utc_from_now(std::chrono::hours(24 * 30))},
            {"scopes", fake_account::workspace_scopes()},
            {"workspace", {{"id", fake_account::kWorkspaceId}, {"slug", fake_account::kWorkspaceSlug}}},
            {"user", {{"id", fake_account::kUserId}}}};
}

class LaunchFixture {
public:
    LaunchFixture() {
        for (const auto &[name, value] : stub_.environment())
            stub_variables_.push_back(std::make_unique<quorix::testing::ScopedEnv>(name, value));
        echo_fd_ = ::open((dir_ / "echo").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        errors_fd_ = ::open((dir_ / "errors").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    ~LaunchFixture() {
        ::close(echo_fd_);
        ::close(errors_fd_);
    }

    // The fake's member in the workspace with this slug, expiring `ahead` from now.
    profiles::DesktopProfile profile(std::chrono::seconds ahead, std::string slug = std::string(fake_account::kWorkspaceSlug)) const {
        profiles::DesktopProfile p;
        p.id = profiles::profile_id(slug, fake_account::kUserId);
        p.workspace_id = slug == fake_account::kWorkspaceSlug ? std::string(fake_account::kWorkspaceId) : "ws-" + slug;
        p.workspace_slug = slug;
        p.workspace_label = std::string(fake_account::kWorkspaceName);
        p.user_id = std::string(fake_account::kUserId);
        p.user_email = std::string(fake_account::kUserEmail);
        p.user_label = std::string(fake_account::kUserLabel);
        p.vertical = std::string(fake_account::kVertical);
        p.role = std::string(fake_account::kMembershipRole);
        p.scopes = fake_account::workspace_scopes();
        p.expires_at = utc_from_now(ahead);
        p.refresh_expires_at = utc_from_now(std::chrono::hours(24 * 30));
        p.api_base = fake_.origin();
        return p;
    }

    std::filesystem::path profiles_path() const { return dir_ / "profiles.json"; }
    std::filesystem::path data_dir() const { return dir_ / "data"; }
    std::filesystem::path credentials_file(const std::string &profile_id) const {
        return data_dir() / "profiles" / profile_id / "qelm" / runtime::kCredentialsFileName;
    }
    // The API token line of a runtime's credentials file as the desktop writes it.
    static std::string token_line(const std::string &token) { return "  QUORIX_API_TOKEN: \"" + token + "\"\n"; }
    bool file_holds(const std::string &profile_id, const std::string &token) const {
        return quorix::testing::read_bytes(credentials_file(profile_id)).find(token_line(token)) != std::string::npos;
    }

    std::size_t refreshes() const {
        std::size_t count = 0;
        for (const auto &request : fake_.requests()) count += request.path() == kRefreshPath;
        return count;
    }

    // The lines written to the test's standard-error stand-in.
    std::vector<std::string> error_lines() const {
        std::istringstream in(quorix::testing::read_bytes(dir_ / "errors"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    runtime::SupervisorOptions supervisor_options() const {
        runtime::SupervisorOptions options;
        options.echo_fd = echo_fd_;
        options.application_data_directory = [dir = data_dir()]() -> Result<std::filesystem::path> { return dir; };
        return options;
    }

    // The shared state over these services; nothing is registered.
    std::shared_ptr<DesktopState> make_state(shell::AppHandle &app, const keychain::Keychain &keychain,
                                             std::shared_ptr<runtime::RuntimeSupervisor> supervisor) const {
        auto authorization = auth::AuthorizationService::create(profiles_path(), keychain);
        EXPECT_TRUE(authorization) << authorization.error();
        auto recorder = std::make_shared<recorder::RecorderService>(dir_.path());
        auto link = browser_link::BrowserLink::create(std::shared_ptr<events::EventSink>(std::shared_ptr<void>(), &app),
                                                      recorder, keychain);
        EXPECT_TRUE(link) << link.error();
        auto filing = recorder_filing::RecorderFilingService::create(profiles_path(), keychain);
        EXPECT_TRUE(filing) << filing.error();
        return std::make_shared<DesktopState>(DesktopState{
            .authorization = authorization ? authorization.value() : nullptr,
            .runtime_supervisor = std::move(supervisor),
            .recorder_service = recorder,
            .browser_link = link ? link.value() : nullptr,
            .filing_service = std::move(filing).value(),
            .shutdown_state = std::make_shared<ShutdownState>(kRunning),
        });
    }

    quorix::testing::TempDir dir_;
    quorix::testing::TrustedFakeWorkspace fake_;
    quorix::testing::ScopedEnv api_base_{"QUORIX_API_BASE", fake_.origin()};
    quorix::testing::ScopedEnv runtime_program_{runtime::kRuntimeOverrideVariable,
                                                quorix::testing::stub_runtime_program().string()};
    quorix::testing::StubRuntimeFiles stub_{dir_.path()};
    std::vector<std::unique_ptr<quorix::testing::ScopedEnv>> stub_variables_;
    int echo_fd_ = -1;
    int errors_fd_ = -1;
};

}  // namespace quorix::desktop::testing
