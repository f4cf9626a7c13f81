// Installing the transcription model: verifying the copy in place, importing the older application's copy,
// downloading from the fake HTTPS service (trusted through SSL_CERT_FILE) with progress, every failure of
// the download, and model.load once per engine connection on the fake engine.
#include "model_harness.h"

#include "fake_engine.h"
#include "fake_workspace/fake_workspace.h"
#include "net/stall.h"
#include "processes.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using quorix::recorder::ModelSpec;
using quorix::testing::Answer;
using quorix::testing::FakeEngine;
using quorix::testing::InstallEvent;
using quorix::testing::RecorderHarness;
using quorix::testing::ScopedEnv;
using quorix::testing::TempDir;
using quorix::testing::TrustedFakeWorkspace;
using quorix::testing::install_events;
using quorix::testing::random_bytes;
using quorix::testing::read_bytes;
using quorix::testing::states_of;
using quorix::testing::write_bytes;

namespace {

constexpr const char *kModelPath = "/models/ggml-small.bin";
// 3,145,745 bytes: the 17 over 3 MiB make the size a multiple of neither 8 nor 1 MiB, so the
// generator's last word and the last 1 MiB read of the file are both partial.
constexpr std::size_t kModelSize = 3 * 1024 * 1024 + 17;

using Clock = std::chrono::steady_clock;

// A service whose model is kModelSize random bytes served by the fake at kModelPath; the older application's
// folder and HOME lie in the test's own folder.
class ModelInstall : public ::testing::Test {
protected:
    // Members are built in the order they are declared, and recorder_ comes last: when options()
    // runs here, the fake service, the environment variables and spec_ are already in place.
    // Declared above spec_, recorder_ would be given a description that is not built yet. On the
    // way down it is destroyed first, while the fake and the folders still exist.
    explicit ModelInstall(std::function<void(quorix::recorder::RecorderOptions &)> adjust = {})
        : recorder_(options(std::move(adjust))) {}

    // `adjust` runs after the defaults are set, so a derived fixture can override them, as
    // ModelInstallStall does with the 60 s stall limit. The clock lambda keeps `this`, so the
    // service must not outlive the fixture.
    quorix::recorder::RecorderOptions options(std::function<void(quorix::recorder::RecorderOptions &)> adjust) {
        auto options = quorix::testing::quick_options();
        options.model_spec = spec_;
        options.download_stall_limit = 60s;
        options.clock = [this] { return now(); };
        if (adjust) adjust(options);
        return options;
    }

    // The time is the clock's epoch plus clock_ms_, which no test here changes. Time therefore
    // stands still for the progress rule unless a fixture puts in its own clock.
    Clock::time_point now() { return Clock::time_point{} + std::chrono::milliseconds(clock_ms_.load()); }

    fs::path model() { return recorder_.service().storage().models / "ggml-small.bin"; }
    fs::path temporary() { return recorder_.service().storage().models / "ggml-small.bin.download"; }
    // Where the import looks for the older copy: below XDG_DATA_HOME, which data_home_ points at
    // `home_ / "data"`.
    fs::path legacy_model() { return home_ / "data" / "ai.quorix.veska" / "models" / "ggml-small.bin"; }
    // The parent folders are created first because the models folder need not exist before an
    // installation has run.
    void place(const fs::path &path, const std::string &bytes) {
        fs::create_directories(path.parent_path());
        write_bytes(path, bytes);
    }

    // Counts only requests for the model's path; the comparison adds 1 or 0. A result of 0 is how
    // the tests prove that an installation did without the network.
    std::size_t model_requests() {
        std::size_t n = 0;
        for (const auto &request : fake_.requests()) n += request.path() == kModelPath;
        return n;
    }
    void serve(Answer answer) { fake_.script("GET", kModelPath, std::move(answer)); }
    void serve_model() { serve(Answer{.body = served_}); }

    // One call of ensure_model_file: its outcome and the events it sent.
    struct Call {
        quorix::Status outcome;
        std::vector<InstallEvent> events;
    };
    // The sink keeps the events of earlier calls, so its length is noted first and only what came
    // after is returned. A second call that sends nothing thus yields an empty list, although the
    // events of the first are still in the sink.
    Call ensure() {
        const std::size_t before = recorder_.sink().sent().size();
        auto outcome = recorder_.ensure_model_file();
        return {outcome, install_events(recorder_.sink(), before)};
    }

