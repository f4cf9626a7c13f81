// The personal assistant of a connected personal account: the settings a page may change, the assistant's
// memories as the service sends them and the page receives them, and the start of a reviewed copy of one
// memory into a workspace.
//
// The service-facing half of each command is an AuthorizationService operation (authorization_service.h);
// the commands around them (personal_assistant_commands.h) find the identity and its token and keep the
// stored identity in step. Every request goes to the identity's own apiBase with its personal token, makes one
// request and reads at most one envelope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "json/record_reader.h"

namespace quorix::auth {

// The settings an update changes; a setting not given is left as the service holds it.
struct AssistantSettings {
    std::optional<bool> enabled{};
    std::optional<bool> memory_enabled{};
    std::optional<std::string> memory_capture_mode{};  // "review", "automatic" or "off"
    std::optional<bool> memory_paused{};
    std::optional<std::string> onboarding_state{};  // passed on unchecked
};

// One memory of the assistant. The desktop interprets none of its texts.
struct PersonalMemory {
    std::string id;
    std::string kind;
    std::string value;
    std::optional<std::string> evidence;
    std::string source;
    std::optional<std::string> importance;
    std::uint32_t revision = 0;
    std::string created_at;
    std::string updated_at;

    bool operator==(const PersonalMemory &) const = default;
};

PersonalMemory read_personal_memory(json::Decoding &decoding, const json::Value &value);
// The list answer's payload: {"memories": [...]}; one bad memory makes the whole answer invalid.
std::vector<PersonalMemory> read_personal_memory_list_data(json::Decoding &decoding, const json::Value &value);
// The nine members in their declared order, evidence and importance written as null when absent.
nlohmann::ordered_json to_json(const PersonalMemory &memory);
nlohmann::ordered_json to_json(const std::vector<PersonalMemory> &memories);

// The promotion answer's payload: the review code, the review page and the promotion's expiry.
struct PersonalWorkspacePromotionData {
    std::string user_code;
    std::string verification_uri;
    std::string expires_at;  // promotion.expiresAt, as sent
};

PersonalWorkspacePromotionData read_personal_workspace_promotion_data(json::Decoding &decoding,
                                                                      const json::Value &value);

// What the page receives once the review page was opened: {"userCode": ..., "expiresAt": ...}.
struct PersonalWorkspacePromotionStart {
    std::string user_code;
    std::string expires_at;
};

nlohmann::ordered_json to_json(const PersonalWorkspacePromotionStart &start);

// A memory id the service may be asked about: 1 to 256 bytes, no "/".
bool is_valid_memory_id(std::string_view id);
// The id as one path segment: every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as
// "%XX" with upper-case hex, so no id can end the path or add a segment.
std::string memory_path_segment(std::string_view id);

// The export answer's payload, any JSON value, re-read into a tree whose objects keep their keys in byte
// order.
nlohmann::json read_personal_export_data(json::Decoding &decoding, const json::Value &value);
// {"data": payload} as two-space indented text with keys in byte order at every level and no final line
// feed, or the encoder's description of why it cannot be written.
Result<std::string> personal_export_text(const nlohmann::json &payload);

}  // namespace quorix::auth
