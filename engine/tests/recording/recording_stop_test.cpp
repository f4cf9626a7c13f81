// A Recording on the private audio server, stopped when its meeting row cannot be completed: the capture ends
// once, and what it recorded is what the next stop completes the row with.
#include <filesystem>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "capture/wav.h"
#include "recording/recording.h"
#include "store/store.h"
#include "temp_dir.h"

namespace veska::recording {
namespace {

TEST(Recording, AStopThatCannotCompleteTheRowKeepsTheRecordedAudioForTheNext) {
    quorix::testing::TempDir dir;
    auto opened = store::open(":memory:");
    ASSERT_TRUE(opened);
    store::Store &store = opened.value();

    RecordingRequest request;
    request.id = "rec_1_0001";
    request.meeting_name = "m";
    request.workspace_id = "w";
    request.started_at_utc_ms = 1'000;
    RecordingContext context;
    context.recordings_dir = dir.path();
    context.publish = [](std::string, nlohmann::json) {};
    auto started = Recording::start(request, store, context);
    ASSERT_TRUE(started) << started.error().message;
    Recording &recording = *started.value();

    // The row goes away under the recording: the first stop ends the capture but cannot complete it.
    const auto row = store.get_row(request.id);
    ASSERT_TRUE(row);
    ASSERT_TRUE(store.delete_meeting(request.id));
    StopOutcome first = recording.stop(store, 60'000);
    ASSERT_TRUE(std::holds_alternative<NotCompleted>(first));
    EXPECT_EQ(std::get<NotCompleted>(first).error, "meeting rec_1_0001 not found");

    // Once the row is back, the next stop completes it with the file and length of what was recorded, not
    // with the wall-clock time since the start.
    ASSERT_TRUE(store.create_meeting(*row));
    StopOutcome second = recording.stop(store, 90'000);
    ASSERT_TRUE(std::holds_alternative<Completed>(second));
    const protocol::MeetingCompletedPayload &meeting = std::get<Completed>(second).meeting;
    const std::filesystem::path wav = dir.path() / "rec_1_0001.wav";
    EXPECT_EQ(meeting.audio_path, wav.string());
    auto audio = capture::read_wav(wav);
    ASSERT_TRUE(audio) << audio.error();
    EXPECT_DOUBLE_EQ(meeting.duration_s, static_cast<double>(audio->samples.size()) / 16000.0);
    EXPECT_LT(meeting.duration_s, 89.0);
}

}  // namespace
}  // namespace veska::recording