    TrustedFakeWorkspace fake_;
    TempDir home_;
    ScopedEnv data_home_{"XDG_DATA_HOME", (home_ / "data").string()};
    ScopedEnv home_var_{"HOME", home_.path().string()};
    std::string served_ = random_bytes(kModelSize);
    // Built from served_ and the fake's origin, so both must stay declared above it. The size and
    // digest describe the intact bytes; the tests then vary what is on disk or what is served, not
    // the description.
    ModelSpec spec_ = quorix::testing::spec_for(served_, fake_.origin() + kModelPath);
    std::atomic<std::int64_t> clock_ms_{0};
    RecorderHarness recorder_;
};

using Strings = std::vector<std::string>;

// A copy that verifies goes straight from "checking" at 0 bytes to "ready" at the full size.
// Success also sets model_file_ready, and that flag alone makes the next call return without an
// event.
TEST_F(ModelInstall, IntactModelIsCheckedOnceAndNeverFetched) {
    place(model(), served_);
    auto first = ensure();
    ASSERT_TRUE(first.outcome) << first.outcome.error();
    ASSERT_EQ(states_of(first.events), (Strings{"checking", "ready"}));
    EXPECT_EQ(first.events[0].downloaded, 0u);
    EXPECT_EQ(first.events[1].downloaded, kModelSize);
    for (const auto &event : first.events) EXPECT_EQ(event.total, kModelSize);
    EXPECT_TRUE(recorder_.service().model_file_ready.load());

    // Remembered for the run: not even a damaged file is looked at again.
    write_bytes(model(), "damaged");
    auto second = ensure();
    ASSERT_TRUE(second.outcome);
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ(model_requests(), 0u);
}

// Both kinds of damage must lead to a download: a wrong size, and a right size with one flipped
// bit that only the digest can reveal.
TEST_F(ModelInstall, ShortOrChangedModelIsReplacedByTheDownload) {
    auto changed = served_;
    changed[kModelSize / 2] = static_cast<char>(changed[kModelSize / 2] ^ 0x40);
    for (const auto &[name, bytes] : {std::pair{"one byte short", served_.substr(0, kModelSize - 1)},
                                      std::pair{"one byte changed", changed}}) {
        // The first round leaves the flag set. Without this reset the second round would succeed
        // at once, send no events and leave the changed file in place.
        recorder_.service().model_file_ready.store(false);
        place(model(), bytes);
        serve_model();
        auto call = ensure();
        ASSERT_TRUE(call.outcome) << name << ": " << call.outcome.error();
        const auto states = states_of(call.events);
        // Five is the least a download can send: "checking", "downloading" at 0 bytes, at least
        // one progress report, "verifying" and "ready".
        ASSERT_GE(states.size(), 5u) << name;
        EXPECT_EQ(states[0], "checking") << name;
        EXPECT_EQ(states[1], "downloading") << name;
        EXPECT_EQ(states[states.size() - 2], "verifying") << name;
        EXPECT_EQ(states.back(), "ready") << name;
        // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so that a mismatch does not
        // print two strings of 3 MiB each.
        EXPECT_TRUE(read_bytes(model()) == served_) << name;
    }
    EXPECT_EQ(model_requests(), 2u);
}

TEST_F(ModelInstall, VerifiedOlderCopyIsImportedWithoutNetwork) {
    place(legacy_model(), served_);
    auto call = ensure();
    ASSERT_TRUE(call.outcome) << call.outcome.error();
    EXPECT_EQ(states_of(call.events), (Strings{"checking", "copying", "ready"}));
    EXPECT_TRUE(read_bytes(model()) == served_);
    EXPECT_TRUE(read_bytes(legacy_model()) == served_) << "the older copy stays in place";
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_EQ(model_requests(), 0u);
}

// The older copy is verified before "copying" is announced, so a bad one leaves no trace in the
// events: "downloading" follows "checking" directly.
TEST_F(ModelInstall, OlderCopyThatDoesNotVerifyIsLeftAndTheDownloadRuns) {
    auto wrong = served_;
    wrong[0] = static_cast<char>(wrong[0] ^ 1);
    place(legacy_model(), wrong);
    serve_model();
    auto call = ensure();
    ASSERT_TRUE(call.outcome) << call.outcome.error();
    const auto states = states_of(call.events);
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[1], "downloading");
    EXPECT_EQ(std::count(states.begin(), states.end(), "copying"), 0);
    EXPECT_TRUE(read_bytes(model()) == served_);
    EXPECT_EQ(model_requests(), 1u);
}

