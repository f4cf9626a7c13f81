// What the desktop relies on of the engine, checked against the real veska-engine (the one beside this
// test program, on a private data folder) and against fake-veska-engine scripted to play it, so that the
// fake the other recorder tests use answers the way the real engine does.
#include "recorder_harness.h"

#include "fake_engine.h"
#include "processes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>

using namespace std::chrono_literals;
using quorix::testing::FakeEngine;
using quorix::testing::RecorderHarness;

namespace {

// The real engine's answers, as the fake is told to give them.
constexpr const char *kFakeScript =
    "ready\n"
    "on meeting.get\nerror meeting nope does not exist\n"
    "on caption.feed\nerror caption turns require an active recording\n"
    "on model.load\nerror model load failed: Model small is not downloaded\n";

class EngineContract : public ::testing::TestWithParam<bool> {
protected:
    EngineContract() {
        if (GetParam()) fake_.emplace(kFakeScript);
    }
    bool fake() const { return GetParam(); }
    std::optional<FakeEngine> fake_;
};

TEST_P(EngineContract, ReadinessRequestsAndShutdown) {
    auto options = quorix::testing::quick_options();
    options.ready_timeout = 10s;
    RecorderHarness recorder(options);
    auto connection = recorder.ensure();
    ASSERT_TRUE(connection) << connection.error();
    const auto &ready = (*connection)->ready();
    EXPECT_EQ(ready.at("protocol_version"), 0);
    EXPECT_TRUE(ready.at("engine_version").is_string());
    const auto &capabilities = ready.at("capabilities");
    EXPECT_NE(std::find(capabilities.begin(), capabilities.end(), "capture-system"), capabilities.end());
    if (fake()) {
        EXPECT_TRUE(fake_->stdin_lines().at(0).starts_with(R"({"id":"desktop-1","method":"engine.hello")"));
    }

    const struct {
        const char *method;
        nlohmann::json params;
        std::string error;
    } refusals[] = {
        {"meeting.get", {{"id", "nope"}}, "meeting nope does not exist"},
        {"caption.feed",
         nlohmann::json::parse(R"({"turns":[{"speaker_name":"Ann","speaker_key":null,"start_utc_ms":1000,)"
                               R"("end_utc_ms":2000}]})"),
         "caption turns require an active recording"},
        {"model.load", {{"name", "small"}}, "model load failed: Model small is not downloaded"},
        {"engine.nope", nlohmann::json::object(), "method engine.nope is not available in this engine build"},
    };
    for (const auto &r : refusals) {
        auto reply = recorder.request(*connection, r.method, r.params);
        ASSERT_FALSE(reply) << r.method << " answered " << reply->dump();
        EXPECT_EQ(reply.error(), r.error);
    }

    auto flushed = recorder.request(*connection, "engine.shutdown");
    ASSERT_TRUE(flushed) << flushed.error();
    EXPECT_EQ(*flushed, nlohmann::json({{"flushed", true}}));
    // The engine exits by itself: shutdown finds it dead (nothing more is sent) and waits for it.
    const auto asked = std::chrono::steady_clock::now();
    recorder.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    auto status = (*connection)->exit_status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, 0) << "not killed";
    EXPECT_EQ(status->code, 0);
}

INSTANTIATE_TEST_SUITE_P(RealAndFake, EngineContract, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "fake" : "real"; });

TEST(RealEngine, ADatabaseOfAnotherSchemaVersionStopsItBeforeItIsReady) {
    RecorderHarness recorder;
    const auto db = recorder.data_dir() / "recorder/veska.sqlite";
    std::filesystem::create_directories(db.parent_path());
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                           "INSERT INTO meta VALUES ('schema_version', '2');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    auto failed = recorder.ensure();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Veska stopped before becoming ready");
    EXPECT_TRUE(quorix::testing::child_processes().empty()) << "no engine left";
}

}  // namespace
