#include "runtime/companion_handoff.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

#include <unistd.h>

#include "atomic_file/atomic_file.h"
#include "runtime/messages.h"
#include "text/utf8.h"

namespace quorix::runtime {

namespace fs = std::filesystem;

Result<std::optional<fs::path>> configure_personal_companion(const fs::path &app_data_dir, EnvironmentMap &environment,
                                                             const std::optional<PersonalCompanion> &companion,
                                                             std::chrono::system_clock::time_point now) {
    if (!companion) return std::optional<fs::path>();
    if (text::trim_whitespace(companion->token).empty())
        return fail(std::string(messages::kEmptyCompanionCredential));

    const fs::path folder = app_data_dir / "runtime-secrets";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(messages::could_not_prepare_handoff(error.message()));
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) return fail(messages::could_not_secure_handoff(error.message()));

    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
    if (since_epoch.count() < 0) return fail(std::string(messages::kCouldNotTimestampHandoff));
    const fs::path file =
        folder / ("zup-" + std::to_string(::getpid()) + "-" + std::to_string(since_epoch.count()) + ".token");

    if (auto created = atomic_file::create_private(file, companion->token); !created) {
        const auto &failure = created.error();
        return fail(failure.step == atomic_file::Step::stage ? messages::could_not_create_handoff(failure.error)
                                                             : messages::could_not_write_handoff(failure.error));
    }

    environment["QUORIX_ZUP_API_BASE"] = companion->identity.api_base;
    environment["QUORIX_ZUP_CONTEXT_MODE"] = "personal-account";
    environment["QUORIX_ZUP_CREDENTIAL_FILE"] = text::lossy_utf8(file.string());
    return std::optional<fs::path>(file);
}

void remove_consumed_personal_companion_file(const std::optional<fs::path> &path) {
    if (!path) return;
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
        std::cerr << messages::could_not_remove_handoff_line(std::strerror(errno)) << std::flush;
}

}  // namespace quorix::runtime
