/*
 * Runs each command as a chain of awaited steps: find_connection gets the identity and token, an
 * AuthorizationService operation makes the request, and the commands that change stored data
 * finish through edit_stored_identity. The first step to fail ends the command with its error, so
 * the store is edited only after the service has accepted the request. The write looks the user id
 * up again instead of reusing the identity found at the start. Export and workspace promotion
 * leave the store alone.
 */
#include "auth/personal_assistant_commands.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "keychain/keychain.h"
#include "keychain/messages.h"
#include "profiles/profiles.h"

namespace quorix::auth {

namespace {

using keychain::PersonalConnection;
using profiles::DesktopIdentity;
using profiles::ProfileStore;

// The connected identity of user_id and its token, from a fresh load of the store. Loading the store and
// reading the secret store block, so they run on the blocking pool.
async::Task<Result<PersonalConnection>> find_connection(const AuthorizationService &service, const std::string &user_id) {
    // The job borrows service and user_id, so both must outlive it. The commands keep the
    // shared_ptr and the id in their own coroutine frames while they await this task.
    auto finding = async::shared_runtime().run_blocking([&service, &user_id]() -> Result<PersonalConnection> {
        auto store = ProfileStore::load(service.profiles_path());
        if (!store) return fail(std::move(store.error()));
        return keychain::personal_identity_and_token(service.keychain(), store->identities, user_id);
    });
    auto found = co_await std::move(finding);
    co_return found;
}

// Applies change to the stored identity of user_id in one ProfileStore::update. False, with nothing saved,
// when the identity is no longer stored.
async::Task<Result<bool>> edit_stored_identity(const AuthorizationService &service, const std::string &user_id,
                                               std::function<void(ProfileStore &, DesktopIdentity &)> change) {
    // Capturing everything by reference relies on this coroutine staying suspended, with its
    // parameters and change alive, until the job is done.
    auto editing = async::shared_runtime().run_blocking([&]() -> Result<bool> {
        // Kept outside the update because the update reports only a Status, which cannot say by
        // itself whether the identity was there.
        bool found = false;
        Status saved = ProfileStore::update(service.profiles_path(), [&](ProfileStore &store) -> Status {
            auto stored = std::find_if(store.identities.begin(), store.identities.end(),
                                       [&](const DesktopIdentity &i) { return i.user_id == user_id; });
            // An empty refusal: nothing to save, and no sentence of its own.
            if (stored == store.identities.end()) return fail(std::string());
            // Set before change runs, so that a failure from here on counts as a failed save and
            // not as a missing identity.
            found = true;
            change(store, *stored);
            return {};
        });
        // Separates three outcomes. Identity found and saved gives true; identity missing, with
        // the empty refusal coming back, gives false. A store failure with a text, or any failure
        // after the identity was found, even one with an empty text, is returned as an error.
        if (!saved && (found || !saved.error().empty())) return fail(std::move(saved.error()));
        return found;
    });
    auto edited = co_await std::move(editing);
    co_return edited;
}

// The stored count has 32 bits, so a larger size is held at the maximum: 4294967296 becomes
// 4294967295, where a bare cast would give 0.
std::uint32_t saturated_count(std::size_t count) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// Sets the stored memory count from the one it had; the answer is null once saved (or once the identity
// turned out to be removed).
async::Task<Result<nlohmann::ordered_json>> store_memory_count(const AuthorizationService &service,
                                                               const std::string &user_id,
                                                               std::function<std::uint32_t(std::uint32_t)> count) {
    auto editing = edit_stored_identity(service, user_id, [&](ProfileStore &, DesktopIdentity &identity) {
        // count gets the value held by the store at the time of the update, not one read before
        // the request. Two forgets that overlap therefore each take one off: 5 becomes 4, then 3.
        identity.memory_count = count(identity.memory_count);
    });
    auto edited = co_await std::move(editing);
    // Only an error stops here. A false result, meaning the identity is gone, falls through to the
    // same null as a save.
    if (!edited) co_return fail(edited.error());
    co_return nlohmann::ordered_json(nullptr);
}

}  // namespace

async::Task<Result<nlohmann::ordered_json>> desktop_update_personal_assistant(
    std::shared_ptr<AuthorizationService> service, std::string user_id, AssistantSettings settings) {
    auto finding = find_connection(*service, user_id);
    auto connection = co_await std::move(finding);
    if (!connection) co_return fail(connection.error());
    // Identity and token are moved away here, so connection must not be read afterwards; what
    // follows works from the identity the service operation returns.
    auto updating = service->update_personal_assistant(std::move(connection->identity),
                                                       std::move(connection->token), std::move(settings));
    auto updated = co_await std::move(updating);
    if (!updated) co_return fail(updated.error());

    const DesktopIdentity &identity = updated.value();
    // The matching entry only proves that the identity is still stored. The whole refreshed record
    // then goes in through upsert_identity, which is why the lambda ignores its second argument.
    auto editing = edit_stored_identity(*service, user_id,
                                        [&](ProfileStore &store, DesktopIdentity &) { store.upsert_identity(identity); });
    auto edited = co_await std::move(editing);
    if (!edited) co_return fail(edited.error());
    // By now the service has accepted the settings; the refusal tells the page that no stored
    // identity took them over.
    if (!edited.value()) co_return fail(std::string(keychain::messages::kNoIdentity));
    co_return profiles::to_json(identity);
}

async::Task<Result<nlohmann::ordered_json>> desktop_list_personal_memories(std::shared_ptr<AuthorizationService> service,
                                                                           std::string user_id) {
    auto finding = find_connection(*service, user_id);
    auto connection = co_await std::move(finding);
    if (!connection) co_return fail(connection.error());
    auto listing = service->list_personal_memories(std::move(connection->identity), std::move(connection->token));
    auto memories = co_await std::move(listing);
    if (!memories) co_return fail(memories.error());

    const std::uint32_t count = saturated_count(memories->size());
    // The old count is ignored and replaced by the length of this answer, which also corrects any
    // drift left by earlier decrements.
    auto storing = store_memory_count(*service, user_id, [count](std::uint32_t) { return count; });
    auto stored = co_await std::move(storing);
    // A count that cannot be saved fails the whole command, even though the memories were fetched.
    if (!stored) co_return fail(stored.error());
    co_return to_json(memories.value());
}

async::Task<Result<nlohmann::ordered_json>> desktop_forget_personal_memory(std::shared_ptr<AuthorizationService> service,
                                                                           std::string user_id, std::string memory_id) {
    auto finding = find_connection(*service, user_id);
    auto connection = co_await std::move(finding);
    if (!connection) co_return fail(connection.error());
    auto forgetting = service->forget_personal_memory(std::move(connection->identity), std::move(connection->token),
                                                      std::move(memory_id));
    Status forgotten = co_await std::move(forgetting);
    if (!forgotten) co_return fail(forgotten.error());
    // The memory is gone on the service even if the count cannot be saved.
    auto storing = store_memory_count(*service, user_id, [](std::uint32_t was) { return was > 0 ? was - 1 : 0; });
    // The decrement stops at zero because the count is unsigned: 3 becomes 2, while 0 stays 0 and
    // does not wrap to 4294967295.
    auto stored = co_await std::move(storing);
    co_return stored;
}

async::Task<Result<nlohmann::ordered_json>> desktop_delete_all_personal_memories(
    std::shared_ptr<AuthorizationService> service, std::string user_id) {
    auto finding = find_connection(*service, user_id);
    auto connection = co_await std::move(finding);
    if (!connection) co_return fail(connection.error());
    auto deleting = service->delete_all_personal_memories(std::move(connection->identity), std::move(connection->token));
    Status deleted = co_await std::move(deleting);
    if (!deleted) co_return fail(deleted.error());
    // Reached only once the service has confirmed the deletion, so a refused request leaves the
    // old count in place.
    auto storing = store_memory_count(*service, user_id, [](std::uint32_t) { return 0u; });
    auto stored = co_await std::move(storing);
    co_return stored;
}

async::Task<Result<nlohmann::ordered_json>> desktop_export_personal_memories(
    std::shared_ptr<AuthorizationService> service, std::string user_id) {
    auto finding = find_connection(*service, user_id);
    auto connection = co_await std::move(finding);
    if (!connection) co_return fail(connection.error());
    auto exporting = service->export_personal_memories(std::move(connection->identity), std::move(connection->token));
    auto text = co_await std::move(exporting);
    if (!text) co_return fail(text.error());
    // The export is already JSON text, but it is wrapped as one string value, so the page receives
    // it with its line breaks and indentation intact instead of as an object.
    co_return nlohmann::ordered_json(std::move(text.value()));
}

async::Task<Result<nlohmann::ordered_json>> desktop_create_personal_workspace_promotion(
    std::shared_ptr<AuthorizationService> service, std::string user_id, std::string memory_id) {
    auto finding = find_connection(*service, user_id);
    auto connection = co_await std::move(finding);
    if (!connection) co_return fail(connection.error());
    // The answer carries no review address, since the service operation has already opened that
    // page by the time it succeeds.
    auto promoting = service->create_personal_workspace_promotion(
        std::move(connection->identity), std::move(connection->token), std::move(memory_id));
    auto started = co_await std::move(promoting);
    if (!started) co_return fail(started.error());
    co_return to_json(started.value());
}

}  // namespace quorix::auth
