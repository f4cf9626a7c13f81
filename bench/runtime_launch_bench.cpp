// How long a profile launch takes with the stub runtime: from the call to the returned launch (the opening
// stop finds nothing, the home is prepared, the stub starts, prints its ready line and answers the session
// check). Each launch is stopped before the next, outside the measured time. Prints every launch and the
// median of 20.
//
//   build/bin/runtime_launch_bench [launches]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "async_runtime/runtime.h"
#include "launch_timing.h"
#include "runtime/supervisor.h"

int main(int argc, char **argv) {
    using namespace quorix;
    const int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    std::string data_root = (std::filesystem::temp_directory_path() / "quorix-launch-bench-XXXXXX").string();
    if (::mkdtemp(data_root.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("XDG_DATA_HOME", data_root.c_str(), 1);
    ::setenv("QUORIX_QELM_RUNTIME", (std::filesystem::path(QUORIX_BIN_DIR) / "stub-qelm-runtime").c_str(), 1);

    profiles::DesktopProfile profile;
    profile.id = "bench:u1";
    profile.workspace_id = "ws-bench";
    profile.user_id = "u1";
    profile.role = "admin";
    profile.scopes = {"memory:read", "tasks:read"};
    profile.permission_keys = {"tool.shared.memory.view", "tool.shared.tasks.view"};
    profile.api_base = "https://api.example.test";

    runtime::RuntimeSupervisor supervisor;
    const int status = bench::time_launches(
        launches,
        [&] {
            runtime::ProfileLaunch request{profile, "qrx_bench_Token", {profile}, std::nullopt};
            return async::shared_runtime().block_on(supervisor.launch_quorix(std::move(request)));
        },
        [&] { return async::shared_runtime().block_on(supervisor.stop()); });
    std::filesystem::remove_all(data_root);
    return status;
}
