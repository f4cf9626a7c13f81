// The recorder page's commands state, start and stop, on the fake engine, with the browser link wired as
// the application wires it and a paired extension listening: what the page is answered, what the engine is
// sent, and what the extension hears of the recording.
#include "linked_recorder.h"

#include "json/writer.h"
#include "recorder_service/page_commands.h"

#include "../recorder_service/model_harness.h"
#include "fake_engine.h"
#include "processes.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace quorix;
using quorix::testing::FakeEngine;
using quorix::testing::LinkClient;
using quorix::testing::LinkedRecorder;

namespace {

// Compared with the whole welcome text, so the application version in it has to follow the one the
// link reports.
constexpr const char *kNoWelcomeRecording =
    R"({"type":"welcome","schema_version":1,"app_version":"0.2.0-beta.7","recording":null})";
// The default microphone is listed second and the speaker has no default flag, so the snapshot
// must choose one by its flag and the other by its place. The quotes in the name of mic-b check
// the escaping on the way through.
const std::string kDevices =
    R"({"mic":[{"id":"mic-a","name":"Mic A","is_default":false},{"id":"mic-b","name":"Mic \"B\"","is_default":true}],)"
    R"("system":[{"id":"Speakers","name":"Speakers"}],"permissions":{"mic":true,"screen":false,"screen_known":true}})";
const std::string kModelBytes = "a stand-in for the transcription model";
// The model as these tests describe it: the stand-in's size and digest, at an address that finds no server.
recorder::RecorderOptions options_with_model() {
    auto options = quorix::testing::quick_recorder_options();
    options.model_spec = quorix::testing::spec_for(kModelBytes, "https://127.0.0.1:1/ggml-small.bin");
    return options;
}

// `methods` is appended as further blocks, so each needs its own "on" line and a closing newline.
// Device list and model load are answered the same way each time, however often they are asked.
std::string engine_script(const std::string &methods = "") {
    return "ready\non device.list\nreply " + kDevices + "\non model.load\nreply {\"loaded\":true,\"name\":\"small\"}\n" +
           methods;
}

// The time is passed as text and spliced in as a bare JSON number, so the expected digits are
// exactly those written in the test.
std::string started_text(const std::string &id, const std::string &at) {
    return R"({"type":"recording_state","state":"started","recording_id":")" + id + R"(","started_at_utc_ms":)" + at + "}";
}
// A stopped message repeats the time at which the recording started; it carries no end time.
std::string stopped_text(const std::string &id, const std::string &at) {
    return R"({"type":"recording_state","state":"stopped","recording_id":")" + id + R"(","started_at_utc_ms":)" + at + "}";
}

// The methods of the requests the engine received, in order.
std::vector<std::string> methods(const FakeEngine &engine) {
    // The list runs over all engine starts and includes the hello that opens each one. A line that
    // is not JSON or has no method throws and so fails the test.
    std::vector<std::string> out;
    for (const auto &line : engine.stdin_lines()) out.push_back(nlohmann::json::parse(line).at("method"));
    return out;
}

// Calls the command bodies directly, on the recorder's own runtime, with the link as the observer
// that hears of recordings.
class RecorderCommands : public ::testing::Test {
protected:
    // The answer as the page receives it: the JSON value in the order it was written, or the error text.
    using Answer = Result<nlohmann::ordered_json>;

