// Damaged input through the real engine: model files that pass the size and magic checks but are not the
// model they are named after, and meeting audio that is no usable recording. Each is refused with a reply,
// and the engine goes on serving with the model it had loaded.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "capture/wav.h"
#include "engine_fixture.h"
#include "model_files.h"
#include "store/store.h"

namespace {

using namespace veska::test;

const std::string kTinyLoaded = R"({"loaded":true,"name":"tiny","size_mb":74})";
constexpr std::uint64_t kSmallSize = 439'353'344;  // the smallest file accepted as small

// The header of a real small model (hyper-parameters, filters, vocabulary, no tensors), with some 32-bit
// fields overwritten, as a sparse file of full size.
struct ModelDamage {
    const char *name;
    std::vector<std::pair<std::size_t, std::int32_t>> fields;  // byte offset, new value
    bool random_after_magic = false;
};

// Offsets: magic 0, n_vocab 4, n_audio_ctx 8, n_audio_state 12, n_audio_head 16, n_audio_layer 20,
// n_text_ctx 24, n_text_state 28, n_text_head 32, n_text_layer 36, n_mels 40, ftype 44; the filter block's
// n_mel 48 and n_fft 52.
const ModelDamage kModelDamage[] = {
    {"random bytes after the magic", {}, true},
    {"ftype 99", {{44, 99}}},
    {"n_audio_layer 1,000,000", {{20, 1'000'000}}},
    {"n_audio_state 0", {{12, 0}}},
    {"n_text_state 2^28", {{28, 1 << 28}}},
    {"n_audio_head 0", {{16, 0}}},
    {"a 65536 by 65536 filter block", {{48, 65536}, {52, 65536}}},
    {"an intact header without tensors", {}},
};

void write_damaged_small(const std::filesystem::path &path, const ModelDamage &damage) {
    std::ifstream in(QUORIX_TEST_DATA_DIR "/whisper/for-tests-ggml-small.bin", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 56u);
    for (const auto &[offset, value] : damage.fields) std::memcpy(bytes.data() + offset, &value, sizeof value);
    if (damage.random_after_magic) {
        std::uint32_t x = 2463534242u;
        for (std::size_t i = 4; i < bytes.size(); ++i) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            bytes[i] = static_cast<char>(x);
        }
    }
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::filesystem::resize_file(path, kSmallSize);
}

class DamagedInput : public EngineTest {
protected:
    DamagedInput() : EngineTest(/*pass_models_dir=*/true) {}
};

TEST_F(DamagedInput, ModelsThatAreNotTheCatalogueModelAreRefusedAndTheLoadedOneStays) {
    link_or_copy(random_tiny_model(), models_dir() / "ggml-tiny.bin");
    start();
    ASSERT_EQ(ask(request("l", "model.load", R"({"name":"tiny"})")), ok_reply("l", R"({"loaded":true,"name":"tiny"})"));
    for (const ModelDamage &damage : kModelDamage) {
        write_damaged_small(models_dir() / "ggml-small.bin", damage);
        EXPECT_EQ(ask(request("l", "model.load", R"({"name":"small"})")),
                  error_reply("l", "model_not_loaded",
                              "model load failed: Model small is corrupted and cannot be loaded"))
            << damage.name;
        EXPECT_EQ(ask(request("s", "model.status")), ok_reply("s", kTinyLoaded)) << damage.name;
    }
}

// One meeting per kind of audio file that must not reach the transcription.
struct AudioDamage {
    const char *id;
    std::string error;
};

TEST_F(DamagedInput, AudioThatIsNoUsableRecordingIsAnsweredAtOnce) {
    link_or_copy(random_tiny_model(), models_dir() / "ggml-tiny.bin");
    // 2 MB of samples whose header says 1 Hz (once 64 GB of converted audio), and a little at 8 Hz (hours).
    for (const auto &[name, rate, samples] :
         {std::tuple{"one-hertz.wav", 1u, 1'000'000u}, std::tuple{"eight-hertz.wav", 8u, 4'000u}}) {
        auto wav = veska::capture::WavFile::create(dir.path() / name, rate, 1);
        ASSERT_TRUE(wav) << wav.error();
        ASSERT_TRUE(wav->append_f32(std::vector<float>(samples, 0.25f)));
        ASSERT_TRUE(wav->finalize());
    }
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.wav").c_str(), 0600), 0);

    const std::vector<std::pair<std::string, std::string>> meetings = {
        {"m-1hz", (dir.path() / "one-hertz.wav").string()},
        {"m-8hz", (dir.path() / "eight-hertz.wav").string()},
        {"m-fifo", (dir.path() / "fifo.wav").string()},
        {"m-zero", "/dev/zero"},
    };
    {
        auto store = veska::store::open(db_path().string());
        ASSERT_TRUE(store) << store.error().text();
        for (const auto &[id, audio] : meetings) {
            veska::store::MeetingRow row;
            row.id = id;
            row.title = "Review";
            row.workspace_id = "ws";
            row.created_at_utc_ms = row.started_at_utc_ms = 1000;
            ASSERT_TRUE(store->create_meeting(row));
            ASSERT_TRUE(store->complete_meeting(id, audio, 2000, 1.0));
        }
    }
    start();
    ASSERT_EQ(ask(request("l", "model.load", R"({"name":"tiny"})")), ok_reply("l", R"({"loaded":true,"name":"tiny"})"));
    // A FIFO without a writer would block the engine and /dev/zero never ends: any reply at all shows that
    // neither was read.
    expect_replies({
        {"1 Hz", request("t1", "meeting.transcribe", R"({"id":"m-1hz"})"),
         error_reply("t1", "internal", "cannot read audio: unsupported sample rate: 1 Hz")},
        {"8 Hz", request("t2", "meeting.transcribe", R"({"id":"m-8hz"})"),
         error_reply("t2", "internal", "cannot read audio: unsupported sample rate: 8 Hz")},
        {"a FIFO", request("t3", "meeting.transcribe", R"({"id":"m-fifo"})"),
         error_reply("t3", "internal", "cannot read audio: not a regular file")},
        {"a device", request("t4", "meeting.transcribe", R"({"id":"m-zero"})"),
         error_reply("t4", "internal", "cannot read audio: not a regular file")},
        {"still serving", request("s", "model.status"), ok_reply("s", kTinyLoaded)},
    });
}

}  // namespace
