// The real veska-engine in a test, driven through its protocol lines: start it, send a request and read the
// next line, end it and learn how it ended. Replies are compared as text, byte for byte, so the builders
// here write lines exactly as the engine does (its member order, no blanks).
//
// `EngineTest` is the usual shape of such a test: one engine on a private directory with a database file,
// ended normally after the test. Tests that need something else use the free functions.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "temp_dir.h"

namespace veska::test {

using quorix::testing::TempDir;

// Every wait on the engine ends at this limit. Tests wait for lines, never sleep, so a generous limit costs
// nothing when things work; it covers a whole-recording transcription on a heavily loaded machine.
inline constexpr std::chrono::seconds kEngineLimit{120};

std::string ok_reply(const std::string &id, const std::string &result);
std::string error_reply(const std::string &id, const std::string &code, const std::string &message);
// A request line; `params` is JSON text, left out when empty.
std::string request(const std::string &id, const std::string &method, const std::string &params = "");

// The started engine, or null with the test failed.
std::unique_ptr<ChildProcess> spawn_engine(const SpawnOptions &options);
// The started engine once its first line, engine.ready, has been read (and kept in `ready_line` when
// given), or null with the test failed.
std::unique_ptr<ChildProcess> start_engine(const SpawnOptions &options, std::string *ready_line = nullptr);

// The next line of output, or "<why there is none>".
std::string next_line(ChildProcess &engine);
// Sends one line and answers the next line of output, or "<why there is none>".
std::string ask(ChildProcess &engine, const std::string &line);

// A line for the engine and the reply it must get; `name` tells the failing one apart.
struct Exchange {
    const char *name;
    std::string line;
    std::string reply;
};
void expect_replies(ChildProcess &engine, std::initializer_list<Exchange> exchanges);

// Closes standard input, reads the rest of the output and expects status 0; answers standard error.
std::string end_normally(ChildProcess &engine);
// For a start-up that must fail: nothing on standard output, status 1; answers standard error.
std::string end_in_failure(ChildProcess &engine);

// One engine on the private directory `dir`: --db dir/veska.sqlite, `dir` as working directory and TMPDIR,
// and with `pass_models_dir` also --models dir/models.
class EngineTest : public ::testing::Test {
protected:
    explicit EngineTest(bool pass_models_dir = false) : pass_models_dir_(pass_models_dir) {}

    // `env` holds further changes to the inherited environment (nullopt unsets a variable).
    void start(std::map<std::string, std::optional<std::string>> env = {});
    // Ends the engine normally; a failure shows its standard error.
    void TearDown() override;

    std::filesystem::path db_path() const { return dir / "veska.sqlite"; }
    // dir/models, made at the first call so that a test can fill it before start().
    std::filesystem::path models_dir();

    std::string ask(const std::string &line) { return engine ? test::ask(*engine, line) : "<no engine>"; }
    std::string next_line() { return engine ? test::next_line(*engine) : "<no engine>"; }
    void expect_replies(std::initializer_list<Exchange> exchanges) {
        if (engine) test::expect_replies(*engine, exchanges);
    }

    TempDir dir;
    std::unique_ptr<ChildProcess> engine;

private:
    bool pass_models_dir_;
};

}  // namespace veska::test
