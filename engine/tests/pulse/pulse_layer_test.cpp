// The PulseAudio layer against a private server (with-pulse): device queries, record streams on a
// microphone and on a sink's monitor, teardown, device loss, and servers that are absent or hung.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pulse/pulse.h"
#include "pulse_test_support.h"

namespace {

using namespace std::chrono_literals;
using veska::pulse::Connection;
using veska::pulse::RecordOptions;
using veska::pulse::RecordStream;
using veska::test::play;
using veska::test::required_env;
using veska::test::run;

// Collects what a record stream delivers: the level of each fragment, the format it came in, and errors.
class Recorder {
public:
    // The callback keeps a pointer to this Recorder, so the Recorder must outlive the stream. The
    // tests declare it before the stream, which destroys the stream first. The level is worked out
    // before the lock is taken, so waiting threads are held up only for the bookkeeping.
    veska::pulse::DataCallback on_data() {
        return [this](std::span<const float> samples, std::uint32_t rate, std::uint16_t channels) {
            double sum = 0;
            for (float s : samples) sum += static_cast<double>(s) * s;
            const double rms = samples.empty() ? 0 : std::sqrt(sum / samples.size());
            std::lock_guard lock(mutex_);
            ++fragments_;
            rate_ = rate;
            channels_ = channels;
            // Keeps silence before and after the tone out of the level figures. The threshold lies
            // well below the tone's RMS of about 0.354, so the tone itself passes.
            if (rms > 0.2) {
                loud_rms_.push_back(rms);
                // The span counts samples over all channels, so 960 samples in stereo are 480
                // frames. The lower bound of 1 avoids a division by zero if a callback ever
                // reports no channels.
                loud_frames_ += samples.size() / std::max<std::uint16_t>(channels, 1);
            }
            changed_.notify_all();
        };
    }
    veska::pulse::ErrorCallback on_error() {
        return [this](const std::string &message) {
            std::lock_guard lock(mutex_);
            errors_.push_back(message);
            changed_.notify_all();
        };
    }

