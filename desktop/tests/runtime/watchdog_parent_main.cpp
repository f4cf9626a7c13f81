// runtime-watchdog-parent: a desktop in miniature for the watchdog test. It starts the runtime named by
// QUORIX_QELM_RUNTIME through the supervisor (the stub's variables come from its own environment), prints
// "ready" once the start succeeded, and then waits until it is killed. On a failed start it prints the error
// and exits with status 1.
#include <unistd.h>

#include <cstdio>

#include "async_runtime/runtime.h"
#include "runtime/runtime_executable.h"
#include "runtime/supervisor.h"

int main() {
    using namespace quorix;
    auto port = runtime::available_loopback_port();
    if (!port) {
        std::printf("%s\n", port.error().c_str());
        return 1;
    }
    runtime::RuntimeSupervisor supervisor;
    runtime::RuntimeStart start;
    start.profile_name = "quorix-web";
    start.profile_id = "watched";
    start.port = *port;
    auto launch = async::shared_runtime().block_on(supervisor.spawn_runtime(std::move(start)));
    if (!launch) {
        std::printf("%s\n", launch.error().c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
