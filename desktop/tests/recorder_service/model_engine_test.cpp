// The installed model as the real veska-engine sees it: the random-weight small model, downloaded from the
// fake HTTPS service under a model description named by QUORIX_RECORDER_MODEL_SPEC, is accepted by model.load; a file that
// verifies against its description but is no model is refused with the engine's own words.
#include "model_harness.h"

#include "fake_workspace/fake_workspace.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using quorix::testing::Answer;
using quorix::testing::RecorderHarness;
using quorix::testing::ScopedEnv;
using quorix::testing::TempDir;
using quorix::testing::TrustedFakeWorkspace;
using quorix::testing::install_events;
using quorix::testing::states_of;

namespace {

quorix::recorder::RecorderOptions engine_options() {
    auto options = quorix::testing::quick_options();
    options.ready_timeout = 30s;
    options.request_timeout = 120s;  // loading a small model on a loaded machine
    return options;
}

TEST(ModelWithRealEngine, DownloadedSmallModelLoads) {
    const fs::path test_model = fs::path(QUORIX_TEST_MODELS_DIR) / "ggml-small.bin";
    auto digest = quorix::recorder::file_sha256(test_model);
    ASSERT_TRUE(digest) << digest.error();
    const auto size = fs::file_size(test_model);

    TrustedFakeWorkspace fake;
    fake.script("GET", "/whisper/ggml-small.bin", Answer{.body_file = test_model});
    const auto spec_file = fake.folder() / "model-wanted.json";
    quorix::testing::write_bytes(spec_file, nlohmann::json{{"sha256", *digest},
                                                           {"size", size},
                                                           {"url", fake.origin() + "/whisper/ggml-small.bin"}}
                                                .dump());
    ScopedEnv wanted(quorix::recorder::kModelSpecVariable, spec_file.string());
    // No older application's copy to import: the data root is the test's own folder.
    ScopedEnv data_home("XDG_DATA_HOME", fake.folder().string());

    RecorderHarness recorder(engine_options());
    auto installed = recorder.ensure_model_file();
    ASSERT_TRUE(installed) << installed.error();
    const auto events = install_events(recorder.sink());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().state, "ready");
    EXPECT_EQ(events.back().total, size);
    EXPECT_EQ(fs::file_size(recorder.service().storage().models / "ggml-small.bin"), size);

    auto connection = recorder.ensure();
    ASSERT_TRUE(connection) << connection.error();
    auto loaded = recorder.ensure_model(*connection);
    EXPECT_TRUE(loaded) << loaded.error();
}

TEST(ModelWithRealEngine, VerifiedFileThatIsNoModelIsRefused) {
    const auto bytes = quorix::testing::random_bytes(3 * 1024 * 1024);
    auto options = engine_options();
    options.model_spec = quorix::testing::spec_for(bytes, "https://127.0.0.1:9/unused");
    RecorderHarness recorder(options);
    const auto model = recorder.service().storage().models / "ggml-small.bin";
    fs::create_directories(model.parent_path());
    quorix::testing::write_bytes(model, bytes);

    auto installed = recorder.ensure_model_file();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(states_of(install_events(recorder.sink())), (std::vector<std::string>{"checking", "ready"}));

    auto connection = recorder.ensure();
    ASSERT_TRUE(connection) << connection.error();
    auto loaded = recorder.ensure_model(*connection);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "model load failed: Model small is corrupted and cannot be loaded");
}

}  // namespace