    // The page's call of one command through its body; the answer as the page receives it.
    Answer call(const std::string &name, const nlohmann::json &args = nlohmann::json::object()) {
        auto service = recorder.shared_service();
        auto events = recorder.events();
        std::shared_ptr<recorder::RecordingObserver> link = recorder.link();
        // An absent key and a null both become "no choice", while an empty string would be handed
        // on as a choice. The contains() check has to come first, since indexing a const JSON
        // object with a missing key is undefined.
        auto optional_text = [&](const char *key) -> std::optional<std::string> {
            if (!args.contains(key) || args[key].is_null()) return std::nullopt;
            return args[key].get<std::string>();
        };
        // block_on holds the calling thread until the command has finished, so two commands
        // overlap only when they are called from different threads.
        if (name == "desktop_recorder_state")
            return recorder.runtime().block_on(recorder::desktop_recorder_state(service, events, link));
        if (name == "desktop_recorder_start")
            return recorder.runtime().block_on(recorder::desktop_recorder_start(
                service, events, link, args.at("meetingName").get<std::string>(), optional_text("microphoneDeviceId"),
                optional_text("speakerDeviceId")));
        if (name == "desktop_recorder_stop")
            return recorder.runtime().block_on(recorder::desktop_recorder_stop(service, events, link));
        return fail("unknown command " + name);
    }
    // The state command's answer as the page reads it (a failure is a test failure).
    nlohmann::ordered_json snapshot() {
        auto answer = call("desktop_recorder_state");
        EXPECT_TRUE(answer.ok()) << answer.error();
        // After a failed command the caller gets a null value and the test runs on. Checks for a
        // null member could then still pass, but the failure has been recorded above.
        return answer.ok() ? *answer : nlohmann::ordered_json();
    }
    Answer start(const std::string &name, const nlohmann::json &mic = nullptr, const nlohmann::json &speaker = nullptr) {
        // The defaults send JSON null for both devices, which call() turns into no choice at all.
        return call("desktop_recorder_start",
                    {{"meetingName", name}, {"microphoneDeviceId", mic}, {"speakerDeviceId", speaker}});
    }

    void SetUp() override {
        // The model file is put in place before each test, so the recorder finds it and has
        // nothing to download. The members are built by then, so the data folder exists.
        std::filesystem::create_directories(recorder.model_file().parent_path());
        quorix::testing::write_bytes(recorder.model_file(), kModelBytes);
    }

    // The states of the model.install progress the recorder window was sent, without the download's.
    std::vector<std::string> install_states() {
        std::vector<std::string> states;
        for (const auto &event : recorder.events()->events()) {
            // The progress is nested: the event's payload names "model.install" and holds a second
            // payload with the state. The object check must come first because value() throws on
            // anything else. A run of checking, downloading, error comes out as checking, error.
            if (event.payload.is_object() && event.payload.value("event", "") == "model.install" &&
                (event.payload["payload"]["state"] != "downloading"))
                states.push_back(event.payload["payload"]["state"]);
        }
        return states;
    }

    // Must stay ahead of the recorder: members are destroyed in reverse order, so the service
    // shuts down before its engine's fake goes away.
    FakeEngine engine{engine_script()};
    LinkedRecorder recorder{options_with_model()};
};

TEST_F(RecorderCommands, TheSnapshotIsWrittenByteForByte) {
    auto client = recorder.pair(kNoWelcomeRecording);
    auto answer = snapshot();
    const std::string models = (recorder.data_dir() / "recorder" / "models").string();
    // The dump keeps the order in which the answer was built, so a moved key fails this as much as
    // a changed value. mic-b is selected for its flag, Speakers as the first of a list without
    // one. System capture is true although the device list denies the screen permission, since it
    // is read from the engine's capabilities.
    EXPECT_EQ(json::dump(answer),
              R"({"engineReady":true,"engineVersion":"0.0.0-fake","modelReady":true,"modelSource":")" + models +
              R"(","modelError":null,"microphones":[{"id":"mic-a","name":"Mic A","isDefault":false},)"
              R"({"id":"mic-b","name":"Mic \"B\"","isDefault":true}],"speakers":[{"id":"Speakers","name":"Speakers",)"
              R"("isDefault":false}],"selectedMicrophoneId":"mic-b","selectedSpeakerId":"Speakers",)"
              R"("microphonePermission":true,"systemCaptureSupported":true,"recordingId":null})");
}

