// The recorder commands against the real veska-engine on a private PulseAudio server (with-pulse: "Virtual
// microphone" is the default source, "Meeting audio" the default sink), with the browser link wired and an
// extension paired: the snapshot the page gets from a real engine, the engine's own refusal of a model
// file that is not a model, and a whole recording with a caption turn fed into it.
#include "linked_recorder.h"

#include "json/writer.h"

#include "../recorder_service/model_harness.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace std::chrono_literals;
using namespace quorix;
using quorix::testing::LinkedRecorder;
using LinkStatus = quorix::browser_link::BrowserLinkStatus;

namespace {

// A model URL that finds no server.
constexpr const char *kNowhere = "https://127.0.0.1:1/ggml-small.bin";

class RealEngine : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QUORIX_VESKA_ENGINE", (std::filesystem::path(QUORIX_BIN_DIR) / "veska-engine").c_str(), 1); }
    void TearDown() override { ::unsetenv("QUORIX_VESKA_ENGINE"); }

    static recorder::RecorderOptions options_for(recorder::ModelSpec wanted) {
        recorder::RecorderOptions options;
        options.ready_timeout = std::chrono::seconds(30);  // a loaded machine
        options.model_spec = std::move(wanted);
        return options;
    }

    static nlohmann::json state(LinkedRecorder &recorder) {
        auto snapshot = recorder.runtime().block_on(recorder.service().state(recorder.events(), recorder.link()));
        EXPECT_TRUE(snapshot.ok()) << snapshot.error();
        return snapshot.ok() ? nlohmann::json::parse(json::dump(recorder::to_json(*snapshot))) : nlohmann::json();
    }
};

TEST_F(RealEngine, ReportsItsDevicesAndAModelThatCouldNotBeDownloaded) {
    LinkedRecorder recorder(options_for(quorix::testing::spec_for("not reachable", kNowhere)));
    auto snapshot = state(recorder);
    EXPECT_EQ(snapshot["engineReady"], true);
    EXPECT_EQ(snapshot["engineVersion"], "0.1.0");
    EXPECT_EQ(snapshot["modelReady"], false);
    const std::string error = snapshot["modelError"].is_string() ? snapshot["modelError"].get<std::string>() : "";
    EXPECT_EQ(error.rfind("Could not download the transcription model: ", 0), 0u) << error;
    EXPECT_EQ(snapshot["microphones"], nlohmann::json::parse(
                                           R"([{"id":"Virtual microphone","isDefault":true,"name":"Virtual microphone"}])"));
    EXPECT_EQ(snapshot["speakers"],
              nlohmann::json::parse(R"([{"id":"Meeting audio","isDefault":true,"name":"Meeting audio"},)"
                                    R"({"id":"Microphone input","isDefault":false,"name":"Microphone input"}])"));
    EXPECT_EQ(snapshot["selectedMicrophoneId"], "Virtual microphone");
    EXPECT_EQ(snapshot["selectedSpeakerId"], "Meeting audio");
    EXPECT_EQ(snapshot["microphonePermission"], true);
    EXPECT_EQ(snapshot["systemCaptureSupported"], true);
    EXPECT_EQ(snapshot["recordingId"], nullptr);
}

TEST_F(RealEngine, RefusesToLoadAVerifiedFileThatIsNoModel) {
    const std::string bytes = quorix::testing::random_bytes(3 * 1024 * 1024);
    LinkedRecorder recorder(options_for(quorix::testing::spec_for(bytes, kNowhere)));
    std::filesystem::create_directories(recorder.model_file().parent_path());
    std::ofstream(recorder.model_file(), std::ios::binary) << bytes;
    auto snapshot = state(recorder);
    EXPECT_EQ(snapshot["modelReady"], false);
    EXPECT_EQ(snapshot["modelError"], "model load failed: Model small is corrupted and cannot be loaded");
}

TEST_F(RealEngine, RecordsAMeetingWithACaptionTurnFedIntoIt) {
    // The random-weight small model of the test fixture, described by a model description of its own.
    const auto fixture = std::filesystem::path(QUORIX_TEST_MODELS_DIR) / "ggml-small.bin";
    auto digest = recorder::file_sha256(fixture);
    ASSERT_TRUE(digest.ok()) << digest.error();
    auto wanted = recorder::builtin_model_spec();
    wanted.size = std::filesystem::file_size(fixture);
    wanted.sha256 = *digest;
    wanted.url = kNowhere;
    LinkedRecorder recorder(options_for(wanted));
    std::filesystem::create_directories(recorder.model_file().parent_path());
    std::filesystem::create_symlink(fixture, recorder.model_file());

    EXPECT_EQ(state(recorder)["modelReady"], true);
    auto client = recorder.pair();

    auto started = recorder.runtime().block_on(
        recorder.service().start(recorder.events(), recorder.link(), "Standup", std::nullopt, std::nullopt));
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE((*started)["recording_id"].is_string()) << started->dump();
    const std::string id = (*started)["recording_id"];
    const auto at = (*started)["started_at_utc_ms"].get<std::int64_t>();
    EXPECT_EQ(client->next_text(), R"({"type":"recording_state","state":"started","recording_id":")" + id +
                                       R"(","started_at_utc_ms":)" + std::to_string(at) + "}");

    // Two seconds of (silent) audio: the engine reports the levels ten times a second.
    auto levels = [&] {
        std::size_t count = 0;
        for (const auto &event : recorder.events()->events()) {
            if (event.payload.is_object() && event.payload.value("event", "") == "audio.level") ++count;
        }
        return count;
    };
    EXPECT_TRUE(quorix::testing::wait_until([&] { return levels() >= 20; }, 60s));


    // A turn of the detected meeting, shown 1.5 s after the recording's start (captions trail the words by
    // that much) and lasting half a second: within the recording now that it has passed it.
    client->send_text(R"({"type":"meeting_detected","schema_version":1,"meeting_code":"abc-defg-hij"})");
    client->send_text(R"({"type":"caption_turn","schema_version":1,"meeting_code":"abc-defg-hij","turn_id":"t1",)"
                      R"("speaker_name":"Ada","start_utc_ms":)" + std::to_string(at + 1500) + R"(,"end_utc_ms":)" +
                      std::to_string(at + 2000) + "}");
    EXPECT_TRUE(recorder.wait_status([](const LinkStatus &s) { return s.turns_ingested == 1 || s.last_error; }));
    EXPECT_EQ(recorder.link()->status().turns_ingested, 1u) << recorder.link()->status().last_error.value_or("");

    auto stopped = recorder.runtime().block_on(recorder.service().stop(recorder.events(), recorder.link()));
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ((*stopped)["meeting_id"], id) << stopped->dump();  // the recording is the meeting
    EXPECT_TRUE((*stopped)["duration_s"].is_number());
    const std::filesystem::path audio = (*stopped)["audio_path"].get<std::string>();
    EXPECT_EQ(audio.parent_path(), recorder.data_dir() / "recorder" / "recordings");
    EXPECT_TRUE(std::filesystem::is_regular_file(audio)) << audio;
    EXPECT_EQ(client->next_text(), R"({"type":"recording_state","state":"stopped","recording_id":")" + id +
                                       R"(","started_at_utc_ms":)" + std::to_string(at) + "}");
    EXPECT_EQ(state(recorder)["recordingId"], nullptr);
}

}  // namespace