TEST_F(ModelInstall, WithoutDataRootThereIsNoImport) {
    place(legacy_model(), served_);
    // The service already exists at this point, so the test also shows that the data root is
    // looked up during the call, not when the service is built. The older copy is intact and would
    // be imported if either variable led to it.
    ScopedEnv no_data_home("XDG_DATA_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    serve_model();
    auto call = ensure();
    ASSERT_TRUE(call.outcome) << call.outcome.error();
    const auto states = states_of(call.events);
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[0], "checking");
    EXPECT_EQ(states[1], "downloading");
    EXPECT_EQ(model_requests(), 1u);
}

// The progress rule as the page sees it; with a clock that never moves only whole-percent steps are reported.
TEST_F(ModelInstall, ProgressWithAStillClockFollowsTheWholePercent) {
    // A wrong model is put in place first so that there is an inode to compare with after the
    // installation.
    place(model(), "an older, wrong model");
    struct stat before {};
    ASSERT_EQ(::stat(model().c_str(), &before), 0);
    serve_model();
    auto call = ensure();
    ASSERT_TRUE(call.outcome) << call.outcome.error();

    const auto &events = call.events;
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0].state, "checking");
    EXPECT_EQ(events[1].state, "downloading");
    EXPECT_EQ(events[1].downloaded, 0u);
    std::uint64_t last_percent = 0;
    std::size_t i = 2;
    // One percent is 31,457.45 bytes, so 31,457 bytes still count as 0 % and 31,458 as 1 %. With
    // time standing still each report must reach a higher whole percent than the one before;
    // several may be skipped when a chunk is large.
    for (; i < events.size() && events[i].state == "downloading"; ++i) {
        const std::uint64_t percent = events[i].downloaded * 100 / kModelSize;
        EXPECT_GT(percent, last_percent) << "event " << i << " at " << events[i].downloaded << " bytes";
        last_percent = percent;
    }
    // The loop stops at the first event that is not "downloading", and exactly two must remain:
    // "verifying" and "ready".
    ASSERT_EQ(i, events.size() - 2);
    EXPECT_EQ(events[i - 1].downloaded, kModelSize) << "the last chunk reports 100 %";
    EXPECT_EQ(events[i].state, "verifying");
    EXPECT_EQ(events[i].downloaded, kModelSize);
    EXPECT_EQ(events[i + 1].state, "ready");
    EXPECT_EQ(events[i + 1].downloaded, kModelSize);

    // Put in place by a rename: a new file, not the old one rewritten; nothing left beside it.
    struct stat after {};
    ASSERT_EQ(::stat(model().c_str(), &after), 0);
    // The old file holds its inode until the rename replaces it, so the new file, written beside
    // it, cannot have been given the same number.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_TRUE(read_bytes(model()) == served_);
    EXPECT_FALSE(fs::exists(temporary()));

    const auto requests = fake_.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The body must come as it is stored: a compressed one would have a length other than the size
    // in the description.
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "identity");
    EXPECT_EQ(requests[0].header("User-Agent"), "Quorix/0.2.0-beta.7");
}

class ModelInstallRunningClock : public ModelInstall {
protected:
    // Every reading of the clock is 2 s after the one before, so every chunk is reported.
    ModelInstallRunningClock()
        : ModelInstall([this](quorix::recorder::RecorderOptions &options) {
              // The readings are 2 s, 4 s, 6 s and so on. The counter is atomic so that the clock
              // may be read from more than one thread.
              options.clock = [this] { return Clock::time_point{} + std::chrono::seconds(2 * ++ticks_); };
          }) {}
    std::atomic<std::int64_t> ticks_{0};
};

