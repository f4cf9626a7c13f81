// device.list as a client sees it, on the facility's audio server: a virtual microphone (the default
// source) and two outputs, "Meeting audio" being the default sink.
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using veska::test::ChildProcess;
using veska::test::SpawnOptions;
using quorix::testing::TempDir;

constexpr auto kLimit = 10s;
const std::string kList = R"({"v":0,"id":"d","method":"device.list"})";
const std::string kHealth = R"({"v":0,"id":"h","method":"engine.health"})";

std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

class DeviceList : public ::testing::Test {
protected:
    std::unique_ptr<ChildProcess> start(SpawnOptions options = {}) {
        options.args = {"--db", (dir / "veska.sqlite").string()};
        auto child = ChildProcess::spawn(options);
        EXPECT_TRUE(child) << child.error();
        if (!child) return nullptr;
        auto ready = (*child)->read_line(kLimit);
        EXPECT_TRUE(ready) << ready.error();
        return std::move(*child);
    }
    static std::string ask(ChildProcess &engine, const std::string &line) {
        if (!engine.send_line(line)) return "<cannot send>";
        auto reply = engine.read_line(kLimit);
        return reply ? *reply : "<" + reply.error() + ">";
    }

    TempDir dir;
};

TEST_F(DeviceList, ListsMicrophonesAndOutputsWithTheirDefaults) {
    ASSERT_EQ(env("QUORIX_PULSE_MIC_NAME"), "Virtual microphone") << "runs under the pulse facility";
    auto engine = start();
    ASSERT_TRUE(engine);
    // The monitors of the two sinks are not microphones; both sinks are outputs, in the server's order.
    EXPECT_EQ(ask(*engine, kList),
              R"({"v":0,"id":"d","ok":true,"result":{)"
              R"("mic":[{"id":"Virtual microphone","is_default":true,"name":"Virtual microphone"}],)"
              R"("permissions":{"mic":true,"screen":false,"screen_known":false},)"
              R"("system":[{"id":"Meeting audio","is_default":true,"name":"Meeting audio"},)"
              R"({"id":"Microphone input","is_default":false,"name":"Microphone input"}]}})");

    // A monitor made the default source is no microphone: nothing is marked, and the probe fails.
    std::string command = "pactl set-default-source " + env("QUORIX_PULSE_MEETING_SINK") + ".monitor";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ask(*engine, kList),
              R"({"v":0,"id":"d","ok":true,"result":{)"
              R"("mic":[{"id":"Virtual microphone","is_default":false,"name":"Virtual microphone"}],)"
              R"("permissions":{"mic":false,"screen":false,"screen_known":false},)"
              R"("system":[{"id":"Meeting audio","is_default":true,"name":"Meeting audio"},)"
              R"({"id":"Microphone input","is_default":false,"name":"Microphone input"}]}})");
    command = "pactl set-default-source " + env("QUORIX_PULSE_MIC_SOURCE");
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(DeviceList, WithoutAnAudioServerItAnswersDeviceUnavailableAndServesOn) {
    SpawnOptions options;
    options.env["PULSE_SERVER"] = "unix:/nonexistent";
    auto engine = start(options);
    ASSERT_TRUE(engine);

    std::string reply = ask(*engine, kList);
    const std::string prefix =
        R"({"v":0,"id":"d","ok":false,"error":{"code":"device_unavailable","message":"device enumeration failed: )";
    EXPECT_EQ(reply.rfind(prefix, 0), 0u) << reply;
    EXPECT_NE(reply.find("cannot connect to the audio server"), std::string::npos) << reply;

    EXPECT_EQ(ask(*engine, kHealth),
              R"({"v":0,"id":"h","ok":true,"result":{"active_recording":null,"disk_ok":true,"model_loaded":false,"uptime_s":0}})");
    engine->close_stdin();
    auto status = engine->wait(kLimit);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(engine->stderr_text(), "");
}

}  // namespace