    // The condition is tested before sleeping and after each wake-up, so fragments that arrived
    // before the call count as well. It returns false if the total is not reached in 15 seconds.
    bool wait_for_loud_frames(std::size_t frames) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 15s, [&] { return loud_frames_ >= frames; });
    }
    bool wait_for_fragments(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 15s, [&] { return fragments_ >= count; });
    }
    bool wait_for_error() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 15s, [&] { return !errors_.empty(); });
    }

    // The median is used because fragments at the edges of the tone are partly silent and would
    // pull a mean down. Works on a copy, so loud_rms_ keeps its arrival order. With an even count
    // it takes the upper middle value, such as the third of four.
    double median_loud_rms() {
        std::lock_guard lock(mutex_);
        std::vector<double> sorted = loud_rms_;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    // These getters return copies made under the lock, so the results stay valid while callbacks
    // go on adding data.
    std::size_t fragments() { std::lock_guard lock(mutex_); return fragments_; }
    std::uint32_t rate() { std::lock_guard lock(mutex_); return rate_; }
    std::uint16_t channels() { std::lock_guard lock(mutex_); return channels_; }
    std::vector<std::string> errors() { std::lock_guard lock(mutex_); return errors_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t fragments_ = 0;
    std::size_t loud_frames_ = 0;
    std::vector<double> loud_rms_;
    std::uint32_t rate_ = 0;
    std::uint16_t channels_ = 0;
    std::vector<std::string> errors_;
};

// The RMS of a sine of this amplitude.
constexpr double kToneAmplitude = 0.5;
// 0.5 / 1.414 is about 0.354. The tests allow 10 percent either way, roughly 0.318 to 0.389.
const double kToneRms = kToneAmplitude / std::numbers::sqrt2;

// Record streams of clients; modules (the virtual microphone's remapping) have record streams of their own.
std::string source_outputs() { return run("pactl list short source-outputs | grep protocol-native || true"); }

// The expected names come from the environment, while descriptions, rates and channel counts are
// literals, so both must agree with how the private server is set up.
TEST(PulseConnection, ReportsDefaultsSourcesAndSinks) {
    auto connection = Connection::open();
    ASSERT_TRUE(connection) << connection.error();

    auto server = (*connection)->server_info();
    ASSERT_TRUE(server) << server.error();
    EXPECT_EQ(server->default_sink_name, required_env("QUORIX_PULSE_MEETING_SINK"));
    EXPECT_EQ(server->default_source_name, required_env("QUORIX_PULSE_MIC_SOURCE"));

    auto sinks = (*connection)->sinks();
    ASSERT_TRUE(sinks) << sinks.error();
    auto meeting = std::find_if(sinks->begin(), sinks->end(),
                                [&](auto &sink) { return sink.name == server->default_sink_name; });
    // Stops before the iterator is dereferenced when no sink matched.
    ASSERT_NE(meeting, sinks->end());
    EXPECT_EQ(meeting->description, "Meeting audio");
    EXPECT_EQ(meeting->monitor_source_name, meeting->name + ".monitor");
    EXPECT_EQ(meeting->sample_spec.rate, 48000u);
    EXPECT_EQ(meeting->sample_spec.channels, 2);

    auto sources = (*connection)->sources();
    ASSERT_TRUE(sources) << sources.error();
    auto find_source = [&](const std::string &name) {
        return std::find_if(sources->begin(), sources->end(), [&](auto &source) { return source.name == name; });
    };
    auto mic = find_source(server->default_source_name);
    ASSERT_NE(mic, sources->end());
    EXPECT_EQ(mic->description, "Virtual microphone");
    EXPECT_FALSE(mic->is_monitor());
    EXPECT_EQ(mic->sample_spec.rate, 44100u);
    EXPECT_EQ(mic->sample_spec.channels, 1);
    EXPECT_EQ(mic->sample_spec.format, "s16le");
    auto monitor = find_source(meeting->monitor_source_name);
    ASSERT_NE(monitor, sources->end());
    EXPECT_TRUE(monitor->is_monitor());
    // Ties the two lists together: the source refers to its sink by index, while the sink refers
    // to the source by name.
    EXPECT_EQ(monitor->monitor_of_sink, meeting->index);
    EXPECT_TRUE(std::is_sorted(sources->begin(), sources->end(),
                               [](auto &a, auto &b) { return a.index < b.index; }));
}

// One address has nobody listening and fails at once, the other accepts a client but stays silent
// and must hit the 200 ms limit. Connection::open and RecordStream::open get the same options and
// have to report the same text.
TEST(PulseConnection, FailsWithinTheTimeLimitWithoutAWorkingServer) {
    quorix::testing::TempDir dir;
    // Lives inside the temporary directory, so it is declared after it and destroyed before it.
    veska::test::SilentServer hung(dir.path() / "hung");
    struct Case {
        const char *name;
        std::string server;
        std::string error;
    };
    const Case cases[] = {
        {"no server at the address", "unix:" + (dir.path() / "absent").string(),
         "cannot connect to the audio server: Connection refused"},
        {"a server that never answers", hung.address(),
         "cannot connect to the audio server: no answer within 200 ms"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const veska::pulse::ConnectOptions options{c.server, 200ms};
        auto connection = Connection::open(options);
        ASSERT_FALSE(connection);
        EXPECT_EQ(connection.error(), c.error);

        RecordOptions record;
        record.rate = 16000;
        record.channels = 1;
        record.connect = options;
        auto stream = RecordStream::open(record, [](auto, auto, auto) {}, [](auto &) {});
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error(), c.error);
    }
}

// Sound played into the microphone's sink comes out at its source, so the test can compare the
// recorded level with the level of the file it wrote.
TEST(PulseRecordStream, HearsAToneOnTheVirtualMicrophone) {
    quorix::testing::TempDir dir;
    const auto tone = dir.path() / "tone.wav";
    veska::test::write_tone(tone, 44100, 1, 440, kToneAmplitude, 1.5);

    Recorder recorder;
    RecordOptions options;
    options.source_name = required_env("QUORIX_PULSE_MIC_SOURCE");
    options.rate = 44100;
    options.channels = 1;
    auto stream = RecordStream::open(options, recorder.on_data(), recorder.on_error());
    ASSERT_TRUE(stream) << stream.error();
    EXPECT_EQ((*stream)->source_name(), options.source_name);
    // Recording starts before playback so that the beginning of the tone is not missed.
    ASSERT_TRUE((*stream)->start());

    auto player = play(required_env("QUORIX_PULSE_MIC_SINK"), tone);
    // Asks for half a second, 22050 of the 66150 frames in the tone, which leaves room for
    // fragments at the edges that are too quiet to count.
    EXPECT_TRUE(recorder.wait_for_loud_frames(44100 / 2));
    EXPECT_EQ(player.get(), 0);
    EXPECT_NEAR(recorder.median_loud_rms(), kToneRms, 0.1 * kToneRms);
    EXPECT_EQ(recorder.rate(), 44100u);
    EXPECT_EQ(recorder.channels(), 1);

    (*stream)->close();
    // Once close has returned, the server must no longer list a client record stream.
    EXPECT_EQ(source_outputs(), "");
    EXPECT_TRUE(recorder.errors().empty());
    (*stream)->close();  // a second close is harmless
    // Closing is final: the same stream object cannot be started again.
    EXPECT_FALSE((*stream)->start());
}

// The sink plays two channels and the stream asks for one. The expected level is still that of a
// single channel, so the mono mix must not add the two up.
TEST(PulseRecordStream, HearsTheDefaultSinkThroughItsMonitorInMono) {
    quorix::testing::TempDir dir;
    const auto tone = dir.path() / "tone.wav";
    veska::test::write_tone(tone, 48000, 2, 1000, kToneAmplitude, 1.5);

    auto connection = Connection::open();
    ASSERT_TRUE(connection) << connection.error();
    auto sinks = (*connection)->sinks();
    ASSERT_TRUE(sinks) << sinks.error();
    auto meeting = std::find_if(sinks->begin(), sinks->end(), [](auto &sink) {
        return sink.name == required_env("QUORIX_PULSE_MEETING_SINK");
    });
    ASSERT_NE(meeting, sinks->end());

    Recorder recorder;
    RecordOptions options;
    options.source_name = meeting->monitor_source_name;
    options.rate = meeting->sample_spec.rate;
    options.channels = 1;
    options.stream_name = "quorix-veska-engine-audio-tap";
    auto stream = RecordStream::open(options, recorder.on_data(), recorder.on_error());
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->start());
    // The stream's name is visible on the server only while the stream exists, so this has to run
    // before close.
    EXPECT_NE(run("pactl list source-outputs").find("quorix-veska-engine-audio-tap"), std::string::npos);

    auto player = play("", tone);  // into the default sink
    EXPECT_TRUE(recorder.wait_for_loud_frames(48000 / 2));
    EXPECT_EQ(player.get(), 0);
    EXPECT_NEAR(recorder.median_loud_rms(), kToneRms, 0.1 * kToneRms);
    EXPECT_EQ(recorder.rate(), 48000u);
    EXPECT_EQ(recorder.channels(), 1);

    (*stream)->close();
    EXPECT_EQ(source_outputs(), "");
}

