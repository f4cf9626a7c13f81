/*
 * Builds protocol lines as text and drives a child engine process through them, one line in and
 * one line back. start_engine consumes the ready line of the process that spawn_engine made, so
 * the next read belongs to the first request. Failures are recorded in the running test, and reads
 * and waits are bounded by kEngineLimit. EngineTest::start and TearDown wrap the same functions
 * for one engine per test.
 */
#include "engine_fixture.h"

namespace veska::test {

namespace {

const std::string kReadyStart = R"({"v":0,"event":"engine.ready",)";

}  // namespace

// Both strings are pasted in unescaped, so `result` must already be JSON and `id` must need no
// escaping: "7" and "{}" give {"v":0,"id":"7","ok":true,"result":{}}.
std::string ok_reply(const std::string &id, const std::string &result) {
    return R"({"v":0,"id":")" + id + R"(","ok":true,"result":)" + result + "}";
}

std::string error_reply(const std::string &id, const std::string &code, const std::string &message) {
    return R"({"v":0,"id":")" + id + R"(","ok":false,"error":{"code":")" + code + R"(","message":")" + message +
           R"("}})";
}

std::string request(const std::string &id, const std::string &method, const std::string &params) {
    std::string line = R"({"v":0,"id":")" + id + R"(","method":")" + method + "\"";
    if (!params.empty()) line += R"(,"params":)" + params;
    return line + "}";
}

std::unique_ptr<ChildProcess> spawn_engine(const SpawnOptions &options) {
    auto child = ChildProcess::spawn(options);
    if (!child) {
        ADD_FAILURE() << child.error();
        return nullptr;
    }
    return std::move(*child);
}

std::unique_ptr<ChildProcess> start_engine(const SpawnOptions &options, std::string *ready_line) {
    auto engine = spawn_engine(options);
    if (!engine) return nullptr;
    auto ready = engine->read_line(kEngineLimit);
    if (!ready) {
        ADD_FAILURE() << "no engine.ready: " << ready.error() << "; standard error: " << engine->stderr_text();
        return nullptr;
    }
    EXPECT_EQ(ready->rfind(kReadyStart, 0), 0u) << *ready;
    if (ready_line) *ready_line = *ready;
    return engine;
}

std::string next_line(ChildProcess &engine) {
    auto line = engine.read_line(kEngineLimit);
    // Replies open with a brace, so a reason in angle brackets cannot equal one; the caller's
    // comparison fails and shows the reason.
    return line ? *line : "<" + line.error() + ">";
}

std::string ask(ChildProcess &engine, const std::string &line) {
    if (!engine.send_line(line)) return "<cannot send>";
    return next_line(engine);
}

void expect_replies(ChildProcess &engine, std::initializer_list<Exchange> exchanges) {
    for (const Exchange &e : exchanges) EXPECT_EQ(ask(engine, e.line), e.reply) << e.name;
}

std::string end_normally(ChildProcess &engine) {
    engine.close_stdin();
    // Output is drained before the wait, so the engine cannot be stuck writing it while the test
    // waits for its exit.
    auto rest = engine.read_to_end(kEngineLimit);
    EXPECT_TRUE(rest) << rest.error();
    auto status = engine.wait(kEngineLimit);
    EXPECT_TRUE(status && !status->signalled && status->code == 0) << engine.stderr_text();
    return engine.stderr_text();
}

// Standard input is left open here: the engine has to exit by itself.
std::string end_in_failure(ChildProcess &engine) {
    auto out = engine.read_to_end(kEngineLimit);
    EXPECT_TRUE(out) << out.error();
    if (out) {
        EXPECT_EQ(*out, "") << "nothing may reach standard output before engine.ready";
    }
    auto status = engine.wait(kEngineLimit);
    EXPECT_TRUE(status && !status->signalled && status->code == 1);
    return engine.stderr_text();
}

void EngineTest::start(std::map<std::string, std::optional<std::string>> env) {
    SpawnOptions spawn;
    spawn.args = {"--db", db_path().string()};
    if (pass_models_dir_) {
        spawn.args.push_back("--models");
        spawn.args.push_back(models_dir().string());
    }
    spawn.working_dir = dir.path();
    spawn.env = std::move(env);
    // Set after `env` is moved in, so the private directory wins over a TMPDIR from the caller.
    spawn.env["TMPDIR"] = dir.path().string();
    engine = start_engine(spawn);
    ASSERT_TRUE(engine);
}

void EngineTest::TearDown() {
    if (engine) end_normally(*engine);
}

std::filesystem::path EngineTest::models_dir() {
    std::filesystem::create_directories(dir / "models");
    return dir / "models";
}

}  // namespace veska::test
