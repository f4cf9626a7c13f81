/*
 * Turns the link state into a flat snapshot and writes it, or the pairing record, as JSON.
 * status_of copies the texts and takes its three state words from literals, so the snapshot stays
 * valid once the caller releases the lock. The writers need no lock, as they read only their own
 * argument.
 */
#include "browser_link/status.h"

namespace quorix::browser_link {
namespace {

// An absent text becomes JSON null, so its key still appears in the object.
nlohmann::ordered_json text_or_null(const std::optional<std::string> &text) {
    if (text) return *text;
    return nullptr;
}

}  // namespace

BrowserLinkStatus status_of(const LinkState &state) {
    BrowserLinkStatus status;
    // Listening is tested first: a link that is not listening reads "stopped" even with clients
    // still listed; listening with two clients reads "connected".
    status.bridge = !state.listening ? "stopped" : state.clients.empty() ? "waiting" : "connected";
    // A degraded report outranks captions being on; only the exact lower-case word counts.
    status.collector = state.parse_health == "degraded" ? "degraded" : state.captions_enabled ? "capturing" : "waiting";
    status.meeting = state.meeting_code ? "detected" : "none";
    status.port = state.port;
    status.connected_clients = state.clients.size();
    status.meeting_code = state.meeting_code;
    status.captions_enabled = state.captions_enabled;
    status.turns_ingested = state.turns_ingested;
    status.last_error = state.last_error;
    return status;
}

nlohmann::ordered_json to_json(const BrowserLinkStatus &status) {
    nlohmann::ordered_json out;
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys.
    out["bridge"] = status.bridge;
    out["collector"] = status.collector;
    out["meeting"] = status.meeting;
    out["port"] = status.port;
    out["connectedClients"] = status.connected_clients;
    out["meetingCode"] = text_or_null(status.meeting_code);
    out["captionsEnabled"] = status.captions_enabled;
    out["turnsIngested"] = status.turns_ingested;
    out["lastError"] = text_or_null(status.last_error);
    return out;
}

nlohmann::ordered_json to_json(const BrowserLinkPairing &pairing) {
    nlohmann::ordered_json out;
    out["token"] = pairing.token;
    out["port"] = pairing.port;
    return out;
}

}  // namespace quorix::browser_link
