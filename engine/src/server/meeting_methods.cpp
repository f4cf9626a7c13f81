// meeting.get, meeting.list and meeting.set_workspace: reading stored meetings and moving one to another
// workspace. They serve any stored meeting at any time, the one being recorded included.
#include <optional>
#include <string_view>

#include "protocol/messages.h"
#include "protocol/params.h"
#include "protocol/results.h"
#include "server/methods.h"

namespace veska::server {

using protocol::ErrorCode;

Outcome store_failure(Call &call, const store::StoreError &error, std::string_view meeting_id) {
    if (error.is<store::StoreError::NotFound>())
        return after(call.fail(ErrorCode::MeetingNotFound, protocol::message::meeting_does_not_exist(meeting_id)));
    return after(call.fail(ErrorCode::Internal, error.text()));
}

Outcome meeting_get(Call &call) {
    auto params = protocol::decode_meeting_get_params(call.request.params);
    if (!params) return after(call.fail(ErrorCode::InvalidParams, protocol::message::kMeetingGetRequires));
    auto detail = call.state.store.get_meeting(params->id);
    if (!detail) return store_failure(call, detail.error(), params->id);
    return after(call.reply(protocol::to_json(*detail)));
}

Outcome meeting_list(Call &call) {
    // Unreadable parameters are not an error here: they read as no filter and no limit.
    protocol::MeetingListParams params = protocol::decode_meeting_list_params(call.request.params);
    std::optional<std::string_view> workspace;
    if (params.workspace_id) workspace = *params.workspace_id;
    auto rows = call.state.store.list_meetings(workspace, params.limit);
    if (!rows) return after(call.fail(ErrorCode::Internal, rows.error().text()));
    auto summaries = nlohmann::json::array();
    for (const store::MeetingRow &row : *rows) summaries.push_back(protocol::to_json(store::row_to_summary_public(row)));
    return after(call.reply(summaries));
}

Outcome meeting_set_workspace(Call &call) {
    auto params = protocol::decode_meeting_set_workspace_params(call.request.params);
    if (!params) return after(call.fail(ErrorCode::InvalidParams, protocol::message::kMeetingSetWorkspaceRequires));
    auto moved = call.state.store.set_workspace(params->id, params->workspace_id);
    if (!moved) return store_failure(call, moved.error(), params->id);
    return after(call.reply({{"ok", true}}));
}

}  // namespace veska::server