// Uses a microphone of its own, since unloading the shared one would break the other tests.
TEST(PulseRecordStream, ReportsTheLossOfItsSourceOnce) {
    veska::test::LoadedModule sink(
        "module-null-sink sink_name=spare_input sink_properties=device.description=Spare");
    // Built on the monitor of spare_input, so that sink has to be loaded first.
    veska::test::LoadedModule mic("module-remap-source source_name=spare_mic master=spare_input.monitor");

    Recorder recorder;
    RecordOptions options;
    options.source_name = "spare_mic";
    options.rate = 16000;
    options.channels = 1;
    auto stream = RecordStream::open(options, recorder.on_data(), recorder.on_error());
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->start());
    // Proves that data was flowing before the source is taken away. Nothing is played here, so it
    // counts fragments and not loud frames.
    ASSERT_TRUE(recorder.wait_for_fragments(3));

    mic.unload();
    ASSERT_TRUE(recorder.wait_for_error());
    // Read after the error has arrived and compared again after close: no fragment may be
    // delivered once the loss is reported.
    const std::size_t fragments_at_loss = recorder.fragments();
    EXPECT_EQ(source_outputs(), "");
    EXPECT_FALSE((*stream)->start());

    (*stream)->close();
    const auto errors = recorder.errors();
    // Counted after close, so a second error raised by closing would be caught too. It also guards
    // the index on the next line.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "audio source spare_mic disappeared");
    EXPECT_EQ(recorder.fragments(), fragments_at_loss);
}

// A failed open reports through its return value alone, and neither callback may run. An empty
// source name appears in the message as "the default source". The channel count is an 8-bit
// integer and must be printed as a number, not as a character.
TEST(PulseRecordStream, RefusesWhatItCannotRecord) {
    struct Case {
        const char *name;
        std::string source;
        std::uint32_t rate;
        std::uint8_t channels;
        std::string error;
    };
    const Case cases[] = {
        {"a source that does not exist", "no_such_source", 16000, 1,
         "cannot record from no_such_source: No such entity"},
        {"a rate of zero", "", 0, 1, "cannot record from the default source: invalid stream format: 0 Hz, 1 channels"},
        {"no channels", "", 16000, 0,
         "cannot record from the default source: invalid stream format: 16000 Hz, 0 channels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordOptions options;
        options.source_name = c.source;
        options.rate = c.rate;
        options.channels = c.channels;
        bool called = false;
        auto stream = RecordStream::open(
            options, [&](auto, auto, auto) { called = true; }, [&](auto &) { called = true; });
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error(), c.error);
        EXPECT_FALSE(called);
    }
    // Refused attempts must not leave a record stream behind on the server.
    EXPECT_EQ(source_outputs(), "");
}

}  // namespace