TEST_F(RecorderCommands, DevicesAreSelectedAndReadStrictly) {
    // An empty `microphones` marks a case that must fail. An empty device list is written "[]" and
    // is a success.
    struct Case {
        const char *name;
        std::string devices;  // the device.list result
        std::string selected;  // "mic speaker" as JSON, or the error's beginning
        std::string microphones;
    };
    // The permission is false here, unlike in kDevices, so the check at the end shows that the
    // answer follows the engine's list.
    const std::string mic = R"("permissions":{"mic":false})";
    // The flag may be left out, which reads as false, but null is refused. Most of the expected
    // errors stop after "column " because the comparison covers just the beginning of the message.
    const Case cases[] = {
        {"none flagged: the first of each",
         R"({"mic":[{"id":"a","name":"A"},{"id":"b","name":"B","is_default":false}],"system":[{"id":"s","name":"S"},{"id":"t","name":"T"}],)" + mic + "}",
         R"("a" "s")", R"([{"id":"a","name":"A","isDefault":false},{"id":"b","name":"B","isDefault":false}])"},
        {"two flagged: the first flagged",
         R"({"mic":[{"id":"a","name":"A"},{"id":"b","name":"B","is_default":true},{"id":"c","name":"C","is_default":true}],"system":[],)" + mic + "}",
         R"("b" null)", R"([{"id":"a","name":"A","isDefault":false},{"id":"b","name":"B","isDefault":true},{"id":"c","name":"C","isDefault":true}])"},
        {"empty lists", R"({"mic":[],"system":[],)" + mic + "}", "null null", "[]"},
        {"a null default flag", R"({"mic":[{"id":"a","name":"A","is_default":null}],"system":[],)" + mic + "}",
         "Veska returned invalid audio devices: invalid type: null, expected a boolean at line 1 column ", ""},
        {"no permissions", R"({"mic":[],"system":[]})",
         "Veska returned invalid audio devices: missing field `permissions` at line 1 column ", ""},
        {"permissions without mic", R"({"mic":[],"permissions":{"screen":true},"system":[]})",
         "Veska returned invalid audio devices: missing field `mic` at line 1 column ", ""},
        {"a device without a name", R"({"mic":[{"id":"a"}],"system":[],)" + mic + "}",
         "Veska returned invalid audio devices: missing field `name` at line 1 column ", ""},
        {"not an object", "[]", "Veska returned invalid audio devices: invalid type: a list, expected struct DeviceList at line 1 column 2", ""},
    };
    std::string script = "ready\n";
    // One block per case, used up in order, so the calls below must run through the cases in the
    // same order. model.load needs one block: once the model is loaded it is not asked for again.
    for (const auto &c : cases) script += "on device.list\nreply " + c.devices + "\n";
    script += "on model.load\nreply {}\n";
    engine.script(script);
    for (const auto &c : cases) {
        auto answer = call("desktop_recorder_state");
        if (c.microphones.empty()) {
            ASSERT_FALSE(answer.ok()) << c.name;
            // Cutting the error to the expected length makes this a prefix check; the full text is
            // printed when it fails.
            EXPECT_EQ(answer.error().substr(0, c.selected.size()), c.selected) << c.name << ": " << answer.error();
            continue;
        }
        ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error();
        EXPECT_EQ(json::dump((*answer)["selectedMicrophoneId"]) + " " + json::dump((*answer)["selectedSpeakerId"]),
                  c.selected) << c.name;
        EXPECT_EQ(json::dump((*answer)["microphones"]), c.microphones) << c.name;
        EXPECT_EQ((*answer)["microphonePermission"], false) << c.name;
    }
}