// By the percentage rule alone there could be at most 101 reports, the opening one at 0 bytes and
// one for each of 1 to 100 %. More than 102 can therefore only come from the time rule.
TEST_F(ModelInstallRunningClock, ProgressIsAlsoReportedAfterTwoStillSeconds) {
    serve_model();
    auto call = ensure();
    ASSERT_TRUE(call.outcome) << call.outcome.error();
    std::vector<std::uint64_t> counts;
    for (const auto &event : call.events)
        if (event.state == "downloading") counts.push_back(event.downloaded);
    // Many more reports than percentages: the same whole percent is reported again after a pause.
    EXPECT_GT(counts.size(), 102u);
    bool repeated_percent = false;
    for (std::size_t i = 1; i < counts.size(); ++i) {
        EXPECT_GT(counts[i], counts[i - 1]);
        repeated_percent |= counts[i] * 100 / kModelSize == counts[i - 1] * 100 / kModelSize;
    }
    EXPECT_TRUE(repeated_percent);
    EXPECT_EQ(counts.back(), kModelSize);
}

// The cases share one service and run one after another. No reset is needed between them because a
// failure leaves model_file_ready false, which is checked at the end of each round. The older,
// wrong model must survive every failure byte for byte: it is replaced only after a download has
// verified.
TEST_F(ModelInstall, FailedDownloadsLeaveNothingAndTheNextCallStartsOver) {
    const std::string existing = "an older, wrong model";
    place(model(), existing);
    struct Case {
        const char *name;
        Answer answer;
        std::string error;      // exact, or the start of the text when `prefix`
        bool prefix = false;
        std::optional<std::uint64_t> verifying{};  // the count "verifying" reports, when it comes
    };
    // The size is enforced as early as it can be known. A declared length that differs is refused
    // before any "verifying", and a body without a length fails once it exceeds the wanted size. A
    // body that ends one byte early looks complete, so it gets as far as "verifying" with
    // 3,145,744 bytes and fails there.
    const Case cases[] = {
        {"declared one byte short", Answer{.body = served_, .declared_length = kModelSize - 1},
         "The transcription model has an unexpected download size"},
        {"no length, one byte too many", Answer{.body = served_ + "x", .framing = Answer::Framing::UntilClose},
         "The transcription model is larger than expected"},
        {"not found", Answer::empty(404), "The transcription model download failed: HTTP status 404 Not Found"},
        {"server error", Answer::empty(503),
         "The transcription model download failed: HTTP status 503 Service Unavailable"},
        {"no length, one byte short",
         Answer{.body = served_.substr(0, kModelSize - 1), .framing = Answer::Framing::UntilClose},
         "The downloaded transcription model failed checksum verification", false, kModelSize - 1},
        {"chunked, one byte changed",
         Answer{.body = served_.substr(0, kModelSize - 1) + "?", .framing = Answer::Framing::Chunked},
         "The downloaded transcription model failed checksum verification", false, kModelSize},
        {"dropped mid-body", Answer{.body = served_, .drop_after_body_bytes = kModelSize / 2},
         "The transcription model download was interrupted: ", true},
        {"no answer at all", Answer{.drop_instead_of_answer = true}, "Could not download the transcription model: ",
         true},
    };
    for (const auto &c : cases) {
        serve(c.answer);
        auto call = ensure();
        ASSERT_FALSE(call.outcome) << c.name;
        if (c.prefix) {
            EXPECT_TRUE(call.outcome.error().starts_with(c.error)) << c.name << ": " << call.outcome.error();
            EXPECT_GT(call.outcome.error().size(), c.error.size()) << c.name << ": the cause is named";
        } else {
            EXPECT_EQ(call.outcome.error(), c.error) << c.name;
        }
        const auto states = states_of(call.events);
        // The shortest failure is "checking", "downloading" and "error", as when the server
        // answers 404.
        ASSERT_GE(states.size(), 3u) << c.name;
        EXPECT_EQ(states[0], "checking") << c.name;
        EXPECT_EQ(states[1], "downloading") << c.name;
        EXPECT_EQ(states.back(), "error") << c.name;
        // The closing "error" event reports 0 bytes, however much had arrived before the failure.
        EXPECT_EQ(call.events.back().downloaded, 0u) << c.name;
        if (c.verifying) {
            ASSERT_EQ(states[states.size() - 2], "verifying") << c.name;
            EXPECT_EQ(call.events[states.size() - 2].downloaded, *c.verifying) << c.name;
        } else {
            EXPECT_EQ(std::count(states.begin(), states.end(), "verifying"), 0) << c.name;
        }
        EXPECT_FALSE(fs::exists(temporary())) << c.name;
        EXPECT_EQ(read_bytes(model()), existing) << c.name;
        EXPECT_FALSE(recorder_.service().model_file_ready.load()) << c.name;
    }

    // The same service tries again from "checking": an earlier failure is not remembered.
    serve_model();
    auto retried = ensure();
    ASSERT_TRUE(retried.outcome) << retried.outcome.error();
    EXPECT_EQ(states_of(retried.events).front(), "checking");
    EXPECT_EQ(states_of(retried.events).back(), "ready");
    EXPECT_TRUE(read_bytes(model()) == served_);
}

