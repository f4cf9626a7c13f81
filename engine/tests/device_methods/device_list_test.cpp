// device.list as a client sees it, on the facility's audio server: a virtual microphone (the default
// source) and two outputs, "Meeting audio" being the default sink.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "pulse_test_support.h"

namespace {

using namespace veska::test;

const std::string kList = R"({"v":0,"id":"d","method":"device.list"})";
const std::string kHealth = R"({"v":0,"id":"h","method":"engine.health"})";

class DeviceList : public EngineTest {};

TEST_F(DeviceList, ListsMicrophonesAndOutputsWithTheirDefaults) {
    ASSERT_EQ(required_env("QUORIX_PULSE_MIC_NAME"), "Virtual microphone") << "runs under the pulse facility";
    start();
    // The monitors of the two sinks are not microphones; both sinks are outputs, in the server's order.
    EXPECT_EQ(ask(kList),
              R"({"v":0,"id":"d","ok":true,"result":{)"
              R"("mic":[{"id":"Virtual microphone","is_default":true,"name":"Virtual microphone"}],)"
              R"("permissions":{"mic":true,"screen":false,"screen_known":false},)"
              R"("system":[{"id":"Meeting audio","is_default":true,"name":"Meeting audio"},)"
              R"({"id":"Microphone input","is_default":false,"name":"Microphone input"}]}})");

    // A monitor made the default source is no microphone: nothing is marked, and the probe fails.
    std::string command = "pactl set-default-source " + required_env("QUORIX_PULSE_MEETING_SINK") + ".monitor";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ask(kList),
              R"({"v":0,"id":"d","ok":true,"result":{)"
              R"("mic":[{"id":"Virtual microphone","is_default":false,"name":"Virtual microphone"}],)"
              R"("permissions":{"mic":false,"screen":false,"screen_known":false},)"
              R"("system":[{"id":"Meeting audio","is_default":true,"name":"Meeting audio"},)"
              R"({"id":"Microphone input","is_default":false,"name":"Microphone input"}]}})");
    command = "pactl set-default-source " + required_env("QUORIX_PULSE_MIC_SOURCE");
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(DeviceList, WithoutAnAudioServerItAnswersDeviceUnavailableAndServesOn) {
    start({{"PULSE_SERVER", "unix:/nonexistent"}});

    std::string reply = ask(kList);
    const std::string prefix =
        R"({"v":0,"id":"d","ok":false,"error":{"code":"device_unavailable","message":"device enumeration failed: )";
    EXPECT_EQ(reply.rfind(prefix, 0), 0u) << reply;
    EXPECT_NE(reply.find("cannot connect to the audio server"), std::string::npos) << reply;

    EXPECT_EQ(ask(kHealth),
              R"({"v":0,"id":"h","ok":true,"result":{"active_recording":null,"disk_ok":true,"model_loaded":false,"uptime_s":0}})");
    EXPECT_EQ(end_normally(*engine), "");
}

}  // namespace
