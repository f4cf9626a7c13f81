// A running veska-engine for one test, on a private directory with a models folder and a database, and the
// protocol lines to talk to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

#include "child_process.h"
#include "temp_dir.h"

namespace veska::test {

using quorix::testing::TempDir;

inline std::string ok_reply(const std::string &id, const std::string &result) {
    return R"({"v":0,"id":")" + id + R"(","ok":true,"result":)" + result + "}";
}
inline std::string error_reply(const std::string &id, const std::string &code, const std::string &message) {
    return R"({"v":0,"id":")" + id + R"(","ok":false,"error":{"code":")" + code + R"(","message":")" + message +
           R"("}})";
}
inline std::string request(const std::string &id, const std::string &method, const std::string &params = "") {
    std::string line = R"({"v":0,"id":")" + id + R"(","method":")" + method + "\"";
    if (!params.empty()) line += R"(,"params":)" + params;
    return line + "}";
}

// The random-weight tiny model that the whisper_tiny_model fixture generates.
inline std::filesystem::path random_tiny_model() { return QUORIX_TEST_MODELS_DIR "/ggml-tiny.bin"; }

// `to` as a hard link to `from`, or a copy where the two lie on different file systems.
inline void link_or_copy(const std::filesystem::path &from, const std::filesystem::path &to) {
    std::error_code linked;
    std::filesystem::create_hard_link(from, to, linked);
    if (linked) std::filesystem::copy_file(from, to);
}

// A sparse model file: `head` (a magic number), then a hole up to `size` bytes.
inline void sparse_model(const std::filesystem::path &path, std::uintmax_t size, std::string_view head = "lmgg") {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
    }
    std::filesystem::resize_file(path, size);  // what truncate(1) does
}

class EngineSession : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds kLimit{30};

    void SetUp() override { std::filesystem::create_directory(models_dir()); }

    // Starts the engine on the test's database and models folder.
    void start(std::map<std::string, std::optional<std::string>> env = {}) {
        SpawnOptions options;
        options.args = {"--db", (dir / "veska.sqlite").string(), "--models", models_dir().string()};
        options.working_dir = dir.path();
        options.env = std::move(env);
        options.env["TMPDIR"] = dir.path().string();
        auto child = ChildProcess::spawn(options);
        ASSERT_TRUE(child) << child.error();
        engine = std::move(*child);
        auto ready = engine->read_line(kLimit);
        ASSERT_TRUE(ready) << ready.error();
    }

    void TearDown() override {
        if (!engine) return;
        engine->close_stdin();
        auto status = engine->wait(kLimit);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 0) << engine->stderr_text();
    }

    std::filesystem::path models_dir() const { return dir / "models"; }

    // Sends one line and answers the next line of output.
    std::string ask(const std::string &line) {
        if (!engine->send_line(line)) return "<cannot send>";
        return next_line();
    }
    std::string next_line() {
        auto reply = engine->read_line(kLimit);
        return reply ? *reply : "<" + reply.error() + ">";
    }

    struct Exchange {
        const char *name;
        std::string line;
        std::string reply;
    };
    void expect_replies(std::initializer_list<Exchange> exchanges) {
        for (const Exchange &e : exchanges) EXPECT_EQ(ask(e.line), e.reply) << e.name;
    }

    TempDir dir;
    std::unique_ptr<ChildProcess> engine;
};

}  // namespace veska::test