TEST_F(RecorderCommands, EngineVersionAndSystemCaptureComeFromTheReadiness) {
    struct Case {
        const char *name;
        std::string payload;
        std::string version;
        bool capture;
    };
    // A version that is missing or not a string becomes "unknown". The capability counts only as
    // an element of a list: the bare string "capture-system" gives false.
    const Case cases[] = {
        {"both given", R"("capabilities":["x","capture-system"],"engine_version":"1.2.3")", "1.2.3", true},
        {"no version, no capabilities", "", "unknown", false},
        {"a numeric version, capabilities not a list", R"("capabilities":"capture-system","engine_version":7)", "unknown", false},
        {"capabilities without system capture", R"("capabilities":["capture-mic"],"engine_version":"1")", "1", false},
    };
    for (const auto &c : cases) {
        // Without this an empty payload would leave a trailing comma and make the event invalid
        // JSON.
        const std::string comma = c.payload.empty() ? "" : ",";
        // The script's plain "ready" line is replaced by a hand-written readiness event, so substr
        // drops those first six characters and keeps the device and model blocks.
        engine.script(R"(stdout {"event":"engine.ready","payload":{"protocol_version":0)" + comma + c.payload +
                      "},\"seq\":1,\"v\":0}\n" + engine_script().substr(std::string("ready\n").size()));
        // Version and capabilities come with an engine's start, so a running engine would go on
        // showing those of the case before.
        recorder.runtime().block_on(recorder.service().shutdown());  // the next call starts this engine
        auto answer = snapshot();
        EXPECT_EQ(answer["engineVersion"], c.version) << c.name;
        EXPECT_EQ(answer["systemCaptureSupported"], c.capture) << c.name;
        EXPECT_EQ(answer["engineReady"], true) << c.name;
    }
}

TEST_F(RecorderCommands, TheFirstStateCallBringsTheRecorderUpTheNextOnlyListsDevices) {
    auto first = snapshot();
    EXPECT_EQ(first["modelReady"], true);
    EXPECT_EQ(methods(engine), (std::vector<std::string>{"engine.hello", "device.list", "model.load"}));
    // The number counts all requests to this engine: hello is 1, device.list 2 and model.load 3.
    EXPECT_EQ(engine.stdin_lines().back(), R"({"id":"desktop-3","method":"model.load","params":{"name":"small"},"v":0})");
    const auto events = recorder.events()->events().size();

    auto second = snapshot();
    // The model still reads as ready although the second call sent no model.load: the service
    // remembers the first success.
    EXPECT_EQ(second, first);
    EXPECT_EQ(methods(engine), (std::vector<std::string>{"engine.hello", "device.list", "model.load", "device.list"}));
    EXPECT_EQ(engine.stdin_lines().back(), R"({"id":"desktop-4","method":"device.list","params":{},"v":0})");
    EXPECT_EQ(recorder.events()->events().size(), events);  // no model.install progress either
    EXPECT_EQ(engine.starts().size(), 1u);
}

TEST_F(RecorderCommands, AModelThatIsNotReadyIsReportedAndTriedAgain) {
    constexpr const char *kCorrupted = "model load failed: Model small is corrupted and cannot be loaded";
    // Two model.load blocks, used in order: the first call is refused and the second accepted.
    engine.script("ready\non device.list\nreply " + kDevices + "\non model.load\nerror " + kCorrupted +
                  "\non model.load\nreply {}\n");
    // A model failure does not fail the command. It travels inside the snapshot, in the engine's
    // own words, and the rest of the answer stays usable.
    auto refused = snapshot();
    EXPECT_EQ(refused["modelReady"], false);
    EXPECT_EQ(refused["modelError"], kCorrupted);
    EXPECT_EQ(refused["engineReady"], true);
    auto accepted = snapshot();
    EXPECT_EQ(accepted["modelReady"], true);
    EXPECT_EQ(accepted["modelError"], nullptr);
    // A second model.load without a second hello: the retry goes to the engine that is already
    // running.
    EXPECT_EQ(methods(engine),
              (std::vector<std::string>{"engine.hello", "device.list", "model.load", "device.list", "model.load"}));
}