class ModelInstallStall : public ModelInstall {
protected:
    ModelInstallStall()
        : ModelInstall([](quorix::recorder::RecorderOptions &options) { options.download_stall_limit = 1s; }) {}
};

// The fake sends 1,048,581 bytes, a third of the body, and then waits at the gate. The connection
// stays open, so only the 1 s stall limit can end the call.
TEST_F(ModelInstallStall, StalledDownloadFailsAfterTheLimit) {
    auto gate = std::make_shared<quorix::testing::Gate>();
    serve(Answer{.body = served_, .mid_body = quorix::testing::Pause{.gate = gate}, .mid_body_at = kModelSize / 3});
    auto call = ensure();
    // Opened only after the call has returned, since the body would go on otherwise, and before
    // the first ASSERT, which would leave the test with the fake still waiting at the gate.
    gate->open();
    ASSERT_FALSE(call.outcome);
    EXPECT_EQ(call.outcome.error(),
              "The transcription model download was interrupted: " + quorix::net::stall_description(1s));
    EXPECT_EQ(states_of(call.events).back(), "error");
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_FALSE(fs::exists(model()));
}

// A path below a plain file counts as a missing model, so "checking" passes and the failure comes
// from creating the folder. That happens before any request is sent, and the file in the way is
// left as it was.
TEST_F(ModelInstall, PlainFileWhereTheModelsFolderShouldBe) {
    place(recorder_.service().storage().models, "not a folder");
    auto call = ensure();
    ASSERT_FALSE(call.outcome);
    EXPECT_EQ(call.outcome.error(), "Could not create recorder model storage: " +
                                        std::make_error_code(std::errc::not_a_directory).message());
    EXPECT_EQ(states_of(call.events), (Strings{"checking", "error"}));
    EXPECT_EQ(model_requests(), 0u);
    EXPECT_EQ(read_bytes(recorder_.service().storage().models), "not a folder");
}

TEST_F(ModelInstall, UninspectableModelEndsAtChecking) {
    fs::create_directories(model().parent_path());
    // A link that points to itself: following it fails with ELOOP, which is neither "missing" nor
    // "different". The call then ends without an "error" event, unlike the failures of a download.
    fs::create_symlink(model(), model());
    auto call = ensure();
    ASSERT_FALSE(call.outcome);
    EXPECT_EQ(call.outcome.error(),
              "Could not inspect the transcription model at " + model().string() + ": Too many levels of symbolic links");
    EXPECT_EQ(states_of(call.events), (Strings{"checking"}));
}

