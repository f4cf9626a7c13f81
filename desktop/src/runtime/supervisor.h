// The runtime supervisor: the one holder of the running workspace runtime.
//
// It keeps at most one `RuntimeProcess` in a slot behind an asynchronous lock. The lock is held only for
// short sections (a start stores its record, a stop moves the record out), never while waiting for a
// process, so a long shutdown never delays whoever only wants to look at the slot. Storing a record replaces
// any record still there; destroying a record kills its runtime at once, so no path leaves a runtime running
// unowned.
//
// A profile launch (`launch_quorix`) stops whatever runs, prepares the profile's runtime home and starts the
// runtime for it. Launches are serialised by a lock of their own, held from the opening stop to the end of
// the start, so two launches never end each other's runtime; `stop`, `active_profile_id` and
// `update_quorix_credential` never take it, so a shutdown still stops a launch in progress at once.
//
// A developer launch (`launch_developer`) takes the same launch lock. It starts the developer browser service
// and the computer-use service before the runtime and hands both to the runtime's record, which owns them from
// the runtime's start on: a failed start and every later stop end them after the runtime.
//
// A start stores its record before it waits for readiness, so a stop issued meanwhile (the application
// quitting) finds and ends the starting runtime; the start then reports that the runtime stopped. After
// readiness nothing watches the runtime: one that ends by itself leaves its record in the slot until the
// next stop.
//
// `stop` is virtual so that tests of the shell can put a supervisor whose stop fails in its place. Every
// duration is an option, so tests can shorten them.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "async_runtime/async_mutex.h"
#include "async_runtime/runtime.h"
#include "base/result.h"
#include "computer_service/computer_server.h"
#include "process/child.h"
#include "profiles/profiles.h"
#include "runtime/app_directories.h"
#include "runtime/child_shutdown.h"
#include "runtime/companion_handoff.h"
#include "runtime/environment.h"
#include "runtime/session_check.h"
#include "storage/storage.h"

namespace quorix::runtime {

// The record of the running runtime.
struct RuntimeProcess {
    process::Child child;                                    // kills the runtime when destroyed
    std::optional<process::Child> watchdog;                  // taken out when the runtime is stopped
    std::string profile_id;                                  // names the runtime in stop messages
    std::optional<std::filesystem::path> credentials_path;   // profile launches only
    bool include_memory_token = false;                       // how renewals rewrite the credentials file
    std::optional<BrowserProcess> browser;                   // developer launch
    std::optional<computer::ComputerServer> computer;        // developer launch
};

// What a launch asks `spawn_runtime` to start.
struct RuntimeStart {
    std::string profile_name;                               // "--profile"
    std::string profile_id;                                 // kept in the record
    std::uint16_t port = 0;                                 // "--port"
    std::filesystem::path working_dir;                      // the runtime's current directory
    EnvironmentMap environment;                             // added to (or replacing) the desktop's own
    std::vector<std::string> secrets;                       // removed from every echoed output line
    std::optional<std::filesystem::path> credentials_path;  // the rest is kept in the record as given
    bool include_memory_token = false;
    std::optional<BrowserProcess> browser;
    std::optional<computer::ComputerServer> computer;
};

// What `launch_quorix` launches.
struct ProfileLaunch {
    profiles::DesktopProfile profile;
    std::string token;                              // its workspace access token (credentials file only)
    std::vector<profiles::DesktopProfile> profiles; // every saved profile, in store order
    std::optional<PersonalCompanion> companion;     // handed over through a private file
};

// What `launch_developer` launches.
struct DeveloperLaunch {
    computer::ComputerHost computer;                 // the application's side of the computer-use service
    std::vector<profiles::DesktopProfile> profiles;  // every saved profile, in store order
    std::optional<PersonalCompanion> companion;      // handed over through a private file
};

struct SupervisorOptions {
    std::chrono::milliseconds ready_timeout{std::chrono::seconds(45)};
    std::chrono::milliseconds session_check_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds stop_grace{std::chrono::seconds(8)};           // runtime and browser, at a stop
    std::chrono::milliseconds start_cleanup_grace{std::chrono::seconds(3)};  // browser, when a start fails early
    std::chrono::milliseconds watchdog_wait{std::chrono::seconds(2)};
    int echo_fd = STDERR_FILENO;  // where the runtime's output lines are echoed
    // Where the profile homes live ("profiles/{id}/qelm" inside it).
    std::function<Result<std::filesystem::path>()> application_data_directory = storage::application_data_directory;
    // The developer runtime's working directory.
    std::function<Result<std::filesystem::path>()> home_directory = user_home_directory;
    // Where the bundled developer browser service is looked for.
    std::function<Result<std::filesystem::path>()> resource_directory = application_resource_directory;
    // The developer browser service's readiness: polls, the pause after each, the time limit of each.
    int browser_ready_attempts = 300;
    std::chrono::milliseconds browser_ready_interval{100};
    std::chrono::milliseconds browser_health_timeout{std::chrono::seconds(1)};
    computer::ComputerServerOptions computer;  // the computer-use service of a developer launch
};

class RuntimeSupervisor {
public:
    explicit RuntimeSupervisor(SupervisorOptions options = {}) : options_(options) {}
    virtual ~RuntimeSupervisor() = default;
    RuntimeSupervisor(const RuntimeSupervisor &) = delete;
    RuntimeSupervisor &operator=(const RuntimeSupervisor &) = delete;

