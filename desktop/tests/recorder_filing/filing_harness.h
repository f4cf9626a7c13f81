// What the filing tests share: a recorder service on the fake engine, the fake workspace service trusted
// through SSL_CERT_FILE, the private secret store of the keyring facility, and a profile store written for
// the test. The fake engine knows one completed meeting (kMeeting) of two segments; its meeting.set_workspace
// succeeds unless the test scripts otherwise.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_engine.h"
#include "fake_workspace/fake_workspace.h"
#include "keychain/keychain.h"
#include "profiles/profiles.h"
#include "recorder_filing/filing_endpoint.h"
#include "recorder_filing/recorder_filing_service.h"
#include "recorder_harness.h"
#include "secret_service/secret_service_store.h"
#include "temp_dir.h"

namespace quorix::testing {

inline constexpr const char *kToken = "qrx_fake_access_filing_7f3c9a";

// The engine's meeting.get result for "m-1": started 2023-11-14T22:13:20.123Z, 1.5 s long.
inline nlohmann::json meeting_detail(const nlohmann::json &workspace_id = "private:desktop-recorder",
                                     nlohmann::json transcript = nullptr,
                                     std::int64_t created_at_utc_ms = 1'700'000'000'123) {
    nlohmann::json meeting = {
        {"id", "m-1"}, {"title", "Weekly sync"}, {"created_at_utc_ms", created_at_utc_ms}, {"duration_s", 1.5}};
    if (!workspace_id.is_null()) meeting["workspace_id"] = workspace_id;
    if (transcript.is_null())
        transcript = nlohmann::json::parse(
            R"([{"text":"Hello","start_ms":0,"end_ms":900,"speaker_id":"spk-1","speaker_label":"Ana","confidence":0.9},)"
            R"({"text":"Bye","start_ms":900,"end_ms":1500}])");
    return {{"meeting", meeting}, {"transcript", transcript}, {"audio_path", "/recordings/m-1.wav"}};
}

// The body a filing of meeting_detail() sends, byte for byte.
inline const char *kExpectedBody =
    R"({"meeting":{"endedAt":"2023-11-14T22:13:21.623+00:00","id":"m-1","source":"qelm",)"
    R"("startedAt":"2023-11-14T22:13:20.123+00:00","title":"Weekly sync"},"mode":"commit","segments":[)"
    R"({"confidence":0.8999999761581421,"endMs":900,"speakerId":"spk-1","speakerLabel":"Ana","startMs":0,"text":"Hello"},)"
    R"({"confidence":null,"endMs":1500,"speakerId":null,"speakerLabel":null,"startMs":900,"text":"Bye"}]})";

inline std::string engine_script(const std::string &set_workspace_block = "reply {\"ok\":true}") {
    return "ready\non meeting.get\nreply " + meeting_detail().dump() + "\non meeting.set_workspace\n" +
           set_workspace_block + "\n";
}

// A current profile with the filing scope, for the fake's workspace.
inline profiles::DesktopProfile filing_profile(const std::string &id, const std::string &api_base) {
    profiles::DesktopProfile profile;
    profile.id = id;
    profile.workspace_id = "ws-fake-7";
    profile.workspace_slug = "fake-works";
    profile.workspace_label = "Fake Works";
    profile.user_id = "user-fake-42";
    profile.user_label = "Ada";
    profile.vertical = "consulting";
    profile.role = "owner";
    profile.scopes = {"workspace:read", "meetings:write"};
    profile.expires_at = "2099-01-01T00:00:00Z";
    profile.api_base = api_base;
    return profile;
}

class FilingHarness {
public:
    explicit FilingHarness(const std::string &script = engine_script(), recorder_filing::FilingOptions options = {})
        : engine_(script) {
        auto made = recorder_filing::RecorderFilingService::create(profiles_path(), keychain_, options);
        if (!made) ADD_FAILURE() << made.error();
        filing_ = std::make_unique<recorder_filing::RecorderFilingService>(std::move(made).value());
    }

    TrustedFakeWorkspace &workspace() { return workspace_; }
    FakeEngine &engine() { return engine_; }
    RecorderHarness &recorder() { return recorder_; }
    const keychain::Keychain &keychain() const { return keychain_; }
    recorder_filing::RecorderFilingService &filing() { return *filing_; }
    std::filesystem::path profiles_path() const { return data_ / "profiles.json"; }
    std::string endpoint_path() const { return std::string(recorder_filing::kMeetingsPath); }

    void save_profiles(const std::vector<profiles::DesktopProfile> &list) {
        profiles::ProfileStore store;
        store.profiles = list;
        auto saved = store.save(profiles_path());
        ASSERT_TRUE(saved) << saved.error();
    }
    // The usual set-up: one profile "fake-1" at the fake with its token stored.
    void connect(const std::string &id = "fake-1") {
        save_profiles({filing_profile(id, workspace_.origin())});
        auto stored = keychain_.set_token(id, kToken);
        ASSERT_TRUE(stored) << stored.error();
    }
    void complete_meeting(const std::string &id = "m-1") {
        recorder_.runtime().block_on([](recorder::RecorderService &service, std::string id) -> async::Task<void> {
            auto completed = co_await service.completed_meeting_id.lock();
            *completed = std::move(id);
        }(recorder_.service(), id));
    }
    void answer_with_receipt() {
        workspace_.always("POST", endpoint_path(), Answer::envelope({{"meetingId", "m-1"}, {"segmentCount", 2}}, 201));
    }

    // The page command's filing after its guard.
    Result<recorder_filing::RecorderFilingResult> file_completed(const std::string &profile_id = "fake-1") {
        return recorder_.runtime().block_on(
            recorder_filing::file_completed_transcript(shared_recorder(), *filing_, sink(), profile_id));
    }
    // Only `file`, with a meeting detail of the test's making.
    Result<recorder_filing::RecorderFilingResult> file(const nlohmann::json &detail = meeting_detail(),
                                                       const std::string &profile_id = "fake-1") {
        return recorder_.runtime().block_on(filing_->file(profile_id, detail));
    }
    // The meeting.set_workspace lines the engine received.
    std::vector<nlohmann::json> set_workspace_params() {
        std::vector<nlohmann::json> out;
        for (const auto &line : engine_.stdin_lines()) {
            auto request = nlohmann::json::parse(line, nullptr, false);
            if (request.is_object() && request.value("method", "") == "meeting.set_workspace")
                out.push_back(request["params"]);
        }
        return out;
    }

    // The harness owns these; the pointers only lend them.
    std::shared_ptr<recorder::RecorderService> shared_recorder() {
        return std::shared_ptr<recorder::RecorderService>(std::shared_ptr<void>(), &recorder_.service());
    }
    std::shared_ptr<events::EventSink> sink() {
        return std::shared_ptr<events::EventSink>(std::shared_ptr<void>(), &recorder_.sink());
    }

private:
    TrustedFakeWorkspace workspace_;  // first: its trust is in the environment before the client is made
    FakeEngine engine_;
    TempDir data_;
    // A loaded machine can keep the private keyring busy past the desktop's five seconds.
    keychain::Keychain keychain_{std::make_shared<secret_service::SecretServiceStore>(
        secret_service::SecretServiceOptions{.time_limit = std::chrono::minutes(1)})};
    RecorderHarness recorder_;
    std::unique_ptr<recorder_filing::RecorderFilingService> filing_;
};

}  // namespace quorix::testing