TEST_F(RecorderCommands, AModelFileThatCannotBeInstalledIsReportedAndTriedAgain) {
    // Takes away the file that SetUp wrote, so the recorder has to try a download, which cannot
    // succeed at the spec's address.
    std::filesystem::remove(recorder.model_file());
    std::vector<std::string> states;
    for (int call_number = 1; call_number <= 2; ++call_number) {
        auto answer = snapshot();
        EXPECT_EQ(answer["engineReady"], true);
        EXPECT_EQ(answer["modelReady"], false);
        // The type is checked because get() throws on null; a missing error then fails the prefix
        // check below instead of ending the test.
        const std::string error = answer["modelError"].is_string() ? answer["modelError"].get<std::string>() : "";
        EXPECT_EQ(error.rfind("Could not download the transcription model: ", 0), 0u) << error;
        EXPECT_EQ(answer["microphones"].size(), 2u);
        // The expected list grows with each call, as the events are kept: after the second it is
        // checking, error, checking, error.
        states.insert(states.end(), {"checking", "error"});  // each call tries again from the start
        EXPECT_EQ(install_states(), states);
    }
    // With no model file in place model.load is not sent, but the devices are still listed on both
    // calls.
    EXPECT_EQ(methods(engine), (std::vector<std::string>{"engine.hello", "device.list", "device.list"}));
}

TEST_F(RecorderCommands, TwoStateCallsAtOnceRunOneAfterTheOther) {
    // The delayed device list keeps the first call busy long enough for the second to arrive in
    // the middle of it.
    engine.script("ready\non device.list\nsleep 300\nreply " + kDevices + "\non model.load\nreply {}\n");
    // The async policy forces a thread for each call. A deferred call would run inside get(), and
    // the two would then not overlap at all.
    auto first = std::async(std::launch::async, [&] { return call("desktop_recorder_state"); });
    auto second = std::async(std::launch::async, [&] { return call("desktop_recorder_state"); });
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(*a, *b);
    // One verification of the model file, one engine, one model.load: the later call found them done.
    EXPECT_EQ(install_states(), (std::vector<std::string>{"checking", "ready"}));
    EXPECT_EQ(engine.starts().size(), 1u);
    // The second device.list comes after model.load, so the later call waited for the whole of the
    // first. Interleaved calls could have listed the devices twice before loading the model.
    EXPECT_EQ(methods(engine), (std::vector<std::string>{"engine.hello", "device.list", "model.load", "device.list"}));
}

TEST_F(RecorderCommands, AnEngineThatCannotStartFailsTheStateCommand) {
    // The path is not created, so starting the engine fails before any request is sent.
    const auto missing = recorder.data_dir() / "no-engine";
    ::setenv("QUORIX_VESKA_ENGINE", missing.c_str(), 1);
    // Unlike a model problem, which is reported within the snapshot, a missing engine leaves
    // nothing to answer with and fails the command.
    auto answer = call("desktop_recorder_state");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "QUORIX_VESKA_ENGINE does not point to a file: " + missing.string());
}

TEST_F(RecorderCommands, StartSendsTheTrimmedNameAndTheChoicesAndTellsTheExtension) {
    engine.script(engine_script(
        "on recording.start\nreply {\"recording_id\":\"rec-1\",\"started_at_utc_ms\":1700000000000}\n"));
    auto client = recorder.pair(kNoWelcomeRecording);
    auto answer = start("  Standup  ", nullptr, "Speakers");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(json::dump(*answer), R"({"recording_id":"rec-1","started_at_utc_ms":1700000000000})");
    // The id is desktop-3 after the hello and model.load: a start prepares the model but lists no
    // devices. The unchosen microphone is sent as null and is not replaced by mic-b, the default
    // the snapshot would select.
    EXPECT_EQ(engine.stdin_lines().back(),
              R"({"id":"desktop-3","method":"recording.start","params":{"chunk_seconds":2,"meeting_name":"Standup",)"
              R"("mic_device":null,"system_device":"Speakers","workspace_id":"private:desktop-recorder"},"v":0})");
    EXPECT_EQ(client->next_text(), started_text("rec-1", "1700000000000"));
    // The service keeps the id from the engine's answer, so later snapshots show the running
    // recording.
    EXPECT_EQ(snapshot()["recordingId"], "rec-1");

    // A newly paired extension is welcomed with the recording.
    recorder.pair(R"({"type":"welcome","schema_version":1,"app_version":"0.2.0-beta.7","recording":)"
                  R"({"recording_id":"rec-1","state":"started","started_at_utc_ms":1700000000000}})");
}

