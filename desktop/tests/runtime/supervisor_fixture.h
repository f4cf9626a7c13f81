// A supervisor test's surroundings: the stub runtime named by QUORIX_QELM_RUNTIME, a private folder for its
// report and event log, and a file that receives the echoed runtime output instead of standard error.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "async_runtime/runtime.h"
#include "processes.h"
#include "runtime/runtime_executable.h"
#include "runtime/supervisor.h"
#include "stub_runtime.h"
#include "temp_dir.h"

extern char **environ;

namespace quorix::runtime {

class SupervisorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv(kRuntimeOverrideVariable, testing::stub_runtime_program().c_str(), 1);
        echo_fd_ = ::open(dir_.file("echo").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(echo_fd_, 0);
    }
    void TearDown() override {
        ::close(echo_fd_);
        ::unsetenv(kRuntimeOverrideVariable);
    }

    SupervisorOptions options() const {
        SupervisorOptions o;
        o.echo_fd = echo_fd_;
        return o;
    }

    // A start of the stub on a fresh port, in the test's folder, with the stub's variables and `modes`.
    RuntimeStart stub_start(const std::string &modes = "", const EnvironmentMap &extra = {}) {
        auto port = available_loopback_port();
        EXPECT_TRUE(port) << port.error();
        RuntimeStart start;
        start.profile_name = "quorix-web";
        start.profile_id = "p1";
        start.port = port ? *port : 0;
        start.working_dir = dir_.path();
        start.environment = stub_.environment(modes);
        for (const auto &[name, value] : extra) start.environment[name] = value;
        start.secrets = {"workspace-secret-1234"};
        return start;
    }

    static Result<RuntimeLaunch> start(RuntimeSupervisor &supervisor, RuntimeStart start) {
        return async::shared_runtime().block_on(supervisor.spawn_runtime(std::move(start)));
    }
    static Status stop(RuntimeSupervisor &supervisor) { return async::shared_runtime().block_on(supervisor.stop()); }

    // A second stub, started directly, that plays the developer browser; its files in `files`.
    static process::Child spawn_browser_stand_in(const testing::StubRuntimeFiles &files) {
        auto port = available_loopback_port();
        EXPECT_TRUE(port);
        process::SpawnOptions spawn;
        spawn.program = testing::stub_runtime_program();
        spawn.args = {"--profile", "browser", "--host", "127.0.0.1", "--port", std::to_string(port ? *port : 0), "--no-open"};
        spawn.environment = std::vector<std::string>{"QUORIX_STUB_EVENTS=" + files.events_path().string(),
                                                     "QUORIX_STUB_REPORT=" + files.report_path().string()};
        spawn.stdout_mode = spawn.stderr_mode = spawn.stdin_mode = process::Stdio::null;
        auto browser = process::Child::spawn(async::shared_runtime().executor(), spawn);
        if (!browser) ADD_FAILURE() << browser.error();
        // Until it has installed its TERM handler, a TERM would end it without a trace in its events.
        EXPECT_TRUE(testing::eventually([&] { return files.report().has_value(); }, std::chrono::seconds(30)));
        return std::move(browser.value());
    }

    // The variables the stub runtime got beyond what it inherited from us unchanged.
    std::map<std::string, std::string> added_environment() const {
        std::map<std::string, std::string> ours;
        for (char **entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            const auto equals = text.find('=');
            ours.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
        std::map<std::string, std::string> added;
        const auto report = stub_.report();
        EXPECT_TRUE(report);
        if (!report) return added;
        for (const auto &[name, value] : report->at("env").items()) {
            auto it = ours.find(name);
            if (it == ours.end() || it->second != value.get<std::string>()) added[name] = value.get<std::string>();
        }
        return added;
    }

    std::string echoed() const { return testing::read_bytes(dir_ / "echo"); }
    bool echo_contains(const std::string &text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        return testing::eventually([&] { return echoed().find(text) != std::string::npos; }, limit);
    }
    bool stub_saw(const std::string &event) const {
        for (const auto &line : stub_.events())
            if (line == event) return true;
        return false;
    }

    testing::TempDir dir_;
    testing::StubRuntimeFiles stub_{dir_.path()};
    int echo_fd_ = -1;
};

}  // namespace quorix::runtime
