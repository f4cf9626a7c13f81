/*
 * Converts the assistant's records between the service's JSON and the page's JSON, and prepares
 * memory ids and exports as text. The read functions are the payload decoders that the service
 * operations hand to decode_envelope; each takes named members out of a value through json::Fields
 * over the Decoding it is given. The to_json overloads go the other way and build ordered_json, so
 * their keys come out in the order of the assignments. Nothing here keeps state between calls.
 */
#include "auth/personal_assistant.h"

#include <algorithm>

namespace quorix::auth {

namespace {

// Counts the raw bytes of the id, before escaping: an id of 256 bytes that all need escaping fills
// 768 bytes of path.
constexpr std::size_t kMaxMemoryIdBytes = 256;

// Written as ASCII ranges, the test does not change with the C locale as std::isalnum can, and no
// byte from 0x80 up passes, so UTF-8 letters get escaped.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// An absent text becomes null while an empty one stays "", so the page can tell them apart. Both
// branches name the type because the conditional needs a common one.
nlohmann::ordered_json optional_text(const std::optional<std::string> &text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

PersonalMemory read_personal_memory(json::Decoding &decoding, const json::Value &value) {
    json::Fields in(decoding, value);
    PersonalMemory m;
    m.id = in.text("id");
    m.kind = in.text("kind");
    m.value = in.text("value");
    m.evidence = in.nullable_text("evidence");
    m.source = in.text("source");
    m.importance = in.nullable_text("importance");
    m.revision = in.u32("revision");
    m.created_at = in.text("createdAt");
    m.updated_at = in.text("updatedAt");
    return m;
}

std::vector<PersonalMemory> read_personal_memory_list_data(json::Decoding &decoding, const json::Value &value) {
    json::Fields in(decoding, value);
    return in.list("memories", &read_personal_memory);
}

nlohmann::ordered_json to_json(const PersonalMemory &memory) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = memory.id;
    out["kind"] = memory.kind;
    out["value"] = memory.value;
    out["evidence"] = optional_text(memory.evidence);
    out["source"] = memory.source;
    out["importance"] = optional_text(memory.importance);
    out["revision"] = memory.revision;
    out["createdAt"] = memory.created_at;
    out["updatedAt"] = memory.updated_at;
    return out;
}

nlohmann::ordered_json to_json(const std::vector<PersonalMemory> &memories) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const PersonalMemory &memory : memories) out.push_back(to_json(memory));
    return out;
}

PersonalWorkspacePromotionData read_personal_workspace_promotion_data(json::Decoding &decoding,
                                                                      const json::Value &value) {
    json::Fields in(decoding, value);
    PersonalWorkspacePromotionData p;
    p.user_code = in.text("userCode");
    p.verification_uri = in.text("verificationUri");
    // The expiry sits one level down, in the "promotion" object, so it is read with a Fields of
    // its own and lifted into the flat struct.
    p.expires_at = in.record("promotion", [](json::Decoding &d, const json::Value &v) {
        json::Fields summary(d, v);
        return summary.text("expiresAt");
    });
    return p;
}

nlohmann::ordered_json to_json(const PersonalWorkspacePromotionStart &start) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["userCode"] = start.user_code;
    out["expiresAt"] = start.expires_at;
    return out;
}

bool is_valid_memory_id(std::string_view id) {
    return !id.empty() && id.size() <= kMaxMemoryIdBytes && id.find('/') == std::string_view::npos;
}

std::string memory_path_segment(std::string_view id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(id.size() * 3);
    for (const char ch : id) {
        // Where char is signed, a byte such as 0xC3 would be negative and its shift would index
        // before kHex. As unsigned, 0xC3 0xA9 gives "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

nlohmann::json read_personal_export_data(json::Decoding &, const json::Value &value) { return value.to_json(); }

Result<std::string> personal_export_text(const nlohmann::json &payload) {
    try {
        // The plain json type sorts its keys, unlike the ordered_json used for the page's answers.
        nlohmann::json wrapped = nlohmann::json::object();
        wrapped["data"] = payload;
        // By default dump throws on a string that is not valid UTF-8; the catch turns that into a
        // failed Result.
        return wrapped.dump(2);
    } catch (const nlohmann::json::exception &e) {
        return fail(std::string(e.what()));
    }
}

}  // namespace quorix::auth
