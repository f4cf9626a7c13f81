/*
 * Decides from status and body whether a filing succeeded. The body is parsed before the status is
 * looked at, so an unparsable one fails even with a 401 or 409. Refusals are then probed leniently
 * by path, where a missing member just means no match, while a 2xx answer goes through the strict
 * record reader and must agree with the local meeting.
 */
#include "recorder_filing/filing_answer.h"

#include <initializer_list>

#include "http/client.h"
#include "json/document.h"
#include "json/record_reader.h"
#include "recorder_filing/messages.h"

namespace quorix::recorder_filing {

namespace {

struct FilingReceipt {
    std::string meeting_id;
    std::uint64_t segment_count = 0;
};

FilingReceipt read_receipt_data(json::Decoding &decoding, const json::Value &value) {
    json::Fields in(decoding, value, "struct FilingResponseData");
    FilingReceipt receipt;
    receipt.meeting_id = in.text("meetingId");
    receipt.segment_count = in.u64("segmentCount");
    return receipt;
}

// The value at a JSON pointer of plain member names; a name given twice counts by its last value, as a
// lenient reader keeps it.
const json::Value *at_pointer(const json::Value &root, std::initializer_list<std::string_view> names) {
    // Steps down one name at a time. With the body {"error": "busy"} and the names error, message,
    // the first step reaches the string and the second stops there with null, because a string has
    // no members.
    const json::Value *value = &root;
    for (auto name : names) {
        if (!value->is_object()) return nullptr;
        value = value->last(name);
        if (!value) return nullptr;
    }
    return value;
}

// Null both when the path leads nowhere and when the value there is not a string, so callers need
// one test.
const std::string *string_at(const json::Value &root, std::initializer_list<std::string_view> names) {
    const json::Value *value = at_pointer(root, names);
    return value ? value->as_string() : nullptr;
}

RecorderFilingResult outcome(const FiledMeeting &filed, std::string meeting_id, std::uint64_t segment_count,
                             bool deduplicated) {
    return RecorderFilingResult{
        .workspace_id = filed.workspace_id,
        .workspace_label = filed.workspace_label,
        .meeting_id = std::move(meeting_id),
        .segment_count = segment_count,
        .deduplicated = deduplicated,
        .local_workspace_updated = false,
    };
}

}  // namespace

Result<RecorderFilingResult> judge_filing_answer(long status, std::string_view body, const FiledMeeting &filed) {
    auto document = json::Document::parse(body);
    // The parser's own words are not shown: the body may be anything a proxy or server put there.
    if (!document) return fail(messages::invalid_response(http::status_text(status)));
    const json::Value &root = document->root();

    // A 409 with another reason, or none, falls through to the general refusal below and is
    // reported with the service's message and the status.
    if (status == 409) {
        const std::string *reason = string_at(root, {"error", "details", "reason"});
        if (reason && *reason == "duplicate_meeting")
            return outcome(filed, filed.meeting_id, filed.segment_count, /*deduplicated=*/true);
    }
    if (status < 200 || status > 299) {
        if (status == 401 || status == 403) return fail(std::string(messages::kReconnectToApprove));
        const std::string *message = string_at(root, {"error", "message"});
        return fail(messages::service_refused(message ? *message : std::string(messages::kCouldNotFile),
                                              http::status_text(status)));
    }

    json::Decoding decoding(*document);
    json::Fields envelope(decoding, root, "struct FilingResponseEnvelope");
    FilingReceipt receipt = envelope.record("data", read_receipt_data);
    // Comes before the comparison because a failed read still yields a receipt; its default count
    // of 0 would otherwise be reported as a mismatch instead of an invalid receipt.
    if (!decoding.ok()) return fail(messages::invalid_receipt(decoding.error()));
    if (receipt.meeting_id != filed.meeting_id || receipt.segment_count != filed.segment_count)
        return fail(std::string(messages::kReceiptMismatch));
    return outcome(filed, std::move(receipt.meeting_id), receipt.segment_count, /*deduplicated=*/false);
}

}  // namespace quorix::recorder_filing
