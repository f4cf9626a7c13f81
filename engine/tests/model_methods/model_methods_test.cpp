// model.load, model.status, model.download and the model_loaded flag of engine.health, as a client sees
// them: the test prepares the models folder (sparse files with a magic number, or the random-weight tiny
// model) and compares the engine's replies byte for byte.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "loopback_http_server.h"
#include "model_files.h"

namespace {

using namespace veska::test;

// Checks which model files the engine accepts, what it reports before and after a load, and how a
// download becomes loadable. Each test on the fixture lays out its files or its server first,
// calls start() and then sends requests in an order that matters, because later status and health
// replies reflect earlier loads. Expected replies come from the constants and helpers here, so a
// change of wording is made in one place. The last test uses no fixture, since its engine must end
// during start-up.
const std::string kFresh = R"({"loaded":false,"name":null,"size_mb":null})";
const std::string kTinyLoaded = R"({"loaded":true,"name":"tiny","size_mb":74})";
// Only model_loaded varies; the other members, uptime_s at 0 among them, are fixed parts of the
// expected text.
std::string health(bool model_loaded) {
    return std::string(R"({"active_recording":null,"disk_ok":true,"model_loaded":)") +
           (model_loaded ? "true" : "false") + R"(,"uptime_s":0})";
}
// Failed loads share one code and one prefix, and only the tail tells the cause. For tiny without
// a file the message is "model load failed: Model tiny is not downloaded".
std::string load_failed(const std::string &id, const std::string &error) {
    return error_reply(id, "model_not_loaded", "model load failed: " + error);
}

// Does not start the engine by itself, because each test has to prepare the models folder or the
// environment beforehand.
class ModelMethods : public EngineTest {
protected:
    ModelMethods() : EngineTest(/*pass_models_dir=*/true) {}
};

// The refusals fall into three texts: "not found" for a name outside the catalogue, "not
// downloaded" for a known name without a file, and "corrupted" for a file that fails on size,
// magic or content. Status and health are asked again at the end to show that none of the attempts
// left a model loaded.
TEST_F(ModelMethods, RefusesModelsThatAreNotReady) {
    make_model_file(models_dir() / "ggml-base.bin", 133'169'152, "RIFF");       // full size, wrong magic
    make_model_file(models_dir() / "ggml-small.bin", 439'353'344 - 1);          // one byte under the minimum
    // Passes the size and magic checks, so the refusal can only come from reading the content. The
    // client gets the same "corrupted" text as for the earlier checks.
    make_model_file(models_dir() / "ggml-medium.bin", 1'379'926'016, "GGUF");  // ready, but no model inside
    start();
    expect_replies({
        {"fresh status", request("s", "model.status"), ok_reply("s", kFresh)},
        {"fresh health", request("h", "engine.health"), ok_reply("h", health(false))},
        {"wrong member", request("p1", "model.load", R"({"model":"small"})"),
         error_reply("p1", "invalid_params", "model.load requires {name}")},
        {"no params", request("p2", "model.load"), error_reply("p2", "invalid_params", "model.load requires {name}")},
        {"download without a name", request("p3", "model.download", R"({"name":7})"),
         error_reply("p3", "invalid_params", "model.download requires {name}")},
        {"absent file", request("l1", "model.load", R"({"name":"tiny"})"),
         load_failed("l1", "Model tiny is not downloaded")},
        {"bad magic", request("l2", "model.load", R"({"name":"base"})"),
         load_failed("l2", "Model base is corrupted and cannot be loaded")},
        {"one byte short", request("l3", "model.load", R"({"name":"small"})"),
         load_failed("l3", "Model small is corrupted and cannot be loaded")},
        {"not in the catalogue", request("l4", "model.load", R"({"name":"whisper-xl"})"),
         load_failed("l4", "Model whisper-xl not found")},
        {"names are exact", request("l5", "model.load", R"({"name":"Tiny"})"), load_failed("l5", "Model Tiny not found")},
        {"no model inside", request("l6", "model.load", R"({"name":"medium"})"),
         load_failed("l6", "Model medium is corrupted and cannot be loaded")},
        {"still nothing loaded", request("s2", "model.status"), ok_reply("s2", kFresh)},
        {"hello", request("hi", "engine.hello", R"({"client":"test","version":"1"})"),
         ok_reply("hi", R"({"capabilities":["store","speakers","transcribe","capture-mic","capture-system","audio-levels"],"protocol_version":0})")},
        {"health after hello", request("h2", "engine.health"), ok_reply("h2", health(false))},
    });
}

// A failed load must not disturb the model in use: after tiny-q5_1 is refused, status still names
// tiny and health still says true. Loading the model that is already loaded succeeds with the same
// reply.
TEST_F(ModelMethods, LoadsTheModelAndStaysHonestAfterAFailedLoad) {
    link_or_copy(random_tiny_model(), models_dir() / "ggml-tiny.bin");
    make_model_file(models_dir() / "ggml-tiny-q5_1.bin", 28'311'552, "RIFF");
    start();
    expect_replies({
        {"load", request("l1", "model.load", R"({"name":"tiny"})"), ok_reply("l1", R"({"loaded":true,"name":"tiny"})")},
        {"status", request("s1", "model.status"), ok_reply("s1", kTinyLoaded)},
        {"health", request("h1", "engine.health"), ok_reply("h1", health(true))},
        {"loading it again", request("l2", "model.load", R"({"name":"tiny"})"),
         ok_reply("l2", R"({"loaded":true,"name":"tiny"})")},
        {"a failing load", request("l3", "model.load", R"({"name":"tiny-q5_1"})"),
         load_failed("l3", "Model tiny-q5_1 is corrupted and cannot be loaded")},
        {"the engine still holds tiny", request("s2", "model.status"), ok_reply("s2", kTinyLoaded)},
        {"and the flag stays", request("h2", "engine.health"), ok_reply("h2", health(true))},
    });
}

TEST_F(ModelMethods, DownloadRepliesAtOnceAndALaterLoadTakesTheFile) {
    // Created before start(), because its address goes into the engine's environment. It serves
    // one path and answers 404 to others.
    LoopbackHttpServer repository([](HttpConnection &c) {
        if (c.path() != "/models/ggml-tiny.bin") {
            c.send_response(404, "Not Found", "");
            return;
        }
        c.send_response(200, "OK", quorix::testing::read_bytes(random_tiny_model()));
    });
    // The engine appends the file name to this base, so "/models" plus "/ggml-tiny.bin" gives the
    // path the handler compares.
    start({{"VESKA_ENGINE_MODEL_BASE_URL", repository.base_url() + "/models"}});

    // The reply says only that a download was started. Even a name outside the catalogue gets
    // started:true, so a client cannot learn of a failure from it.
    expect_replies({
        {"a name outside the catalogue starts too", request("d0", "model.download", R"({"name":"whisper-xl"})"),
         ok_reply("d0", R"({"name":"whisper-xl","started":true})")},
        {"download", request("d1", "model.download", R"({"name":"tiny"})"),
         ok_reply("d1", R"({"name":"tiny","started":true})")},
    });
    // The download runs beside the request loop; load until the file is there.
    const std::string loaded = ok_reply("l", R"({"loaded":true,"name":"tiny"})");
    // Declared outside the loop so that the check after it sees the last answer, which is a
    // refusal if the 60 seconds run out.
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        reply = ask(request("l", "model.load", R"({"name":"tiny"})"));
        if (reply == loaded) break;
        // While the file is not there, just these two refusals are allowed. Any other, such as
        // "corrupted" for a half-written file, ends the test at once instead of being retried
        // until the deadline.
        ASSERT_TRUE(reply == load_failed("l", "Model tiny is currently downloading") ||
                    reply == load_failed("l", "Model tiny is not downloaded"))
            << reply;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the next look
    }
    EXPECT_EQ(reply, loaded);
    EXPECT_EQ(ask(request("s", "model.status")), ok_reply("s", kTinyLoaded));
    // The download must leave the file in the models folder under the name a later load looks for.
    EXPECT_TRUE(std::filesystem::exists(models_dir() / "ggml-tiny.bin"));
}

// Every place a models folder could come from is withheld: there is no --models argument, no
// folder in the working directory and no value for the variables.
TEST(WhisperStartUp, NoModelsDirectoryAnywhereEndsTheEngine) {
    TempDir dir;  // no "models" folder in the working directory
    SpawnOptions options;
    options.args = {"--db", (dir / "veska.sqlite").string()};
    options.working_dir = dir.path();
    // The expected message concerns the system data directory, so XDG_DATA_HOME and HOME must
    // carry no value; otherwise the result would depend on the account running the test.
    options.env = {{"TMPDIR", dir.path().string()}, {"VESKA_ENGINE_MODELS", std::nullopt},
                   {"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}};
    auto engine = spawn_engine(options);
    ASSERT_TRUE(engine);
    // The text is compared whole with its newline, so the engine may print this one line and
    // nothing else.
    EXPECT_EQ(end_in_failure(*engine), "veska-engine: whisper init failed: Could not find system data directory\n");
}

}  // namespace
