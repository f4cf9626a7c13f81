// Downloading models from a loopback server of our own that plays the model repository: progress steps,
// refusals, broken and stalled transfers, concurrency, and a downloaded model that then loads.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loopback_http_server.h"
#include "model_files.h"
#include "whisper/model_fetch.h"
#include "whisper/whisper_engine.h"

namespace {

using namespace veska::whisper;
using namespace std::chrono_literals;
using testing::StartsWith;
using veska::test::HttpConnection;
using veska::test::LoopbackHttpServer;
using veska::test::make_model_file;
using quorix::testing::TempDir;

constexpr std::uint64_t kMiB = 1024 * 1024;
// 27 MiB, the same limit that the catalogue tests expect for this model.
constexpr std::uint64_t kQuantisedTinyMin = 28'311'552;  // smallest accepted ggml-tiny-q5_1.bin

// A model-like body: the ggml magic number, then a byte pattern.
std::string model_body(std::size_t size, std::string_view magic = "lmgg") {
    std::string body(size, '\0');
    // The values run 0, 7, 14 up to 245, then 252 % 251 = 1, and repeat after 251 bytes.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i * 7 % 251);
    // Overwrites the first bytes instead of inserting, so the body keeps the requested size.
    body.replace(0, magic.size(), magic);
    return body;
}

// Collects progress reports; lets a test wait for one.
class ProgressLog {
public:
    // The returned function holds a pointer to this log, so the log has to outlive the download
    // that reports to it. It may run on a download thread while the test thread reads, hence the
    // lock.
    ProgressObserver observer() {
        return [this](std::uint8_t percent) {
            std::lock_guard lock(mutex_);
            reports_.push_back(percent);
            changed_.notify_all();
        };
    }
    // Returns int because gtest prints std::uint8_t values as characters.
    std::vector<int> reports() {
        std::lock_guard lock(mutex_);
        return {reports_.begin(), reports_.end()};
    }
    // Searches all reports so far, not just the next one, so a percentage that arrived before the
    // call is found at once. Returns false if it has not come within 60 seconds.
    bool wait_for(std::uint8_t percent) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] {
            return std::find(reports_.begin(), reports_.end(), percent) != reports_.end();
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_.
    std::vector<std::uint8_t> reports_;
};

// The repository: the first path segment picks the behaviour, the rest is the model's file name. "stall"
// holds tiny-q5_1 after its first 3 MiB until the test releases it, and serves other models whole.
class ModelDownload : public testing::Test {
protected:
    // The body is 28,323,897 bytes, just over the minimum for tiny-q5_1, so it installs as that
    // model but is too short for base-q5_1.
    ModelDownload()
        : body_(model_body(kQuantisedTinyMin + 12'345)),
          server_([this](HttpConnection &c) { serve(c); }) {}

    // Runs for each request the server receives. The branch for the held tiny-q5_1 must stay ahead
    // of the general /stall/ one, which would otherwise serve it whole.
    void serve(HttpConnection &c) {
        const std::string &path = c.path();
        if (path.starts_with("/stall/") && path.ends_with("/ggml-tiny-q5_1.bin")) {
            // Announces the full length but sends 3 MiB, so the client knows that more is due and
            // keeps waiting.
            c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n");
            c.send(std::string_view(body_).substr(0, 3 * kMiB));
            c.hold();
        } else if (path.starts_with("/length/") || path.starts_with("/stall/")) {
            c.send_response(200, "OK", body_);
        } else if (path.starts_with("/missing/")) {
            c.send_response(404, "Not Found", "no such model");
        } else if (path.starts_with("/unavailable/")) {
            c.send_response(503, "Service Unavailable", "");
        } else if (path.starts_with("/drop/")) {
            // Announces the whole body and returns after half of it, so the client sees the
            // transfer end early.
            c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n");
            c.send(std::string_view(body_).substr(0, body_.size() / 2));
        } else if (path.starts_with("/no-length/")) {
            // With no Content-Length, closing the connection is what marks the end of the body.
            c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            c.send(body_);
        } else if (path.starts_with("/redirect/")) {
            // Keeps the file name and changes the first segment: /redirect/ggml-tiny-q5_1.bin
            // leads to /length/ggml-tiny-q5_1.bin.
            c.send_response(302, "Found", "", {"Location: /length/" + path.substr(path.rfind('/') + 1)});
        } else if (path.starts_with("/riff/")) {
            c.send_response(200, "OK", model_body(body_.size(), "RIFF"));
        } else if (path.starts_with("/short/")) {
            // The magic number is right here, so size is the sole ground for refusing it.
            c.send_response(200, "OK", model_body(2 * kMiB));
        } else if (path.starts_with("/file/")) {
            c.send_response(200, "OK", quorix::testing::read_bytes(veska::test::random_tiny_model()));
        } else {
            c.send_response(500, "Internal Server Error", "");
        }
    }

    // Replaces any base_url in settings, so a test passes just the timings it cares about. Engines
    // made in one test share the same models folder.
    std::shared_ptr<WhisperEngine> engine(const std::string &behaviour, DownloadSettings settings = {}) {
        settings.base_url = server_.base_url() + "/" + behaviour;
        auto created = WhisperEngine::new_with_models_dir(models_dir(), settings);
        EXPECT_TRUE(created.ok());
        return created.value();
    }
    std::filesystem::path models_dir() const { return dir_.path() / "models"; }
    std::filesystem::path file_of(const std::string &name) const { return models_dir() / ("ggml-" + name + ".bin"); }
    // Where a transfer is written until it is complete; the tests check that it is gone after
    // success and failure alike.
    std::filesystem::path partial_of(const std::string &name) const {
        return models_dir() / ("ggml-" + name + ".bin.download");
    }
    // Runs discovery anew, so the answer combines the files in the folder with what the engine
    // knows of running downloads.
    ModelStatus status_in_map(WhisperEngine &e, const std::string &name) {
        for (const auto &model : e.discover_models()) {
            if (model.name == name) return model.status;
        }
        return ModelMissing{};
    }

    TempDir dir_;
    std::string body_;
    // Declared last so that it is built after body_ and destroyed before it: serve reads body_
    // while the server runs.
    LoopbackHttpServer server_;
};

TEST_F(ModelDownload, ReportsEveryPercentOnceAndInstallsTheFile) {
    DownloadSettings settings;
    // Far longer than the test takes, so reports come from percent steps alone and their list is
    // predictable.
    settings.report_interval = 1h;
    auto e = engine("length", settings);
    e->discover_models();
    ProgressLog progress;
    ASSERT_TRUE(e->download_model("tiny-q5_1", progress.observer()).ok());

    std::vector<int> expected;
    // Holds as long as the body arrives in pieces smaller than one percent, about 283,000 bytes; a
    // larger piece could skip a number.
    for (int p = 0; p <= 100; ++p) expected.push_back(p);
    expected.push_back(100);  // the end of the body reports 100 once more
    EXPECT_EQ(progress.reports(), expected);

    EXPECT_EQ(std::filesystem::file_size(file_of("tiny-q5_1")), body_.size());  // the folder was created
    EXPECT_EQ(veska::test::first_bytes(file_of("tiny-q5_1"), 64), body_.substr(0, 64));
    EXPECT_FALSE(std::filesystem::exists(partial_of("tiny-q5_1")));
    EXPECT_EQ(status_in_map(*e, "tiny-q5_1"), ModelStatus(ModelAvailable{}));
}

TEST_F(ModelDownload, WithoutALengthEveryReportIsZeroUntilTheEnd) {
    DownloadSettings settings;
    settings.report_interval = 0ms;  // report every chunk
    auto e = engine("no-length", settings);
    ProgressLog progress;
    ASSERT_TRUE(e->download_model("tiny-q5_1", progress.observer()).ok());
    auto reports = progress.reports();
    // At least two zeros before the final 100, so the check on the remaining reports is not made
    // on an empty or single-entry list.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.back(), 100);
    reports.pop_back();
    EXPECT_THAT(reports, testing::Each(0));
    EXPECT_EQ(std::filesystem::file_size(file_of("tiny-q5_1")), body_.size());
}

TEST_F(ModelDownload, FollowsARedirect) {
    auto e = engine("redirect");
    ASSERT_TRUE(e->download_model("tiny-q5_1").ok());
    EXPECT_EQ(std::filesystem::file_size(file_of("tiny-q5_1")), body_.size());
    // One request for the redirect and one for its target.
    EXPECT_EQ(server_.requests(), 2);
}

TEST_F(ModelDownload, ARefusedRequestChangesNoFile) {
    std::filesystem::create_directories(models_dir());
    // The installed file starts with GGUF while served bodies start with lmgg or RIFF, so its
    // first bytes show whether it was replaced.
    make_model_file(file_of("small"), 439'353'344, "GGUF");
    auto e = engine("missing");
    e->discover_models();
    ProgressLog progress;
    EXPECT_EQ(e->download_model("small", progress.observer()).error(), "Download failed with status: 404 Not Found");
    // Not left in the download set: the same request fails the same way.
    EXPECT_EQ(e->download_model("small").error(), "Download failed with status: 404 Not Found");
    // The status is checked before any progress is reported.
    EXPECT_TRUE(progress.reports().empty());
    EXPECT_EQ(std::filesystem::file_size(file_of("small")), 439'353'344u);
    EXPECT_EQ(veska::test::first_bytes(file_of("small"), 4), "GGUF");
    EXPECT_FALSE(std::filesystem::exists(partial_of("small")));
    EXPECT_EQ(status_in_map(*e, "small"), ModelStatus(ModelAvailable{}));

    EXPECT_EQ(engine("unavailable")->download_model("small").error(),
              "Download failed with status: 503 Service Unavailable");
}

TEST_F(ModelDownload, ABrokenTransferRemovesItsPartialFileAndKeepsTheOldModel) {
    std::filesystem::create_directories(models_dir());
    // An installed model of exactly the smallest accepted size, so discovery must call it
    // available again once the transfer has failed.
    make_model_file(file_of("tiny-q5_1"), kQuantisedTinyMin, "GGUF");
    auto e = engine("drop");
    e->discover_models();
    auto result = e->download_model("tiny-q5_1");
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), StartsWith("Failed to read chunk: "));
    EXPECT_FALSE(std::filesystem::exists(partial_of("tiny-q5_1")));
    EXPECT_EQ(std::filesystem::file_size(file_of("tiny-q5_1")), kQuantisedTinyMin);
    EXPECT_EQ(veska::test::first_bytes(file_of("tiny-q5_1"), 4), "GGUF");
    // The map shows the model as the folder holds it, not the failed download's last percentage.
    EXPECT_EQ(status_in_map(*e, "tiny-q5_1"), ModelStatus(ModelAvailable{}));
}

TEST_F(ModelDownload, AStalledTransferFails) {
    DownloadSettings settings;
    // Short, so that the test ends quickly: the server sends 3 MiB and then nothing more.
    settings.stall_limit = 300ms;
    auto e = engine("stall", settings);
    auto result = e->download_model("tiny-q5_1");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Failed to read chunk: no data received for 300 milliseconds");
    EXPECT_FALSE(std::filesystem::exists(partial_of("tiny-q5_1")));
    EXPECT_FALSE(std::filesystem::exists(file_of("tiny-q5_1")));
}

TEST_F(ModelDownload, NoServerMeansTheDownloadNeverStarts) {
    DownloadSettings settings;
    // Nothing is expected to listen on port 1. The address is loopback, so plain http is allowed
    // and the failure comes from connecting.
    settings.base_url = "http://127.0.0.1:1";
    auto created = WhisperEngine::new_with_models_dir(models_dir(), settings);
    ASSERT_TRUE(created.ok());
    EXPECT_THAT(created.value()->download_model("tiny").error(), StartsWith("Failed to start download: "));
}

TEST_F(ModelDownload, PlainHttpIsRefusedForARemoteAddress) {
    DownloadSettings settings;
    // The .invalid domain is reserved and never resolves, so the test cannot reach a real host.
    settings.base_url = "http://models.invalid/whisper";
    auto created = WhisperEngine::new_with_models_dir(models_dir(), settings);
    ASSERT_TRUE(created.ok());
    auto result = created.value()->download_model("tiny");
    EXPECT_THAT(result.error(), StartsWith("Failed to start download: "));
    EXPECT_THAT(result.error(), testing::HasSubstr("http"));
}

struct RejectedBody {
    const char *behaviour;
    std::string error;
};

// Both transfers finish without a network error, so what stops them is the check made between the
// end of the body and the installation. The riff body is long enough and fails on its magic
// number; the short one has 2 * 1,048,576 = 2,097,152 bytes and fails on size.
TEST_F(ModelDownload, ACompleteBodyThatIsNoModelIsNotInstalled) {
    const RejectedBody cases[] = {
        {"riff", "Downloaded model tiny-q5_1 is not a model file: Invalid model file: missing GGML/GGUF magic "
                 "number. Found: \"RIFF\""},
        {"short", "Downloaded model tiny-q5_1 is incomplete: 2097152 bytes, expected at least 28311552"},
    };
    for (const auto &c : cases) {
        auto e = engine(c.behaviour);
        EXPECT_EQ(e->download_model("tiny-q5_1").error(), c.error) << c.behaviour;
        EXPECT_FALSE(std::filesystem::exists(partial_of("tiny-q5_1"))) << c.behaviour;
        EXPECT_FALSE(std::filesystem::exists(file_of("tiny-q5_1"))) << c.behaviour;
        EXPECT_EQ(status_in_map(*e, "tiny-q5_1"), ModelStatus(ModelMissing{})) << c.behaviour;
    }
}

TEST_F(ModelDownload, AnUnknownNameIsRefusedEveryTime) {
    auto e = engine("length");
    EXPECT_EQ(e->download_model("whisper-xl").error(), "Unsupported model: whisper-xl");
    // The repeat shows that a refused name is not left marked as downloading, which would change
    // the message.
    EXPECT_EQ(e->download_model("whisper-xl").error(), "Unsupported model: whisper-xl");
    // The name is refused before any connection is made.
    EXPECT_EQ(server_.requests(), 0);
}

// While a download runs: a second one of the same model is refused, discovery keeps its progress (with no
// model file yet, and with a short one), and the model cannot be loaded. When it fails, all of that ends.
TEST_F(ModelDownload, ARunningDownloadOwnsItsModel) {
    DownloadSettings settings;
    // Long enough that the held transfer does not end as stalled while the checks below run.
    settings.stall_limit = 60s;
    auto e = engine("stall", settings);
    e->discover_models();
    ProgressLog progress;
    // Written by the download thread, so it must not be read before the join.
    quorix::Status first;
    std::thread download([&] { first = e->download_model("tiny-q5_1", progress.observer()); });

    // 3 MiB of the body have arrived.
    const auto percent = static_cast<std::uint8_t>(3.0 * kMiB / static_cast<double>(body_.size()) * 100.0);
    // 3,145,728 of 28,323,897 bytes is 11.1 percent, cut to 11. No further data comes until the
    // release, so once 11 is seen the state stays put for the checks that follow.
    ASSERT_TRUE(progress.wait_for(percent));
    EXPECT_EQ(e->download_model("tiny-q5_1").error(), "Download already in progress for model: tiny-q5_1");
    EXPECT_EQ(status_in_map(*e, "tiny-q5_1"), ModelStatus(ModelDownloading{percent}));
    // At 5 MiB the file would be judged corrupted by its size; while the download runs, its
    // progress takes precedence.
    make_model_file(file_of("tiny-q5_1"), 5 * kMiB);
    EXPECT_EQ(status_in_map(*e, "tiny-q5_1"), ModelStatus(ModelDownloading{percent}));
    EXPECT_EQ(e->load_model("tiny-q5_1").error(), "Model tiny-q5_1 is currently downloading");
    // Another model's download runs to its end meanwhile (the body is too short for base-q5_1).
    EXPECT_THAT(e->download_model("base-q5_1").error(), StartsWith("Downloaded model base-q5_1 is incomplete"));

    // Has to come before the join, which would otherwise wait for the stall limit to run out.
    server_.release();  // the server ends the transfer halfway
    download.join();
    ASSERT_FALSE(first.ok());
    EXPECT_THAT(first.error(), StartsWith("Failed to read chunk: "));
    // With the download over, the 5 MiB file is judged by its size again.
    EXPECT_EQ(status_in_map(*e, "tiny-q5_1"), ModelStatus(ModelCorrupted{5 * kMiB, kQuantisedTinyMin}));
    EXPECT_FALSE(std::filesystem::exists(partial_of("tiny-q5_1")));
}

TEST_F(ModelDownload, ADownloadedModelLoads) {
    auto e = engine("file");
    ASSERT_TRUE(e->download_model("tiny").ok());
    EXPECT_EQ(std::filesystem::file_size(file_of("tiny")), std::filesystem::file_size(veska::test::random_tiny_model()));
    ASSERT_TRUE(e->load_model("tiny").ok());
    EXPECT_EQ(e->current_model(), "tiny");
}

// One call to add: the bytes that arrive, the time since the start, and the percentage it should
// report, or nullopt for silence.
struct ThrottleStep {
    std::uint64_t bytes;
    std::chrono::milliseconds at;
    std::optional<std::uint8_t> report;
};

TEST(ProgressThrottle, ReportsWholePercentStepsAndAfterQuietIntervals) {
    // Times are counted from a fixed point rather than read from the clock, so the test neither
    // sleeps nor depends on speed.
    const auto start = ProgressThrottle::Clock::time_point{};
    struct Case {
        const char *name;
        std::uint64_t total;
        std::vector<ThrottleStep> steps;
    };
    // In the first case 5 of 1000 bytes is 0 percent and stays silent, 10 gives 1, 15 is still 1
    // and silent, and 45 gives 4. In the second, 2000 ms after the last report the 1 is repeated,
    // and 500 ms later it is not. With an unknown total the percentage stays 0 and only time
    // triggers a report. From 100 percent on, each call reports even with no new bytes, which is
    // where the second 100 at the end of a download comes from.
    const Case cases[] = {
        {"percent steps", 1000, {{5, 0ms, std::nullopt}, {5, 0ms, 1}, {5, 0ms, std::nullopt}, {30, 0ms, 4}}},
        {"a quiet interval repeats the percentage", 1000, {{15, 0ms, 1}, {1, 2000ms, 1}, {1, 2500ms, std::nullopt}}},
        {"unknown total", 0, {{500, 0ms, std::nullopt}, {500, 1999ms, std::nullopt}, {500, 2000ms, 0}}},
        {"exactly 100 is always reported", 100, {{100, 0ms, 100}, {0, 0ms, 100}}},
        {"more than announced is capped at 255", 100, {{200, 0ms, 200}, {1000, 0ms, 255}, {1, 0ms, 255}}},
    };
    for (const auto &c : cases) {
        ProgressThrottle throttle(c.total, 2000ms, start);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto &step = c.steps[i];
            EXPECT_EQ(throttle.add(step.bytes, start + step.at), step.report) << c.name << ", step " << i;
        }
    }
}

TEST(HttpStatusText, CodeAndReasonPhrase) {
    EXPECT_EQ(http_status_text(404), "404 Not Found");
    EXPECT_EQ(http_status_text(451), "451 Unavailable For Legal Reasons");
    // A code without a known phrase gives the number alone, with no trailing space.
    EXPECT_EQ(http_status_text(599), "599");
}

TEST(LoopbackAddress, OnlyThisMachine) {
    EXPECT_TRUE(is_loopback_address("http://127.0.0.1:8080/models"));
    EXPECT_TRUE(is_loopback_address("http://[::1]:8080"));
    EXPECT_TRUE(is_loopback_address("http://localhost:1/x"));
    EXPECT_FALSE(is_loopback_address("http://127.0.0.2:8080"));
    // The whole host name must match; beginning with localhost is not enough.
    EXPECT_FALSE(is_loopback_address("http://localhost.example.com/"));
    EXPECT_FALSE(is_loopback_address("https://huggingface.co/x"));
    // Text that cannot be parsed as an address is answered with false.
    EXPECT_FALSE(is_loopback_address("not a url"));
}

}  // namespace