TEST_F(RecorderCommands, ANameOfWhiteSpaceIsRefusedAfterTheModelSteps) {
    // The ideographic space U+3000 and the no-break space U+00A0 are trimmed like ASCII white
    // space, so a name made of them counts as empty.
    for (const char *name : {"", "   ", "\u3000", " \t\n\u3000\u00a0 "}) {
        auto answer = start(name, "mic-a", nullptr);
        ASSERT_FALSE(answer.ok()) << name;
        EXPECT_EQ(answer.error(), "Give this recording a name before starting") << name;
    }
    // Five refused starts cost one hello and one model.load, and no recording.start was sent.
    EXPECT_EQ(methods(engine), (std::vector<std::string>{"engine.hello", "model.load"}));
}

TEST_F(RecorderCommands, WhatTheEngineAnswersAStartDecidesWhatTheDesktopKeeps) {
    struct Case {
        const char *name;
        std::string block;                  // the fake's answer to recording.start
        std::string error;                  // none: success
        std::string recording_id;           // the snapshot's afterwards (JSON)
        std::string told;                   // the extension's message, "" for none
    };
    // The cases build on each other. A refusal or an unusable id leaves r1 in place, while a valid
    // id is kept even when the clock is bad: r2 replaces r1 although that start answers with an
    // error and the extension hears nothing. 9223372036854775808 is one more than a signed 64-bit
    // integer holds; a negative clock is accepted.
    const Case cases[] = {
        {"started", "reply {\"recording_id\":\"r1\",\"started_at_utc_ms\":5}", "", R"("r1")", started_text("r1", "5")},
        {"a refusal", "error a recording is already active", "a recording is already active", R"("r1")", ""},
        {"no id", "reply {\"started_at_utc_ms\":5}", "Veska did not return a recording identifier", R"("r1")", ""},
        {"a numeric id", "reply {\"recording_id\":7,\"started_at_utc_ms\":5}", "Veska did not return a recording identifier",
         R"("r1")", ""},
        {"a fractional clock", "reply {\"recording_id\":\"r2\",\"started_at_utc_ms\":1.5}",
         "Veska did not return the recording clock", R"("r2")", ""},
        {"a clock beyond 64 bits", "reply {\"recording_id\":\"r3\",\"started_at_utc_ms\":9223372036854775808}",
         "Veska did not return the recording clock", R"("r3")", ""},
        {"no clock", "reply {\"recording_id\":\"r4\"}", "Veska did not return the recording clock", R"("r4")", ""},
        {"a negative clock", "reply {\"recording_id\":\"r5\",\"started_at_utc_ms\":-1700000000000}", "", R"("r5")",
         started_text("r5", "-1700000000000")},
    };
    std::string script;
    // One recording.start block per case, used in order, so the calls below must follow the same
    // order.
    for (const auto &c : cases) script += "on recording.start\n" + c.block + "\n";
    engine.script(engine_script(script));
    auto client = recorder.pair();
    for (const auto &c : cases) {
        // The desktop does not refuse a start while it holds a recording; each one goes to the
        // engine, whose answer decides.
        auto answer = start("Standup");
        if (c.error.empty()) {
            EXPECT_TRUE(answer.ok()) << c.name << ": " << answer.error();
        } else {
            ASSERT_FALSE(answer.ok()) << c.name;
            EXPECT_EQ(answer.error(), c.error) << c.name;
        }
        // The dump keeps the JSON quotes, which is why the expected ids are written with them.
        EXPECT_EQ(json::dump(snapshot()["recordingId"]), c.recording_id) << c.name;
        // Nothing reaches the extension between two started messages that are not its own.
        if (!c.told.empty()) {
            EXPECT_EQ(client->next_text(), c.told) << c.name;
        }
    }
}

