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

Answer store_failure(const store::StoreError &error, std::string_view meeting_id) {
    if (error.is<store::StoreError::NotFound>())
        return Answer::failure(ErrorCode::MeetingNotFound, protocol::message::meeting_does_not_exist(meeting_id));
    return Answer::failure(ErrorCode::Internal, error.text());
}

Answer meeting_get(Call &call) {
    auto params = protocol::decode_meeting_get_params(call.request.params);
    if (!params) return Answer::failure(ErrorCode::InvalidParams, protocol::message::kMeetingGetRequires);
    auto detail = call.state.store.get_meeting(params->id);
    if (!detail) return store_failure(detail.error(), params->id);
    return Answer::success(protocol::to_json(*detail));
}

Answer meeting_list(Call &call) {
    // Unreadable parameters are not an error here: they read as no filter and no limit.
    protocol::MeetingListParams params = protocol::decode_meeting_list_params(call.request.params);
    std::optional<std::string_view> workspace;
    if (params.workspace_id) workspace = *params.workspace_id;
    auto rows = call.state.store.list_meetings(workspace, params.limit);
    if (!rows) return Answer::failure(ErrorCode::Internal, rows.error().text());
    auto summaries = nlohmann::json::array();
    for (const store::MeetingRow &row : *rows) summaries.push_back(protocol::to_json(store::row_to_summary_public(row)));
    return Answer::success(summaries);
}

Answer meeting_set_workspace(Call &call) {
    auto params = protocol::decode_meeting_set_workspace_params(call.request.params);
    if (!params) return Answer::failure(ErrorCode::InvalidParams, protocol::message::kMeetingSetWorkspaceRequires);
    auto moved = call.state.store.set_workspace(params->id, params->workspace_id);
    if (!moved) return store_failure(moved.error(), params->id);
    return Answer::success({{"ok", true}});
}

}  // namespace veska::server
