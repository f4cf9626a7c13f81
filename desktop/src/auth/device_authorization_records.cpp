/*
 * Reads the service's start payload and writes the two answers the page gets, with the members of
 * each answer in the order they are set. The reader reports errors through the shared Decoding, so
 * a caller uses the returned record only after checking it, as decode_envelope_text does. The
 * writers work from records that hold no device code or token field.
 */
#include "auth/device_authorization.h"

namespace quorix::auth {

StartData read_start_data(json::Decoding &decoding, const json::Value &value) {
    json::Fields in(decoding, value);
    StartData s;
    s.device_code = in.text("deviceCode");
    s.user_code = in.text("userCode");
    s.verification_uri = in.text("verificationUri");
    // No range is applied here: an interval of 0 or 600 is returned as sent, and the clamped one
    // belongs to AuthorizationStart.
    s.expires_in = in.u64("expiresIn");
    s.interval = in.u64("interval");
    return s;
}

nlohmann::ordered_json to_json(const AuthorizationStart &start) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["userCode"] = start.user_code;
    out["interval"] = start.interval;
    return out;
}

nlohmann::ordered_json to_json(const AuthorizationPoll &poll) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    const auto *granted = std::get_if<AuthorizationGranted>(&poll);
    if (!granted) {
        out["status"] = "pending";
        return out;
    }
    out["status"] = "granted";
    out["connectionType"] = connection_type_name(granted->connection_type());
    const auto *profile = std::get_if<profiles::DesktopProfile>(&granted->record);
    const auto *identity = std::get_if<profiles::DesktopIdentity>(&granted->record);
    // The variant holds one record, so one of the two pointers is null and its member is still
    // written, as null.
    out["profile"] = profile ? profiles::to_json(*profile) : nlohmann::ordered_json(nullptr);
    out["identity"] = identity ? profiles::to_json(*identity) : nlohmann::ordered_json(nullptr);
    return out;
}

}  // namespace quorix::auth
