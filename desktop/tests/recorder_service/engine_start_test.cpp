// Starting the engine: where it is found, how it is started and greeted, every way a start fails (with its
// sentence, no process left behind and nothing kept in the slot), and concurrent callers sharing one start.
#include "recorder_harness.h"

#include "fake_engine.h"
#include "processes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;
using quorix::testing::FakeEngine;
using quorix::testing::RecorderHarness;
using quorix::testing::child_processes;
using quorix::testing::process_exists;
using quorix::testing::quick_options;

namespace {

TEST(EngineStart, StartsTheEngineOnItsStorageAndGreetsIt) {
    FakeEngine fake;
    RecorderHarness recorder;
    const auto data = recorder.data_dir();
    auto connection = recorder.ensure();
    ASSERT_TRUE(connection) << connection.error();

    // Each start records its arguments as one JSON array, so a single entry also means a single
    // start. Both paths lie under the recorder folder of the private data folder.
    EXPECT_EQ(fake.entries("argv"), std::vector<std::string>{nlohmann::json({"--db", (data / "recorder/veska.sqlite").string(),
                                                                              "--models", (data / "recorder/models").string()})
                                                                 .dump()});
    // The recorder folder has to exist for the database to be created in it, so the start makes
    // that one and leaves the models folder alone.
    EXPECT_TRUE(std::filesystem::is_directory(data / "recorder"));
    EXPECT_FALSE(std::filesystem::exists(data / "recorder/models")) << "the models folder is not made here";
    EXPECT_EQ((*connection)->ready(), nlohmann::json::parse(R"({"capabilities":["capture-system"],)"
                                                            R"("engine_version":"0.0.0-fake","protocol_version":0})"));

    // Request lines are compact with sorted keys at every level and numbered per connection.
    auto reply = recorder.request(*connection, "x.y", nlohmann::json::parse(R"({"b":1,"a":{"d":"é","c":[3]}})"));
    // The fake has no steps for "x.y" and refuses it, which is enough here: the point is the line
    // that was sent.
    EXPECT_EQ(reply.error(), "method x.y is not available in this engine build");
    // The params were given as b then a, with d before c inside, and are written sorted at both
    // levels. The é stays as UTF-8 and is not turned into an escape.
    EXPECT_EQ(fake.stdin_lines(),
              (std::vector<std::string>{
                  R"({"id":"desktop-1","method":"engine.hello","params":{"client":"quorix-desktop-recorder","version":"0.2.0-beta.7"},"v":0})",
                  R"({"id":"desktop-2","method":"x.y","params":{"a":{"c":[3],"d":"é"},"b":1},"v":0})"}));

    auto again = recorder.ensure();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *connection) << "a live engine is reused";
    EXPECT_EQ(fake.starts().size(), 1u);
}

struct FailedStart {
    const char *name;
    std::string script;
    std::string error;  // the whole sentence, or its start when it ends in ": "
};

// Each case runs a failing start and then a good one on the same recorder, which shows that the
// failure is neither remembered nor left holding the slot.
TEST(EngineStart, AFailedStartSaysWhyLeavesNoProcessAndTheNextCallStartsAnew) {
    // The protocol must be the integer 0. The text "0" and the number 0.0 are both refused,
    // although the JSON library's plain == treats 0.0 and 0 as equal.
    const FailedStart cases[] = {
        {"not JSON", "stdout engine ready\n", "Veska returned invalid readiness data: "},
        {"another event", "stdout {\"event\":\"engine.error\",\"payload\":{\"protocol_version\":0}}\n",
         "Veska did not return its engine.ready handshake"},
        {"event not a string", "stdout {\"event\":1,\"payload\":{\"protocol_version\":0}}\n",
         "Veska did not return its engine.ready handshake"},
        {"no payload", "stdout {\"event\":\"engine.ready\",\"seq\":1}\n", "Veska readiness is missing its payload"},
        {"protocol 1", "stdout {\"event\":\"engine.ready\",\"payload\":{\"protocol_version\":1}}\n",
         "This Veska engine uses an incompatible protocol"},
        {"protocol \"0\"", "stdout {\"event\":\"engine.ready\",\"payload\":{\"protocol_version\":\"0\"}}\n",
         "This Veska engine uses an incompatible protocol"},
        {"protocol 0.0", "stdout {\"event\":\"engine.ready\",\"payload\":{\"protocol_version\":0.0}}\n",
         "This Veska engine uses an incompatible protocol"},
        {"no protocol", "stdout {\"event\":\"engine.ready\",\"payload\":{}}\n",
         "This Veska engine uses an incompatible protocol"},
        {"exit before a line", "stderr veska-engine: cannot open db\nexit 1\n", "Veska stopped before becoming ready"},
        {"silence past the limit", "hang\n", "Veska did not become ready in time"},
        {"hello refused", "ready\non engine.hello\nerror hello requires {client, version}\n",
         "hello requires {client, version}"},
        {"hello unanswered", "ready\non engine.hello\nsilent\n", "Veska timed out while running engine.hello"},
    };
    // Each limit ends a different case: "hang" never gives a ready line and runs into
    // ready_timeout, while the unanswered greeting has passed readiness and runs into
    // request_timeout.
    auto options = quick_options();
    options.ready_timeout = 300ms;
    options.request_timeout = 300ms;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine fake(c.script);
        RecorderHarness recorder(options);
        auto failed = recorder.ensure();
        ASSERT_FALSE(failed);
        // What follows the colon is the JSON parser's own text, so only the beginning is fixed,
        // plus the fact that something comes after it.
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(failed.error().starts_with(c.error)) << failed.error();
            EXPECT_GT(failed.error().size(), c.error.size()) << "the parser's reason follows";
        } else {
            EXPECT_EQ(failed.error(), c.error);
        }
        ASSERT_EQ(fake.starts().size(), 1u);
        // The recorded start is a process id. Checking it at once, without polling, is what
        // requires cleanup to finish before the error is returned; the next check covers any other
        // child.
        EXPECT_FALSE(process_exists(fake.starts()[0])) << "killed and reaped before the call returned";
        EXPECT_TRUE(child_processes().empty());

        // Only the script changes; the recorder and its service stay the same, so this start has
        // to succeed from whatever state the failure left.
        fake.script("ready\n");
        auto next = recorder.ensure();
        ASSERT_TRUE(next) << next.error();
        EXPECT_EQ(fake.starts().size(), 2u);
        EXPECT_TRUE(fake.stdin_lines().back().starts_with(R"({"id":"desktop-1",)")) << "numbering starts again";
    }
}

