// The recorder page's three commands on the service: state, start and stop.
//
// Each runs under the operation lock from its first step to its answer, so the commands and transcript
// filing run one at a time. The recording ids change only under their own locks, taken one after the other
// inside the operation lock; the observer hears of a change only once every lock is released.
#include "recorder_service/recorder_service.h"

#include "base/sentence.h"
#include "text/utf8.h"

#include <cstdint>
#include <limits>

namespace quorix::recorder {

namespace {

// Marks a recording that no workspace has received yet.
constexpr const char *kPrivateWorkspace = "private:desktop-recorder";
constexpr int kChunkSeconds = 2;

nlohmann::json text_or_null(const std::optional<std::string> &text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// The string member `key` of an engine result, if it is one.
std::optional<std::string> string_member(const nlohmann::json &result, const char *key) {
    auto found = result.find(key);  // none for a result that is not an object
    if (found == result.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The member `key` as a signed 64-bit integer: written without fraction and within range.
std::optional<std::int64_t> signed_member(const nlohmann::json &result, const char *key) {
    auto found = result.find(key);
    if (found == result.end()) return std::nullopt;
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

bool ActiveRecording::runs_on(const std::shared_ptr<EngineConnection> &connection) const {
    auto owner = engine.lock();
    return owner && owner == connection && owner->alive();
}

async::Task<Result<RecorderStateSnapshot>> RecorderService::state(std::shared_ptr<events::EventSink> events,
                                                                  std::shared_ptr<RecordingObserver> observer) {
    RecorderStateSnapshot snapshot;
    bool recording_ended = false;
    {
        auto operation = co_await operation_lock.lock();

        // A model file that cannot be made ready is reported in the snapshot; the engine is still brought up.
        std::optional<std::string> model_error;
        auto model_file = co_await ensure_model_file(events);
        if (!model_file) model_error = model_file.error();

        auto engine = co_await ensure_engine(events);
        if (!engine) co_return fail(engine.error());
        std::shared_ptr<EngineConnection> connection = std::move(*engine);

        auto listed = co_await connection->request("device.list", nlohmann::json::object());
        if (!listed) co_return fail(listed.error());
        auto devices = read_device_list(*listed);
        if (!devices) co_return fail(with_cause("Veska returned invalid audio devices", devices.error()));

        if (model_file) {
            auto loaded = co_await ensure_model(connection);
            if (!loaded) model_error = loaded.error();
        }

        snapshot.engine_version = engine_version_of(connection->ready());
        snapshot.model_ready = connection->model_loaded().load();
        snapshot.model_source = storage().models.string();
        snapshot.model_error = std::move(model_error);
        snapshot.selected_microphone_id = selected_device_id(devices->mic);
        snapshot.selected_speaker_id = selected_device_id(devices->system);
        snapshot.microphones = std::move(devices->mic);
        snapshot.speakers = std::move(devices->system);
        snapshot.microphone_permission = devices->permissions.mic;
        snapshot.system_capture_supported = supports_system_capture(connection->ready());

        auto active = co_await active_recording_id.lock();
        if (*active && !(*active)->runs_on(connection)) {
            active->reset();  // its engine is gone, and the recording with it
            recording_ended = true;
        }
        if (*active) snapshot.recording_id = (*active)->id;
    }
    if (recording_ended && observer) observer->recording_stopped();
    co_return snapshot;
}

async::Task<Result<nlohmann::json>> RecorderService::start(std::shared_ptr<events::EventSink> events,
                                                           std::shared_ptr<RecordingObserver> observer,
                                                           std::string meeting_name,
                                                           std::optional<std::string> microphone_id,
                                                           std::optional<std::string> speaker_id) {
    nlohmann::json result;
    std::string recording_id;
    {
        auto operation = co_await operation_lock.lock();

        auto model_file = co_await ensure_model_file(events);
        if (!model_file) co_return fail(model_file.error());
        auto engine = co_await ensure_engine(events);
        if (!engine) co_return fail(engine.error());
        std::shared_ptr<EngineConnection> connection = std::move(*engine);
        auto loaded = co_await ensure_model(connection);
        if (!loaded) co_return fail(loaded.error());

        const std::string_view name = text::trim_whitespace(meeting_name);
        if (name.empty()) co_return fail("Give this recording a name before starting");

        nlohmann::json params = nlohmann::json::object();
        params["chunk_seconds"] = kChunkSeconds;
        params["meeting_name"] = std::string(name);
        params["mic_device"] = text_or_null(microphone_id);
        params["system_device"] = text_or_null(speaker_id);
        params["workspace_id"] = kPrivateWorkspace;
        auto started = co_await connection->request("recording.start", std::move(params));
        if (!started) co_return fail(started.error());
        auto id = string_member(*started, "recording_id");
        if (!id) co_return fail("Veska did not return a recording identifier");
        recording_id = *id;

        {
            auto active = co_await active_recording_id.lock();
            *active = ActiveRecording{recording_id, connection};
        }
        {
            auto completed = co_await completed_meeting_id.lock();
            completed->reset();
        }
        result = std::move(*started);
    }

    // The recording runs from here on whatever its clock says; without a clock the link cannot place the
    // caption turns in it, so it is not told.
    auto started_at = signed_member(result, "started_at_utc_ms");
    if (!started_at) co_return fail("Veska did not return the recording clock");
    if (observer) observer->recording_started(recording_id, *started_at);
    co_return result;
}

async::Task<Result<nlohmann::json>> RecorderService::stop(std::shared_ptr<events::EventSink> events,
                                                          std::shared_ptr<RecordingObserver> observer) {
    Result<nlohmann::json> answer;
    bool recording_ended = false;
    {
        auto operation = co_await operation_lock.lock();

        auto engine = co_await ensure_engine(events);
        if (!engine) co_return fail(engine.error());
        std::shared_ptr<EngineConnection> connection = std::move(*engine);

        auto stopped = co_await connection->request("recording.stop", nlohmann::json::object());
        if (!stopped) {
            // A recording whose engine is gone can never be stopped: forget it, and still answer why the
            // engine refused.
            auto active = co_await active_recording_id.lock();
            if (*active && !(*active)->runs_on(connection)) {
                active->reset();
                recording_ended = true;
            }
            answer = fail(stopped.error());
        } else if (auto meeting_id = string_member(*stopped, "meeting_id"); !meeting_id) {
            answer = fail("Veska did not return the completed meeting identifier");
        } else {
            {
                auto active = co_await active_recording_id.lock();
                active->reset();
            }
            {
                auto completed = co_await completed_meeting_id.lock();
                *completed = std::move(*meeting_id);
            }
            recording_ended = true;
            answer = std::move(*stopped);
        }
    }
    if (recording_ended && observer) observer->recording_stopped();
    co_return answer;
}

}  // namespace quorix::recorder