    // Starts the runtime, stores its record, waits for its ready line and checks its session. On a failure
    // after the record was stored, the runtime is stopped through `stop`.
    async::Task<Result<RuntimeLaunch>> spawn_runtime(RuntimeStart start);

    // Stops whatever runs, prepares the profile's runtime home (permission patch, session workspace,
    // credentials file), hands the companion over, and starts the runtime for the profile. The hand-off file
    // is removed once the start returned, whatever it returned.
    async::Task<Result<RuntimeLaunch>> launch_quorix(ProfileLaunch request);

    // Developer mode: stops whatever runs, prepares the Developer context home, starts the developer browser
    // service and the computer-use service, hands the companion over and starts the runtime in the user's
    // home with both services' addresses and tokens. A failure stops what the launch had started.
    async::Task<Result<RuntimeLaunch>> launch_developer(DeveloperLaunch request);

    // The profile whose runtime is stored, when a profile launch started it.
    async::Task<std::optional<std::string>> active_profile_id();

    // Rewrites the credentials file of the stored runtime with `token` when that runtime is the profile
    // launch of `profile_id`; succeeds doing nothing otherwise. The slot's lock covers the rewrite.
    async::Task<Status> update_quorix_credential(std::string profile_id, std::string token);

    // Moves the record out and shuts it down: the runtime (TERM, `stop_grace`, KILL), then the developer
    // browser, then the computer-use service. Reports the runtime's error, else the browser's; the slot is
    // empty afterwards whatever happened. With nothing stored it succeeds at once.
    virtual async::Task<Status> stop();

    const SupervisorOptions &options() const { return options_; }

private:
    async::Task<void> release_services(std::optional<BrowserProcess> browser,
                                       std::optional<computer::ComputerServer> computer);
    async::Task<void> kill_and_release(process::Child child, std::optional<BrowserProcess> browser,
                                       std::optional<computer::ComputerServer> computer);
    async::Task<Status> shutdown_process(RuntimeProcess record);

    // Puts `record` in the slot (or empties it) and returns what was there, holding the lock only for that.
    async::Task<std::optional<RuntimeProcess>> exchange_record(std::optional<RuntimeProcess> record);

    SupervisorOptions options_;
    async::AsyncMutex launch_mutex_;  // one launch at a time; never taken by stop
    async::AsyncMutex slot_mutex_;
    std::optional<RuntimeProcess> slot_;  // only touched with slot_mutex_ held
};

}  // namespace quorix::runtime
