// Recording capture against a private PulseAudio server (with-pulse): speech into the virtual microphone and
// a tone into the meeting sink reach one 16 kHz WAV file; pauses, failed starts, a lost microphone and any
// device format. Sound is played with paplay; the tests wait for conditions with generous deadlines, since a
// null sink can take up to 2 s to deliver its first audio.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/mic_capture.h"
#include "capture/wav.h"
#include "pulse_test_support.h"

namespace veska::capture {
namespace {

using namespace std::chrono_literals;
using veska::test::play;
using veska::test::required_env;
using veska::test::run;
using veska::test::shell_quote;

// Sample rate of the recorded file. Sample counts are compared with it throughout: kRate samples
// are one second, kRate / 2 half a second.
constexpr std::uint32_t kRate = 16000;

// Tests the condition before the clock, so one that already holds returns without sleeping. A
// timeout is reported as false, which the callers turn into a test failure.
bool wait_until(const std::function<bool()> &condition, std::chrono::seconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Record streams of clients (the remapped microphone's own stream belongs to a module and is not listed).
std::string client_streams() { return run("pactl list short source-outputs | grep protocol-native || true"); }

// Amplitude of the `frequency` component of one stretch of 16 kHz audio (a sine of amplitude A gives A).
double tone_amplitude(std::span<const float> samples, double frequency) {
    // Correlates the samples with a complex wave of the given frequency. A sine of amplitude A
    // over N samples sums to a magnitude of A * N / 2, hence the factor 2 / N at the end. This is
    // exact when the stretch holds whole cycles: 100 ms holds 44 cycles at 440 Hz and 100 at 1000
    // Hz, so neither tone leaks into the other's result.
    std::complex<double> sum;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        sum += static_cast<double>(samples[n]) * std::polar(1.0, -2 * std::numbers::pi * frequency * n / kRate);
    }
    return samples.empty() ? 0.0 : 2.0 * std::abs(sum) / static_cast<double>(samples.size());
}

// Tone amplitudes of consecutive 100 ms windows.
std::vector<double> tone_profile(const std::vector<float> &samples, double frequency) {
    // 1600 samples. An index into the profile therefore counts tenths of a second from the start
    // of the file.
    constexpr std::size_t kWindow = kRate / 10;
    std::vector<double> profile;
    // A last stretch shorter than a window is left out, as its amplitude would not compare with
    // the others.
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        profile.push_back(tone_amplitude(std::span<const float>(samples.data() + at, kWindow), frequency));
    }
    return profile;
}

// Root mean square level, 0 for an empty span. A sine of amplitude 0.5 gives about 0.35.
double rms(std::span<const float> samples) {
    double sum = 0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Levels of consecutive 20 ms blocks.
std::vector<double> envelope(const std::vector<float> &samples) {
    // 320 samples; an incomplete block at the end is dropped.
    constexpr std::size_t kBlock = kRate / 50;
    std::vector<double> out;
    for (std::size_t at = 0; at + kBlock <= samples.size(); at += kBlock) {
        out.push_back(rms(std::span<const float>(samples.data() + at, kBlock)));
    }
    return out;
}

// Where `part` best lines up inside `whole` by their envelopes, and how well (Pearson correlation, 1 at best).
struct Match {
    // Offset of the best position, counted in envelope blocks of 20 ms, not in samples.
    std::size_t block = 0;
    double correlation = -1;
};

// Slides `part` along `whole` one block at a time and scores each position. When `part` is the
// longer one, no position is tried and the result keeps its correlation of -1, which fails the
// caller's threshold.
Match find_envelope(const std::vector<double> &whole, const std::vector<double> &part) {
    Match best;
    for (std::size_t lag = 0; lag + part.size() <= whole.size(); ++lag) {
        // Running sums of w, p, their squares and their product are enough for the Pearson
        // formula, so the means need no pass of their own.
        double sw = 0, sp = 0, sww = 0, spp = 0, swp = 0;
        for (std::size_t i = 0; i < part.size(); ++i) {
            const double w = whole[lag + i], p = part[i];
            sw += w, sp += p, sww += w * w, spp += p * p, swp += w * p;
        }
        const double n = static_cast<double>(part.size());
        const double denominator = std::sqrt((sww - sw * sw / n) * (spp - sp * sp / n));
        // A stretch of constant level, such as digital silence, has no variance and scores 0
        // instead of dividing by zero. Should rounding make the product slightly negative, the
        // square root is NaN, the comparison is false and the score is 0 as well.
        const double r = denominator > 0 ? (swp - sw * sp / n) / denominator : 0;
        // The strict comparison keeps the earliest of equally good positions.
        if (r > best.correlation) best = {lag, r};
    }
    return best;
}

// Collects the warnings a capture reports from its stream threads.
class Warnings {
public:
    // The returned function holds a pointer to this object, so the object must outlive the capture
    // that calls it.
    std::function<void(const std::string &)> sink() {
        return [this](const std::string &warning) {
            std::lock_guard lock(mutex_);
            warnings_.push_back(warning);
        };
    }
    // Returns a copy made under the lock, so the caller can look through it while further warnings
    // arrive.
    std::vector<std::string> all() {
        std::lock_guard lock(mutex_);
        return warnings_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> warnings_;
};

// Reads a finished recording and checks its format and length. It uses EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value; an unreadable file fails the
// test and yields empty audio.
WavAudio read_recording(const std::filesystem::path &path, double duration_s) {
    auto audio = read_wav(path);
    EXPECT_TRUE(audio) << audio.error();
    if (!audio) return {};
    EXPECT_EQ(audio->sample_rate, kRate);
    EXPECT_EQ(audio->channels, 1);
    // The file holds every mixed sample, and the reported duration counts exactly those.
    EXPECT_DOUBLE_EQ(static_cast<double>(audio->samples.size()) / kRate, duration_s);
    return std::move(audio).value();
}

TEST(MicCapture, RecordsMicrophoneSpeechAndMeetingAudioIntoOneFile) {
    quorix::testing::TempDir dir;
    const auto tone = dir.path() / "tone.wav";
    veska::test::write_tone(tone, 48000, 2, 440, 0.5, 2.0);
    const std::filesystem::path speech = QUORIX_TEST_DATA_DIR "/audio/espeak-budget-meeting.wav";
    const auto path = dir.path() / "meeting.wav";

    // The system device's value is not looked at: the default sink is recorded whatever it says.
    auto capture = MicCapture::start(path, required_env("QUORIX_PULSE_MIC_NAME"), std::string("no such output"));
    ASSERT_TRUE(capture) << capture.error();
    auto sink = capture->sink();
    // Both inputs must be running before anything is played, or the start of the tone could be
    // missing from the file.
    ASSERT_TRUE(wait_until([&] { return sink->system_seen() && sink->total_mixed_samples() >= kRate / 2; }));
    const std::string streams = run("pactl list source-outputs");
    EXPECT_NE(streams.find("\"quorix-veska-engine-audio-tap\""), std::string::npos) << streams;

    // One after the other, so that each can be found on its own in the file.
    ASSERT_EQ(play("", tone).get(), 0);
    ASSERT_EQ(play(required_env("QUORIX_PULSE_MIC_SINK"), speech).get(), 0);
    // Read after both players have ended. Another half second of mixed audio gives the end of the
    // speech time to reach the file.
    const std::uint64_t played = sink->total_mixed_samples();
    ASSERT_TRUE(wait_until([&] { return sink->total_mixed_samples() >= played + kRate / 2; }));

    auto recorded = std::move(*capture).finalize();
    ASSERT_TRUE(recorded) << recorded.error();
    EXPECT_EQ(recorded->wav_path, path);
    EXPECT_EQ(client_streams(), "");
    const WavAudio audio = read_recording(path, recorded->duration_s);

    // The meeting tone at the mix's 0.85 gain, for its whole 2 s.
    const auto profile = tone_profile(audio.samples, 440);
    // 0.85 * 0.5 is 0.425, so the loudest window must lie between 0.375 and 0.475.
    EXPECT_NEAR(*std::max_element(profile.begin(), profile.end()), 0.85 * 0.5, 0.05);
    // Two seconds fill 20 windows. The tone need not start on a window boundary, and the threshold
    // is about half its level, so the count may be off by two either way.
    const auto tone_windows = std::count_if(profile.begin(), profile.end(), [](double a) { return a > 0.2; });
    EXPECT_GE(tone_windows, 18);
    EXPECT_LE(tone_windows, 22);

    // The speech, shaped as it was spoken and at its own level.
    auto original = read_wav(speech);
    ASSERT_TRUE(original) << original.error();
    // Correlation compares shape and ignores gain, so the level is checked separately below.
    const Match match = find_envelope(envelope(audio.samples), envelope(original->samples));
    EXPECT_GT(match.correlation, 0.9);
    // Turns blocks into samples: block 150 starts at sample 150 * 320 = 48000, three seconds in.
    const std::size_t at = match.block * (kRate / 50);
    // The envelope leaves out an incomplete last block, so the speech can be up to 319 samples
    // longer than the stretch that was matched. Without this check the span below could run past
    // the recording.
    ASSERT_LE(at + original->samples.size(), audio.samples.size());
    const double speech_rms = rms(std::span<const float>(audio.samples.data() + at, original->samples.size()));
    EXPECT_NEAR(speech_rms, rms(original->samples), 0.2 * rms(original->samples));
}

TEST(MicCapture, FailedStartLeavesNoStreamAndNoFile) {
    quorix::testing::TempDir dir;
    const auto existing = dir.path() / "existing.wav";
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before any capture starts.
    std::ofstream(existing) << "an earlier recording";
    struct Case {
        const char *name;
        std::optional<std::string> mic;
        std::optional<std::string> system;
        std::filesystem::path path;
        std::string server;
        std::string error;
    };
    // The cases fail at different points: finding the device, reaching the server and creating the
    // file. The expected texts are compared whole.
    const Case cases[] = {
        {"a name that differs only in letter case", "virtual microphone", std::nullopt, dir.path() / "a.wav", "",
         "input device not found: virtual microphone"},
        {"an output is no microphone", "Meeting audio", "Meeting audio", dir.path() / "b.wav", "",
         "input device not found: Meeting audio"},
        {"no audio server", std::nullopt, std::nullopt, dir.path() / "c.wav",
         "unix:" + (dir.path() / "absent").string(), "cannot connect to the audio server: Connection refused"},
        {"a file that is there already", std::nullopt, "Meeting audio", existing, "", "File exists"},
        {"a folder that is not there", std::nullopt, std::nullopt, dir.path() / "missing" / "d.wav", "",
         "No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MicCaptureOptions options;
        // The one server named in the cases is a socket path inside the fresh temporary folder,
        // where nothing listens.
        options.connect.server = c.server;
        auto capture = MicCapture::start(c.path, c.mic, c.system, options);
        ASSERT_FALSE(capture);
        EXPECT_EQ(capture.error(), c.error);
        EXPECT_EQ(client_streams(), "");
        // A file that was there before must keep its contents; at the other paths the failed start
        // must leave nothing.
        if (c.path == existing) {
            EXPECT_EQ(quorix::testing::read_bytes(existing), "an earlier recording");
        } else {
            EXPECT_FALSE(std::filesystem::exists(c.path));
        }
    }
}

// Plays a tone into the microphone while the capture is paused, then checks that neither the tone
// nor the time it took is in the file. A second, independent stream proves that the tone really
// passed through the microphone.
TEST(MicCapture, PausedTimeIsLeftOutOfTheRecording) {
    quorix::testing::TempDir dir;
    const auto tone = dir.path() / "tone.wav";
    veska::test::write_tone(tone, 44100, 1, 440, 0.5, 1.5);
    const auto path = dir.path() / "paused.wav";
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };

    auto capture = MicCapture::start(path, std::nullopt, std::nullopt);
    ASSERT_TRUE(capture) << capture.error();
    auto sink = capture->sink();
    // More than a second is recorded before the pause, so the final duration has a part from
    // either side of it.
    ASSERT_TRUE(wait_until([&] { return sink->total_mixed_samples() > kRate; }));

    // A probe on the same microphone tells when the tone has gone through it.
    std::atomic<std::size_t> loud{0}, quiet_after_loud{0};
    veska::pulse::RecordOptions probe_options;
    probe_options.source_name = required_env("QUORIX_PULSE_MIC_SOURCE");
    // The probe delivers 16 kHz mono, so its sample counts can be compared with kRate directly.
    probe_options.rate = 16000;
    probe_options.channels = 1;
    auto probe = veska::pulse::RecordStream::open(
        probe_options,
        [&](std::span<const float> samples, std::uint32_t, std::uint16_t) {
            // The tone's level of about 0.35 is well above this limit. Quiet samples count only
            // once the tone has been heard, so silence before it does not end the wait early.
            if (rms(samples) > 0.1) {
                loud += samples.size();
            } else if (loud > 0) {
                quiet_after_loud += samples.size();
            }
        },
        [](const std::string &) {});
    ASSERT_TRUE(probe) << probe.error();
    ASSERT_TRUE((*probe)->start());

    capture->set_paused(true);
    const auto paused_at = Clock::now();
    EXPECT_EQ(sink->mic_level(), 0.0f);
    const std::uint64_t at_pause = sink->total_mixed_samples();
    ASSERT_EQ(play(required_env("QUORIX_PULSE_MIC_SINK"), tone).get(), 0);
    // One second of the 1.5 s tone and then half a second of quiet: the tone has gone by
    // completely, and resuming cannot catch its end.
    ASSERT_TRUE(wait_until([&] { return loud >= kRate && quiet_after_loud >= kRate / 2; }));
    (*probe)->close();
    // Leaves room for one block to arrive after at_pause was read, and no more.
    EXPECT_LE(sink->total_mixed_samples(), at_pause + CaptureSink::kBlockSamples);
    EXPECT_EQ(sink->mic_level(), 0.0f);
    capture->set_paused(false);
    const auto resumed_at = Clock::now();

    const std::uint64_t at_resume = sink->total_mixed_samples();
    ASSERT_TRUE(wait_until([&] { return sink->total_mixed_samples() >= at_resume + kRate; }));
    const auto stopped_at = Clock::now();
    auto recorded = std::move(*capture).finalize();
    ASSERT_TRUE(recorded) << recorded.error();

    // What was recorded before the pause and after it; the pause itself (over 2 s) adds nothing.
    EXPECT_GT(seconds(resumed_at - paused_at), 2.0);
    // With 17600 samples before the pause and one second after it, about 1.1 + 1.0 = 2.1 s is
    // expected. Counting the pause would add over 2 s, far beyond the tolerance of 0.3 s.
    EXPECT_NEAR(recorded->duration_s, static_cast<double>(at_pause) / kRate + seconds(stopped_at - resumed_at), 0.3);
    const WavAudio audio = read_recording(path, recorded->duration_s);
    const auto profile = tone_profile(audio.samples, 440);
    // Checks the loudest window, so even a short piece of the tone, played at amplitude 0.5, would
    // show.
    EXPECT_LT(*std::max_element(profile.begin(), profile.end()), 0.02) << "the tone played in the pause was recorded";
}

TEST(MicCapture, EndsCleanlyRightAfterStart) {
    quorix::testing::TempDir dir;
    {
        auto capture = MicCapture::start(dir.path() / "finalized.wav", std::nullopt, std::string("any"));
        ASSERT_TRUE(capture) << capture.error();
        // std::move only casts here, because finalize is called on an rvalue. The capture object
        // remains and is asked a second time below.
        auto recorded = std::move(*capture).finalize();
        ASSERT_TRUE(recorded) << recorded.error();
        // No audio is waited for, so the file may be very short, but it must still be a readable
        // WAV file of the reported length.
        EXPECT_LT(recorded->duration_s, 0.5);
        read_recording(dir.path() / "finalized.wav", recorded->duration_s);
        EXPECT_EQ(client_streams(), "");
        auto again = std::move(*capture).finalize();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "WAV already finalized");
    }
    {
        // Dropped without finalisation (the engine ending mid-recording): streams and mixer still stop, and
        // the file is readable.
        auto capture = MicCapture::start(dir.path() / "dropped.wav", std::nullopt, std::string("any"));
        ASSERT_TRUE(capture) << capture.error();
        // At least one sample must have been mixed before the capture is dropped, or the check for
        // a file with content would prove nothing.
        ASSERT_TRUE(wait_until([&] { return capture->sink()->total_mixed_samples() > 0; }));
    }
    // The capture went out of scope with the block above, so its destructor has already run.
    EXPECT_EQ(client_streams(), "");
    auto dropped = read_wav(dir.path() / "dropped.wav");
    ASSERT_TRUE(dropped) << dropped.error();
    EXPECT_GT(dropped->samples.size(), 0u);
}

TEST(MicCapture, RecordsA32BitStereoMicrophoneAsFloat) {
    // The sink comes first because the microphone is remapped from its monitor. Locals are
    // destroyed in reverse order, so the microphone goes before the sink it depends on.
    veska::test::LoadedModule device("module-null-sink sink_name=studio_in format=s32le rate=48000 channels=2");
    veska::test::LoadedModule microphone(
        "module-remap-source source_name=studio_mic master=studio_in.monitor " +
        shell_quote("source_properties='device.description=\"Studio microphone\"'"));
    // Makes sure the server really gave the source this format; otherwise the test would pass
    // without covering 32-bit stereo.
    ASSERT_NE(run("pactl list short sources | grep studio_mic").find("s32le 2ch 48000Hz"), std::string::npos);
    quorix::testing::TempDir dir;
    const auto tone = dir.path() / "tone.wav";
    veska::test::write_tone(tone, 48000, 2, 440, 0.5, 1.0);

    auto capture = MicCapture::start(dir.path() / "studio.wav", std::string("Studio microphone"), std::nullopt);
    ASSERT_TRUE(capture) << capture.error();
    // Recorded at the device's own rate and channel count, as floats.
    const std::string streams = run("pactl list source-outputs");
    EXPECT_NE(streams.find("float32le 2ch 48000Hz"), std::string::npos) << streams;
    ASSERT_EQ(play("studio_in", tone).get(), 0);
    auto sink = capture->sink();
    const std::uint64_t played = sink->total_mixed_samples();
    ASSERT_TRUE(wait_until([&] { return sink->total_mixed_samples() >= played + kRate / 2; }));
    auto recorded = std::move(*capture).finalize();
    ASSERT_TRUE(recorded) << recorded.error();

    const WavAudio audio = read_recording(dir.path() / "studio.wav", recorded->duration_s);
    const auto profile = tone_profile(audio.samples, 440);
    // A microphone recorded alone keeps its full level. The mix gain of 0.85 would give 0.425,
    // which is below the accepted 0.45.
    EXPECT_NEAR(*std::max_element(profile.begin(), profile.end()), 0.5, 0.05);
}

// Removes the microphone during a recording and tells the two inputs apart by pitch: 1000 Hz for
// the microphone, 440 Hz for the meeting.
TEST(MicCapture, LosingTheMicrophoneIsAWarningAndTheRecordingGoesOn) {
    auto microphone = std::make_unique<veska::test::LoadedModule>(
        "module-sine-source source_name=lost_mic rate=44100 frequency=1000 " +
        shell_quote("source_properties='device.description=\"Lost microphone\"'"));
    quorix::testing::TempDir dir;
    const auto tone = dir.path() / "tone.wav";
    veska::test::write_tone(tone, 48000, 2, 440, 0.5, 1.0);
    const auto path = dir.path() / "lost.wav";

    // Declared before the capture, so it is destroyed after it and the warning callback never
    // outlives its target.
    Warnings warnings;
    MicCaptureOptions options;
    options.warn = warnings.sink();
    auto capture = MicCapture::start(path, std::string("Lost microphone"), std::string("any"), options);
    ASSERT_TRUE(capture) << capture.error();
    auto sink = capture->sink();
    // The microphone must have been heard before it is removed, or the file would hold no 1000 Hz
    // audio to compare with.
    ASSERT_TRUE(wait_until([&] { return sink->mic_level() > 0.1f && sink->system_seen(); }));

    microphone->unload();
    ASSERT_TRUE(wait_until([&] { return !warnings.all().empty(); }));
    EXPECT_EQ(warnings.all(), std::vector<std::string>{"capture stream error: audio source lost_mic disappeared"});

    // The meeting audio goes on into the same file without the microphone.
    ASSERT_EQ(play("", tone).get(), 0);
    const std::uint64_t played = sink->total_mixed_samples();
    ASSERT_TRUE(wait_until([&] { return sink->total_mixed_samples() >= played + kRate / 2; }));
    auto recorded = std::move(*capture).finalize();
    ASSERT_TRUE(recorded) << recorded.error();
    EXPECT_EQ(client_streams(), "");
    // Still the one warning after finalising: the loss is reported once and the rest of the
    // recording adds none.
    EXPECT_EQ(warnings.all().size(), 1u);

    const WavAudio audio = read_recording(path, recorded->duration_s);
    const auto microphone_tone = tone_profile(audio.samples, 1000);
    const auto meeting_tone = tone_profile(audio.samples, 440);
    // Searching from the back finds the last window with microphone sound. Below, rend() - it - 1
    // turns this into a forward index: among 30 windows, a hit in window 12 lies 13 steps before
    // rend(), and 13 - 1 = 12.
    const auto last_microphone = std::find_if(microphone_tone.rbegin(), microphone_tone.rend(),
                                              [](double a) { return a > 0.05; });
    const auto first_meeting = std::find_if(meeting_tone.begin(), meeting_tone.end(), [](double a) { return a > 0.2; });
    // Without a match the index below would be -1, and the order check would pass for a microphone
    // that was never recorded.
    ASSERT_NE(last_microphone, microphone_tone.rend());
    ASSERT_NE(first_meeting, meeting_tone.end());
    // The meeting tone follows the microphone's last audio (they may share a 100 ms window) and is whole.
    EXPECT_LE(microphone_tone.rend() - last_microphone - 1, first_meeting - meeting_tone.begin());
    // One second of tone covers about ten windows. The first and the last may be only partly
    // filled, so at least eight must be near the full level of 0.425.
    EXPECT_GE(std::count_if(first_meeting, meeting_tone.end(), [](double a) { return a > 0.4; }), 8);
}

}  // namespace
}  // namespace veska::capture
