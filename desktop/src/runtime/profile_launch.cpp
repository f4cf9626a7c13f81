// The profile launch of the runtime supervisor and the two operations the credential renewal uses.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "json/writer.h"
#include "runtime/companion_handoff.h"
#include "runtime/credentials_file.h"
#include "runtime/launch_environment.h"
#include "runtime/messages.h"
#include "runtime/packs.h"
#include "runtime/permission_patch.h"
#include "runtime/profile_directory.h"
#include "runtime/runtime_executable.h"
#include "runtime/session_workspace.h"
#include "runtime/supervisor.h"

namespace quorix::runtime {

namespace {

namespace fs = std::filesystem;

// The profile id becomes one folder under "profiles": an id that is empty, a dot entry, or that holds a
// separator or NUL would name no folder there or one outside it. Ids the profile store makes always pass;
// only a hand-edited or very old store can hold another.
bool names_one_folder(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

}  // namespace

async::Task<Result<RuntimeLaunch>> RuntimeSupervisor::launch_quorix(ProfileLaunch request) {
    // Held from the opening stop to the end of the start, so that two launches never interleave (the second
    // record would end the first runtime, and a failing start's stop the other launch's). Stops and the
    // renewal's operations never take it.
    auto launching = co_await launch_mutex_.lock();
    const profiles::DesktopProfile &profile = request.profile;

    auto stopped = co_await stop();
    if (!stopped) co_return fail(stopped.error());

    auto port = available_loopback_port();
    if (!port) co_return fail(port.error());

    auto data_dir = options_.application_data_directory();
    if (!data_dir) co_return fail(messages::could_not_resolve_data_storage(data_dir.error()));

    if (!names_one_folder(profile.id)) co_return fail(messages::could_not_create_profile_home(messages::kProfileIdNotAFolder));
    const fs::path home = *data_dir / "profiles" / profile.id / "qelm";
    std::error_code error;
    fs::create_directories(home, error);
    if (error) co_return fail(messages::could_not_create_profile_home(error.message()));

    auto upgraded = upgrade_quorix_permission_patch(home);
    if (!upgraded) co_return fail(upgraded.error());

    auto session = ensure_session_workspace(home, profile);
    if (!session) co_return fail(session.error());

    const std::string web_url = "http://127.0.0.1:" + std::to_string(*port) + "/";
    const auto directory = workspace_profile_directory(request.profiles, ActiveRuntime{profile.id, web_url});
    const bool memory = include_memory_token(profile);

    const fs::path credentials = home / kCredentialsFileName;
    auto written = update_quorix_credentials(credentials, request.token, memory);
    if (!written) co_return fail(written.error());

    EnvironmentMap environment = profile_launch_environment(profile, home, web_url, json::dump(directory));
    auto handoff = configure_personal_companion(*data_dir, environment, request.companion);
    if (!handoff) co_return fail(handoff.error());

    RuntimeStart start;
    start.profile_name = std::string(kWorkspaceRuntimeProfile);
    start.profile_id = profile.id;
    start.port = *port;
    start.working_dir = std::move(*session);
    start.environment = std::move(environment);
    start.secrets.push_back(request.token);
    if (request.companion) start.secrets.push_back(request.companion->token);
    start.credentials_path = credentials;
    start.include_memory_token = memory;
    auto launch = co_await spawn_runtime(std::move(start));

    remove_consumed_personal_companion_file(*handoff);
    co_return launch;
}

async::Task<std::optional<std::string>> RuntimeSupervisor::active_profile_id() {
    auto guard = co_await slot_mutex_.lock();
    if (!slot_ || !slot_->credentials_path) co_return std::nullopt;
    co_return slot_->profile_id;
}

async::Task<Status> RuntimeSupervisor::update_quorix_credential(std::string profile_id, std::string token) {
    // The lock covers the rewrite, so a renewal never writes the file of a runtime that is being replaced.
    auto guard = co_await slot_mutex_.lock();
    if (!slot_ || slot_->profile_id != profile_id || !slot_->credentials_path) co_return Status{};
    co_return update_quorix_credentials(*slot_->credentials_path, token, slot_->include_memory_token);
}

}  // namespace quorix::runtime
