// A real veska-engine on a database in a private directory, driven like a client: requests are answered by
// id while every event on the way is kept in arrival order, and tests wait for events with generous
// deadlines. For runs against the private PulseAudio server of with-pulse, with speech played into its
// virtual microphone.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine_fixture.h"
#include "model_files.h"
#include "pulse_test_support.h"

namespace veska::test {

using namespace std::chrono_literals;

// Plays a file into the virtual microphone; the future holds paplay's status once the sound has been played
// out.
inline std::future<int> play_into_microphone(const std::filesystem::path &file) {
    return play(required_env("QUORIX_PULSE_MIC_SINK"), file);
}

inline const std::filesystem::path kJfk = QUORIX_TEST_DATA_DIR "/audio/jfk.wav";
inline const std::filesystem::path kEspeak = QUORIX_TEST_DATA_DIR "/audio/espeak-budget-meeting.wav";

class EngineSession {
public:
    struct Reply {
        nlohmann::json line;  // the whole response line
        bool ok() const { return line.value("ok", false); }
        const nlohmann::json &result() const { return line["result"]; }
        std::string code() const { return line["error"]["code"]; }
        std::string message() const { return line["error"]["message"]; }
    };

    // Starts the engine with --db DIR/veska.sqlite and, with `with_model`, --models holding the random-weight
    // tiny model as ggml-tiny.bin. DIR is a private directory, or `dir` for an engine that starts where an
    // earlier one ended.
    explicit EngineSession(bool with_model = false, std::optional<std::filesystem::path> dir = std::nullopt)
        : root_(dir ? *dir : dir_.path()) {
        SpawnOptions options;
        options.args = {"--db", db_path().string()};
        if (with_model) {
            const auto models = root_ / "models";
            std::filesystem::create_directories(models);
            if (!std::filesystem::is_symlink(models / "ggml-tiny.bin"))
                std::filesystem::create_symlink(random_tiny_model(), models / "ggml-tiny.bin");
            options.args.push_back("--models");
            options.args.push_back(models.string());
        }
        options.working_dir = root_;
        child_ = spawn_engine(options);
        if (!child_) return;
        auto ready = next_line(10s);
        EXPECT_TRUE(ready && (*ready)["event"] == "engine.ready");
    }

    // A failed test shows what the engine said on standard error.
    ~EngineSession() {
        if (child_ && ::testing::Test::HasFailure()) {
            std::size_t levels = 0, loud = 0;
            for (const auto &e : events_)
                if (e["event"] == "audio.level") {
                    ++levels;
                    if (e["payload"]["mic"].get<double>() > 0.05) ++loud;
                }
            std::fprintf(stderr, "engine: %zu lines, %zu levels (%zu loud); standard error:\n%s\n", lines_.size(),
                         levels, loud, child_->stderr_text().c_str());
        }
    }

    std::filesystem::path dir() const { return root_; }
    std::filesystem::path db_path() const { return root_ / "veska.sqlite"; }
    std::filesystem::path recordings_dir() const { return root_ / "recordings"; }
    ChildProcess &child() { return *child_; }

    void send(const std::string &method, const nlohmann::json &params = nullptr, const std::string &id = "") {
        nlohmann::json line = {{"v", 0}, {"id", id.empty() ? next_id() : id}, {"method", method}};
        if (!params.is_null()) line["params"] = params;
        EXPECT_TRUE(child_->send_line(line.dump()));
    }

    // Sends a request and reads until its reply; events on the way are kept.
    Reply request(const std::string &method, const nlohmann::json &params = nullptr,
                  std::chrono::milliseconds limit = 30s) {
        const std::string id = next_id();
        send(method, params, id);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto line = next_line(remaining(deadline));
            if (!line) {
                ADD_FAILURE() << "no reply to " << method;
                return {nlohmann::json::object()};
            }
            if (line->value("id", "") == id) return {*line};
        }
    }

    // Reads until an event satisfies `match` (events already read count too, from `from` on); the event's
    // index in events(), or nullopt at the limit.
    std::optional<std::size_t> wait_for_event(const std::function<bool(const nlohmann::json &)> &match,
                                              std::chrono::milliseconds limit = 30s, std::size_t from = 0) {
        for (std::size_t i = from; i < events_.size(); ++i)
            if (match(events_[i])) return i;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto line = next_line(remaining(deadline));
            if (!line) return std::nullopt;
            if (line->contains("event") && match(*line)) return events_.size() - 1;
        }
    }
    std::optional<std::size_t> wait_for_event(const std::string &name, std::chrono::milliseconds limit = 30s,
                                              std::size_t from = 0) {
        return wait_for_event([&](const nlohmann::json &e) { return e["event"] == name; }, limit, from);
    }

    // Every line read so far and the events among them, in order.
    const std::vector<nlohmann::json> &lines() const { return lines_; }
    const std::vector<nlohmann::json> &events() const { return events_; }
    std::vector<nlohmann::json> payloads(const std::string &event) const {
        std::vector<nlohmann::json> out;
        for (const auto &e : events_)
            if (e["event"] == event) out.push_back(e["payload"]);
        return out;
    }

    // Reads the rest of the output after standard input was closed; false when it does not end in time.
    bool read_to_end(std::chrono::milliseconds limit = 60s) {
        auto rest = child_->read_to_end(limit);
        if (!rest) return false;
        std::size_t at = 0;
        while (at < rest->size()) {
            std::size_t end = rest->find('\n', at);
            if (end == std::string::npos) end = rest->size();
            keep(rest->substr(at, end - at));
            at = end + 1;
        }
        return true;
    }

    std::optional<nlohmann::json> next_line(std::chrono::milliseconds limit) {
        auto line = child_->read_line(limit);
        if (!line) return std::nullopt;
        return keep(*line);
    }

private:
    static std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return std::max(left, std::chrono::milliseconds(1));
    }
    std::string next_id() { return "r" + std::to_string(++ids_); }
    nlohmann::json keep(const std::string &text) {
        nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
        EXPECT_FALSE(line.is_discarded()) << text;
        lines_.push_back(line);
        if (line.contains("event")) events_.push_back(line);
        return line;
    }

    quorix::testing::TempDir dir_;
    std::filesystem::path root_;
    std::unique_ptr<ChildProcess> child_;
    std::vector<nlohmann::json> lines_;
    std::vector<nlohmann::json> events_;
    int ids_ = 0;
};

}  // namespace veska::test