TEST_F(ModelInstall, LoopbackDownloadBypassesTheProxy) {
    // A port nobody listens on.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one and getsockname tells which. The socket never
    // listens and is closed again, so a download sent through this proxy would be refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length), 0);
    ::close(s);
    ScopedEnv proxy("https_proxy", "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));

    serve_model();
    auto call = ensure();
    ASSERT_TRUE(call.outcome) << call.outcome.error();
    EXPECT_TRUE(read_bytes(model()) == served_);
}

// Calls the import step directly, because ensure_model_file verifies the source first and would
// not reach these failures with such files.
TEST_F(ModelInstall, ImportThatDoesNotVerifyIsRemovedAndLeftoversGoFirst) {
    auto &service = recorder_.service();
    auto &runtime = recorder_.runtime();
    const auto source = home_ / "source.bin";

    // The copy differs from the description (the source changed after it was checked): removed, model untouched.
    write_bytes(source, "changed since it was checked");
    // The copy itself is verified, not just the source, so a source that changes between the check
    // and the copy cannot become the installed model.
    auto unverified = runtime.block_on(service.copy_verified_model(&recorder_.sink(), spec_, source, model()));
    ASSERT_FALSE(unverified);
    EXPECT_EQ(unverified.error(), "The existing Veska model failed verification");
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_FALSE(fs::exists(model()));

    // A leftover of an earlier failed copy is removed before the next copy, even one that fails.
    write_bytes(temporary(), "leftover");
    // The source does not exist, yet the leftover must be gone afterwards: the temporary file is
    // removed before the source is opened.
    auto failed = runtime.block_on(service.copy_verified_model(&recorder_.sink(), spec_, home_ / "gone", model()));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not import the existing Veska model: " +
                                  std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_FALSE(fs::exists(temporary()));

    write_bytes(source, served_);
    write_bytes(temporary(), "leftover");
    auto imported = runtime.block_on(service.copy_verified_model(&recorder_.sink(), spec_, source, model()));
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_TRUE(read_bytes(model()) == served_);
    EXPECT_FALSE(fs::exists(temporary()));
}

// Three calls of ensure_model lead to two model.load requests. The loaded flag belongs to the
// connection, so the second call finds it set and sends nothing, while the new engine's connection
// starts without it.
TEST(ModelLoad, OncePerConnectionAndAgainForANewEngine) {
    FakeEngine fake("ready\non model.load\nreply {\"loaded\":true,\"name\":\"small\"}\non die\nexit 0\n");
    RecorderHarness recorder;
    auto first = recorder.ensure();
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(recorder.ensure_model(*first));
    ASSERT_TRUE(recorder.ensure_model(*first));
    EXPECT_TRUE((*first)->model_loaded().load());

    (void)recorder.request(*first, "die");
    // The exit is noticed asynchronously. Without this wait, ensure() could still hand back the
    // old connection.
    ASSERT_TRUE(quorix::testing::eventually([&] { return !(*first)->alive(); }, 10s));
    auto second = recorder.ensure();
    ASSERT_TRUE(second) << second.error();
    // `first` still holds the old connection, so its address cannot have been reused and a
    // different pointer means a new object.
    ASSERT_NE(second->get(), first->get());
    ASSERT_TRUE(recorder.ensure_model(*second));

    std::vector<std::string> loads;
    // The engine's input also carries the "die" request, so only model.load lines are collected.
    for (const auto &line : fake.stdin_lines()) {
        auto request = nlohmann::json::parse(line);
        if (request["method"] == "model.load") loads.push_back(request["params"].dump());
    }
    EXPECT_EQ(loads, (std::vector<std::string>{R"({"name":"small"})", R"({"name":"small"})"}));
}

// The script answers the first model.load with an error and the second with success. A refusal
// must leave the loaded flag false; were it set, the second call would succeed without asking the
// engine again.
TEST(ModelLoad, RefusalIsPassedOnAndAskedAgain) {
    FakeEngine fake("ready\non model.load\nerror model load failed: Model small is not downloaded\n"
                    "on model.load\nreply {\"loaded\":true,\"name\":\"small\"}\n");
    RecorderHarness recorder;
    auto connection = recorder.ensure();
    ASSERT_TRUE(connection) << connection.error();
    auto refused = recorder.ensure_model(*connection);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "model load failed: Model small is not downloaded");
    EXPECT_FALSE((*connection)->model_loaded().load());
    ASSERT_TRUE(recorder.ensure_model(*connection));
    EXPECT_TRUE((*connection)->model_loaded().load());
}

}  // namespace