TEST_F(RecorderCommands, StopAnswersTheEngineAndEndsTheRecordingForTheExtension) {
    // The two recording.stop blocks are used in order: the first refuses the stop made while idle,
    // the second ends the recording.
    engine.script(engine_script("on recording.stop\nerror no recording is active\n"
                                "on recording.start\nreply {\"recording_id\":\"rec-1\",\"started_at_utc_ms\":42}\n"
                                "on recording.stop\nreply {\"audio_path\":\"/r/rec-1.wav\",\"duration_s\":2.5,\"meeting_id\":\"m-1\"}\n"));
    auto client = recorder.pair();
    // The desktop does not turn an idle stop away by itself. It asks the engine and returns the
    // engine's refusal.
    auto idle = call("desktop_recorder_stop");
    ASSERT_FALSE(idle.ok());
    EXPECT_EQ(idle.error(), "no recording is active");
    EXPECT_EQ(snapshot()["recordingId"], nullptr);

    ASSERT_TRUE(start("Standup").ok());
    EXPECT_EQ(client->next_text(), started_text("rec-1", "42"));  // the refused stop told it nothing
    auto stopped = call("desktop_recorder_stop");
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ(json::dump(*stopped), R"({"audio_path":"/r/rec-1.wav","duration_s":2.5,"meeting_id":"m-1"})");
    // The engine's answer has no start time, so the 42 comes from what was kept when the recording
    // began.
    EXPECT_EQ(client->next_text(), stopped_text("rec-1", "42"));
    EXPECT_EQ(snapshot()["recordingId"], nullptr);
    // The value sits behind an asynchronous lock, so it is taken through the runtime. It holds the
    // meeting_id from the engine's answer to the stop.
    auto completed = recorder.runtime().block_on(recorder.service().completed_meeting_id.lock());
    EXPECT_EQ(*completed, "m-1");
}

TEST_F(RecorderCommands, ARecordingEndsWithTheEngineThatRunsIt) {
    const std::string script = engine_script(
        "on recording.start\nreply {\"recording_id\":\"rec-1\",\"started_at_utc_ms\":42}\n"
        "on recording.stop\nerror no recording is active\n");
    engine.script(script);
    auto client = recorder.pair();
    auto kill_engine = [&] {
        // ensure_engine hands back the running connection here, so the process killed is the one
        // that holds the recording.
        auto connection = recorder.runtime().block_on(recorder.service().ensure_engine(recorder.events()));
        ASSERT_TRUE(connection.ok());
        ASSERT_EQ(::kill(*(*connection)->pid(), SIGKILL), 0);
        // The process may be gone before the connection notices. Waiting for alive() to turn false
        // makes the next command start a new engine instead of using the dead connection.
        ASSERT_TRUE(quorix::testing::wait_until([&] { return !(*connection)->alive(); }));
    };

    // The engine dies mid-recording: the next snapshot has no recording, and the extension hears so.
    ASSERT_TRUE(start("Standup").ok());
    EXPECT_EQ(client->next_text(), started_text("rec-1", "42"));
    kill_engine();
    auto after = snapshot();
    EXPECT_EQ(after["recordingId"], nullptr);
    EXPECT_EQ(client->next_text(), stopped_text("rec-1", "42"));
    // The snapshot itself started the second engine; the recording was not carried over to it.
    EXPECT_EQ(engine.starts().size(), 2u);

    // The same, found by a stop: the new engine's refusal is answered and the recording is forgotten.
    ASSERT_TRUE(start("Standup").ok());
    EXPECT_EQ(client->next_text(), started_text("rec-1", "42"));
    kill_engine();
    // This stop starts a new engine, which knows of no recording and refuses. The recording is
    // still dropped, because the engine that ran it is gone.
    auto refused = call("desktop_recorder_stop");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "no recording is active");
    EXPECT_EQ(client->next_text(), stopped_text("rec-1", "42"));
    EXPECT_EQ(snapshot()["recordingId"], nullptr);

    // While its engine lives, a refused stop keeps the recording.
    ASSERT_TRUE(start("Standup").ok());
    EXPECT_EQ(client->next_text(), started_text("rec-1", "42"));
    EXPECT_FALSE(call("desktop_recorder_stop").ok());
    // The refusal has the same text as the one above, but here the engine that started the
    // recording is still alive. What decides is the engine's life, not the error.
    EXPECT_EQ(snapshot()["recordingId"], "rec-1");
}

}  // namespace
