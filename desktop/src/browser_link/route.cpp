// What the link does with each frame after the hello: the extension's meeting reports update the link state,
// and the caption turns of the reported meeting go into the recording the desktop is making.
//
// A caption turn is fed only when it belongs to the meeting last reported (anything else is a stale Meet
// and is refused visibly), while a recording runs (before that it is dropped unremembered, so sent again
// after the start it is taken), and once per turn id. Its id enters `seen_turn_ids` before the feed, under
// a short hold of the lock, so two connections sending one turn feed it once; a failed feed removes it again.
#include "browser_link/browser_link.h"

#include <utility>
#include <variant>

#include "json/strict_reader.h"
#include "recorder_service/recorder_service.h"

namespace quorix::browser_link {
namespace {

constexpr std::string_view kInvalidJson = "Quorix Link received invalid JSON";
constexpr std::string_view kIncompatibleSchema = "Quorix Link schema version is incompatible";
constexpr std::string_view kInvalidFields = "Quorix Link message fields are invalid";
constexpr std::string_view kStaleCaption = "Ignored a caption from a stale Meet";
constexpr std::string_view kNoRecorder = "The recorder is not available";

}  // namespace

async::Task<Status> BrowserLink::route(std::string text) {
    auto parsed = json::parse(text);
    if (!parsed) co_return fail(std::string(kInvalidJson));
    if (!has_current_schema_version(*parsed)) co_return fail(std::string(kIncompatibleSchema));
    auto message = read_extension_message(*parsed);
    if (!message) co_return fail(std::string(kInvalidFields));

    if (auto *turn = std::get_if<CaptionTurn>(&*message)) {
        auto taken = co_await take_caption_turn(std::move(*turn));
        co_return taken;
    }
    follow_report(*message);
    co_return Status{};
}

void BrowserLink::follow_report(const ExtensionMessage &message) {
    {
        std::lock_guard guard(mutex_);
        if (const auto *detected = std::get_if<MeetingDetected>(&message)) {
            if (state_.meeting_code != detected->meeting_code) state_.seen_turn_ids.clear();
            state_.meeting_code = detected->meeting_code;
            state_.captions_enabled = detected->captions_enabled.value_or(false);
            state_.parse_health = detected->parse_health;
            state_.last_error.reset();
        } else if (const auto *captions = std::get_if<CaptionState>(&message)) {
            if (captions->captions_enabled) state_.captions_enabled = *captions->captions_enabled;
            if (captions->parse_health) state_.parse_health = captions->parse_health;
        } else if (const auto *ended = std::get_if<MeetingEnded>(&message)) {
            if (state_.meeting_code == ended->meeting_code) {
                state_.meeting_code.reset();
                state_.captions_enabled = false;
                state_.seen_turn_ids.clear();
            }
        } else {
            return;  // a repeated hello or a pong: nothing changes, nothing is published
        }
    }
    publish_status();
}

async::Task<Status> BrowserLink::take_caption_turn(CaptionTurn turn) {
    enum class Fate { Stale, Dropped, Fed };
    Fate fate;
    {
        std::lock_guard guard(mutex_);
        if (state_.meeting_code != turn.meeting_code) {
            state_.last_error = std::string(kStaleCaption);
            fate = Fate::Stale;
        } else if (!state_.recording || !state_.seen_turn_ids.insert(turn.turn_id).second) {
            fate = Fate::Dropped;  // no recording to put it in, or already taken
        } else {
            fate = Fate::Fed;
        }
    }
    if (fate == Fate::Stale) publish_status();
    if (fate != Fate::Fed) co_return Status{};

    auto forget = [&] {
        std::lock_guard guard(mutex_);
        state_.seen_turn_ids.erase(turn.turn_id);  // sent again, on this or a new connection, it is fed
    };
    if (!recorder_service_) {
        forget();
        co_return fail(std::string(kNoRecorder));
    }
    recorder::CaptionFeedTurn feed{.speaker_name = turn.speaker_name,
                                   .speaker_key = turn.speaker_key,
                                   .is_local_user = turn.is_local_user.value_or(false),
                                   .start_utc_ms = turn.start_utc_ms,
                                   .end_utc_ms = turn.end_utc_ms};
    auto fed = co_await recorder_service_->feed_caption_turn(app_, std::move(feed));
    if (!fed) {
        forget();
        co_return fed;
    }
    {
        std::lock_guard guard(mutex_);
        ++state_.turns_ingested;
    }
    publish_status();
    co_return Status{};
}

}  // namespace quorix::browser_link