// A setting that names no file is an error that quotes the value. There is no fallback to the
// engine beside the program, since that would hide a wrong setting.
TEST(EngineStart, TheEngineSettingMustNameAFile) {
    quorix::testing::TempDir dir;
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(QUORIX_BIN_DIR) / "veska-engine"))
        << "an engine lies beside the test program, and is not used while the variable is set";
    const std::string missing = (dir / "missing").string();
    for (const std::string &value : {dir.path().string(), missing, std::string()}) {
        ::setenv("QUORIX_VESKA_ENGINE", value.c_str(), 1);
        RecorderHarness recorder;
        auto failed = recorder.ensure();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "QUORIX_VESKA_ENGINE does not point to a file: " + value);
        // The path is checked before any storage is prepared, so a bad setting leaves the data
        // folder untouched.
        EXPECT_FALSE(std::filesystem::exists(recorder.data_dir() / "recorder")) << "nothing made";
    }

    // A link to a file without execute bits is a file: the start itself fails, with the system's reason.
    quorix::testing::write_bytes(dir / "engine", "#!/bin/sh\n");
    ::chmod((dir / "engine").c_str(), 0644);
    // The link shows two things: it is followed when checking for a file, and the error names the
    // path as it was set, not the target.
    std::filesystem::create_symlink(dir / "engine", dir / "link");
    ::setenv("QUORIX_VESKA_ENGINE", (dir / "link").c_str(), 1);
    // Resolving asks only whether the path is a file. Mode 0644 has no execute bit, so the refusal
    // comes later, from the system, when the process is started.
    EXPECT_TRUE(quorix::recorder::resolve_engine_executable());
    RecorderHarness recorder;
    auto failed = recorder.ensure();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not start Veska at " + (dir / "link").string() + ": Permission denied");
    ::unsetenv("QUORIX_VESKA_ENGINE");

    // With the variable removed, the engine beside the test program is found. Both paths are made
    // canonical so that links or a different spelling of the same file do not matter.
    auto beside = quorix::recorder::resolve_engine_executable();
    ASSERT_TRUE(beside) << beside.error();
    EXPECT_EQ(std::filesystem::canonical(*beside),
              std::filesystem::canonical(std::filesystem::path(QUORIX_BIN_DIR) / "veska-engine"));
}

TEST(EngineStart, ConcurrentCallersShareOneStart) {
    FakeEngine fake("sleep 200\nready\n");  // slow enough that the second caller arrives during the start
    RecorderHarness recorder;
    auto &runtime = recorder.runtime();
    // Both coroutines are handed to the runtime before either result is awaited. Calling
    // recorder.ensure twice would finish the first start before the second call began.
    auto first = boost::asio::co_spawn(runtime.context(), recorder.service().ensure_engine(nullptr), boost::asio::use_future);
    auto second = boost::asio::co_spawn(runtime.context(), recorder.service().ensure_engine(nullptr), boost::asio::use_future);
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a && b);
    // Equal connections alone would not rule out a second engine that was started and then
    // discarded; the count of starts does.
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(fake.starts().size(), 1u);
}

}  // namespace
