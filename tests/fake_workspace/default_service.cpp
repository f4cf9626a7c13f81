/*
 * Answers account API requests from a small in-memory account. The entry point, answer, locks the
 * mutex, routes by method and path, and calls one handler, which reads or changes the device
 * codes, settings, memories and serial counter under that lock. The sign-in routes come first and
 * need no bearer token; the others are matched against a list of known operations, then checked
 * for a token, then dispatched. Signing in takes two steps in order: starting an authorization
 * stores a device code, and polling with that code trades it for a grant.
 */
#include "fake_workspace/default_service.h"

#include <time.h>

#include <algorithm>
#include <chrono>

namespace quorix::testing {

namespace {

using nlohmann::json;

// delete_all_memories compares the client's text with this exactly, including case and spaces.
constexpr std::string_view kDeleteAllConfirmation = "DELETE ALL PERSONAL MEMORIES";

// The request body as a JSON object, or none.
std::optional<json> object_body(const LoggedRequest &request) {
    // With exceptions turned off, broken JSON comes back as a discarded value instead of throwing.
    // Arrays and bare values are refused too, so callers can look up members by name.
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    return body;
}

// A missing member and one of another type look the same to the caller: a deviceCode of 5 gives
// none, just like no deviceCode.
std::optional<std::string> text_member(const json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Checks the form only: "Bearer " is 7 characters, so at least one more must follow. The token is
// not compared with those handed out.
bool has_bearer(const LoggedRequest &request) {
    const auto value = request.header("Authorization");
    return value && value->starts_with("Bearer ") && value->size() > 7;
}

Answer bad_request(std::string_view why) { return Answer::json(400, json{{"error", why}}.dump()); }

// Each record leaves a different optional field null, evidence in the first and importance in the
// second, so a client meets both fields filled and empty.
json initial_memories() {
    return json::array({
        {{"id", "mem-1"}, {"kind", "preference"}, {"value", "Prefers meetings before noon"}, {"evidence", nullptr},
         {"source", "conversation"}, {"importance", "high"}, {"revision", 1},
         {"createdAt", "2024-05-01T09:30:00Z"}, {"updatedAt", "2024-05-01T09:30:00Z"}},
        {{"id", "mem-2"}, {"kind", "fact"}, {"value", "Leads the Fake Works rollout"},
         {"evidence", "Weekly sync, 2 May"}, {"source", "meeting"}, {"importance", nullptr}, {"revision", 3},
         {"createdAt", "2024-05-02T14:00:00Z"}, {"updatedAt", "2024-05-06T08:15:00Z"}},
    });
}

}  // namespace

// Formats the current time plus the given offset as UTC. gmtime_r writes to the local struct, not
// to a shared buffer, and the text is 20 characters long, well within the array.
std::string utc_in(std::chrono::seconds ahead) {
    const std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + ahead);
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Used for both the workspace grant and the authority record, so the two report the same scopes.
std::vector<std::string> fake_account::workspace_scopes() {
    return {"travel:read",  "tasks:read",  "emf:read",   "emf:draft",     "emf:approve",
            "tasks:write", "memory:read", "voice:read", "meetings:write"};
}

std::vector<std::string> fake_account::personal_scopes() { return {"assistant:read", "assistant:write", "voice:read"}; }

// The keys set here are also the full set of settings that update_assistant will change.
DefaultService::DefaultService(std::string origin)
    : origin_(std::move(origin)),
      assistant_({{"assistantName", "Zuli"},
                  {"preferredName", "Ada"},
                  {"locale", "en-GB"},
                  {"enabled", true},
                  {"memoryEnabled", true},
                  {"memoryCaptureMode", "review"},
                  {"memoryPaused", false},
                  {"onboardingState", "completed"}}),
      memories_(initial_memories()) {}

std::optional<Answer> DefaultService::answer(const LoggedRequest &request) {
    const std::string path = request.path();
    const std::string &method = request.method;
    // Held until the answer is built. The handlers and serial rely on it and must not lock again,
    // since std::mutex is not recursive.
    std::lock_guard lock(mutex_);

    // These three come before the bearer check because a client signing in or refreshing may hold
    // no valid access token. With another method, the same paths fall through and give none.
    if (method == "POST" && path == "/api/v1/auth/device") return start_authorization(request);
    if (method == "POST" && path == "/api/v1/auth/device/token") return poll_token(request);
    if (method == "POST" && path == "/api/v1/auth/device/refresh") return refresh(request);

    constexpr std::string_view kMemories = "/api/v1/personal-assistant/memories/";
    // Worked out before the token check, so an unknown operation gives none rather than 401. The
    // assistant path is listed without a method: a PUT there gets 401 without a token and none
    // with one. The memory prefix needs at least one character after its slash.
    const bool known = (method == "POST" && path == "/api/v1/auth/revoke") ||
                       (method == "GET" && path == "/api/v1/workspace") ||
                       path == "/api/v1/personal-assistant" ||
                       (method == "GET" && path == "/api/v1/personal-assistant/memories") ||
                       (method == "DELETE" && path.starts_with(kMemories) && path.size() > kMemories.size()) ||
                       (method == "GET" && path == "/api/v1/personal-assistant/export") ||
                       (method == "POST" && path == "/api/v1/personal-assistant/knowledge/promotions");
    if (!known) return std::nullopt;
    if (!has_bearer(request)) return Answer::json(401, R"({"error":"unauthorized"})");

    // From here the path is enough to choose the handler, except for the assistant path, because
    // the list above has already fixed the method.
    if (path == "/api/v1/auth/revoke") return Answer::empty(204);
    if (path == "/api/v1/workspace") return Answer::envelope(authority());
    if (path == "/api/v1/personal-assistant") {
        if (method == "GET") return Answer::envelope(assistant_record());
        if (method == "PATCH") return update_assistant(request);
        return std::nullopt;
    }
    if (path == "/api/v1/personal-assistant/memories") return Answer::envelope({{"memories", memories_}});
    // Must stay ahead of the prefix test below, which would otherwise take "all" for a memory id
    // and answer 404.
    if (path == "/api/v1/personal-assistant/memories/all") return delete_all_memories(request);
    if (path.starts_with(kMemories)) return forget_memory(path.substr(kMemories.size()));
    if (path == "/api/v1/personal-assistant/export") {
        return Answer::envelope({{"assistant", assistant_}, {"memories", memories_}});
    }
    return promote_memory(request);
}

Answer DefaultService::start_authorization(const LoggedRequest &request) {
    const auto body = object_body(request);
    if (!body) return bad_request("the start request is not a JSON object");
    // A missing or non-text connection type counts as "workspace"; any other text than the two
    // names gets 400.
    const auto type = text_member(*body, "connectionType").value_or("workspace");
    if (type != "workspace" && type != "personal") return bad_request("unknown connection type");
    const std::string code = "fake-device-" + serial();
    device_codes_[code] = type;
    return Answer::envelope({{"deviceCode", code},
                             {"userCode", fake_account::kUserCode},
                             {"verificationUri", origin_ + "/device"},
                             {"expiresIn", 600},
                             {"interval", 1}});
}

Answer DefaultService::poll_token(const LoggedRequest &request) {
    const auto body = object_body(request);
    const auto code = body ? text_member(*body, "deviceCode") : std::nullopt;
    // A bad body, a missing code and an unknown code all end at the same end iterator and get the
    // same 400. A known code is granted on the first poll, with no pending answer in between;
    // polling again with it gives 400.
    const auto found = code ? device_codes_.find(*code) : device_codes_.end();
    if (found == device_codes_.end()) return bad_request("unknown device code");
    // Read before the erase, which invalidates the iterator.
    const bool personal = found->second == "personal";
    device_codes_.erase(found);  // a device code is granted once
    return Answer::envelope(personal ? personal_grant() : workspace_grant());
}

Answer DefaultService::refresh(const LoggedRequest &request) {
    const auto body = object_body(request);
    const auto token = body ? text_member(*body, "refreshToken") : std::nullopt;
    if (!token || token->empty()) return bad_request("missing refresh token");
    // Any non-empty refresh token gets a new workspace grant. Personal grants carry no refresh
    // token, so there is no personal case here.
    return Answer::envelope(workspace_grant());
}

Answer DefaultService::update_assistant(const LoggedRequest &request) {
    const auto body = object_body(request);
    if (!body) return bad_request("the settings are not a JSON object");
    for (const auto &[key, value] : body->items()) {
        // Unknown keys are dropped without an error, and values are stored as sent. A client that
        // sends back memoryCount changes nothing, since that key is added to the reply and not
        // kept in the settings.
        if (assistant_.contains(key)) assistant_[key] = value;
    }
    return Answer::envelope(assistant_record());
}

Answer DefaultService::forget_memory(const std::string &id) {
    const auto before = memories_.size();
    memories_.erase(std::remove_if(memories_.begin(), memories_.end(), [&](const json &m) { return m["id"] == id; }),
                    memories_.end());
    // A smaller list means the id was found. Deleting "mem-1" gives 204 the first time and 404 the
    // second.
    return Answer::empty(memories_.size() < before ? 204 : 404);
}

Answer DefaultService::delete_all_memories(const LoggedRequest &request) {
    const auto body = object_body(request);
    // An absent confirmation compares unequal to the phrase, so it is refused like a wrong one.
    if (!body || text_member(*body, "confirmation") != kDeleteAllConfirmation) {
        return bad_request("the confirmation does not match");
    }
    // An empty array, not a null value, so later listings show [] for the memories.
    memories_ = json::array();
    return Answer::empty(204);
}

Answer DefaultService::promote_memory(const LoggedRequest &request) {
    const auto body = object_body(request);
    const auto id = body ? text_member(*body, "memoryId") : std::nullopt;
    // The test on id comes first because the search, and the reply further down, dereference it.
    const bool known =
        id && std::any_of(memories_.begin(), memories_.end(), [&](const json &m) { return m["id"] == *id; });
    if (!known) return Answer::json(404, R"({"error":"unknown memory"})");
    // A review code of nine bytes, as the service's are: COPY-0001, COPY-0002, ...
    std::string number = serial();
    // Pads to four digits: "7" becomes "0007", and numbers above 9999 stay as they are. The
    // counter is shared with device codes and tokens, so after one sign-in, which uses 1 and 2,
    // the first promotion is COPY-0003.
    number.insert(0, number.size() < 4 ? 4 - number.size() : 0, '0');
    return Answer::envelope({{"userCode", "COPY-" + number},
                             {"verificationUri", origin_ + "/review/promotion"},
                             {"promotion", {{"expiresAt", utc_in(std::chrono::hours(1))}, {"memoryId", *id}}}});
}

json DefaultService::workspace_grant() {
    // Taken once, so the access token and refresh token of one grant end in the same number.
    const std::string n = serial();
    return {{"status", "granted"},
            {"connectionType", "workspace"},
            {"token", std::string(fake_account::kAccessTokenStem) + n},
            {"tokenType", "Bearer"},
            {"expiresAt", utc_in(std::chrono::hours(1))},
            {"refreshToken", std::string(fake_account::kRefreshTokenStem) + n},
            {"refreshExpiresAt", utc_in(std::chrono::hours(24 * 30))},
            {"scopes", fake_account::workspace_scopes()},
            {"workspace", {{"id", fake_account::kWorkspaceId}, {"slug", fake_account::kWorkspaceSlug}}},
            {"user", {{"id", fake_account::kUserId}}}};
}

// Unlike the workspace grant, this has no refresh token and no workspace, and its token lasts 30
// days instead of one hour.
json DefaultService::personal_grant() {
    return {{"status", "granted"},
            {"connectionType", "personal"},
            {"token", std::string(fake_account::kPersonalTokenStem) + serial()},
            {"tokenType", "Bearer"},
            {"expiresAt", utc_in(std::chrono::hours(24 * 30))},
            {"scopes", fake_account::personal_scopes()},
            {"user", {{"id", fake_account::kUserId}}}};
}

json DefaultService::authority() const { return fake_account::authority_record(); }

json DefaultService::assistant_record() const {
    // Works on a copy, so the count is worked out afresh for each reply and follows deletions: 2
    // at the start, 1 after one memory is forgotten.
    json assistant = assistant_;
    assistant["memoryCount"] = memories_.size();
    return {{"identity",
             {{"id", fake_account::kUserId}, {"email", fake_account::kUserEmail}, {"label", fake_account::kUserLabel}}},
            {"assistant", assistant}};
}

// The JSON library turns a brace list into an object only when every element is a pair starting
// with a string. Lists of plain strings, even of one entry such as experienceGroups, therefore
// become arrays.
json fake_account::authority_record() {
    return {{"id", fake_account::kWorkspaceId},
            {"name", fake_account::kWorkspaceName},
            {"vertical", fake_account::kVertical},
            {"readOnly", false},
            {"scopes", fake_account::workspace_scopes()},
            {"authorization",
             {{"rbacAvailable", true},
              {"allowAll", false},
              {"permissionKeys", {"travel.view", "tasks.view", "tasks.edit", "meetings.file"}}}},
            {"profile",
             {{"catalogVersion", 1},
              {"entitlementKeys", {"travel", "tasks", "meetings"}},
              {"experienceGroups", {"workspace"}}}},
            {"principal",
             {{"id", fake_account::kUserId},
              {"email", fake_account::kUserEmail},
              {"label", fake_account::kUserLabel},
              {"membershipRole", fake_account::kMembershipRole}}}};
}

// Counts up before use, so the first number is 1 and none repeats within one service. The caller
// must hold the mutex.
std::string DefaultService::serial() { return std::to_string(++serial_); }

}  // namespace quorix::testing
