#include "recorder_service/caption_feed.h"

#include "recorder_service/recorder_service.h"

namespace quorix::recorder {

nlohmann::json caption_feed_params(const CaptionFeedTurn &turn) {
    nlohmann::json entry = nlohmann::json::object();
    entry["end_utc_ms"] = turn.end_utc_ms;
    entry["is_local_user"] = turn.is_local_user;
    entry["speaker_key"] = turn.speaker_key ? nlohmann::json(*turn.speaker_key) : nlohmann::json(nullptr);
    entry["speaker_name"] = turn.speaker_name;
    entry["start_utc_ms"] = turn.start_utc_ms;
    nlohmann::json params = nlohmann::json::object();
    params["turns"] = nlohmann::json::array({std::move(entry)});
    return params;
}

async::Task<Status> RecorderService::feed_caption_turn(std::shared_ptr<events::EventSink> events,
                                                       CaptionFeedTurn turn) {
    auto engine = co_await ensure_engine(std::move(events));
    if (!engine) co_return fail(engine.error());
    std::shared_ptr<EngineConnection> connection = std::move(*engine);
    auto fed = co_await connection->request("caption.feed", caption_feed_params(turn));
    if (!fed) co_return fail(fed.error());
    co_return Status{};
}

}  // namespace quorix::recorder
