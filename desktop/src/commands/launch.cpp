/*
 * Runs the launch steps as coroutines, each stopping at the first failed step. Both launches share
 * load_launch_inputs, which loads the store and chooses the companion in one blocking job, and
 * differ in the candidate function they pass to it. The workspace launch obtains a credential
 * before that; the developer launch has no such step. The collected values are then moved into one
 * request for the runtime supervisor.
 */
#include "commands/launch.h"

#include "commands/companion.h"
#include "profiles/profiles.h"

#include <utility>

namespace quorix::desktop::commands {

namespace {

// The store and the companion it gives, read on the blocking pool: the secret store answers over D-Bus.
struct LaunchInputs {
    profiles::ProfileStore store;
    // Holds its own copy of the identity, so the store's profiles can be moved out independently
    // of it.
    std::optional<runtime::PersonalCompanion> companion;
};

template <class ChooseCandidate>
async::Task<Result<LaunchInputs>> load_launch_inputs(std::shared_ptr<DesktopState> state, ChooseCandidate choose) {
    // The closure holds its own reference to the state and owns the chooser, so both last as long
    // as the job on the pool thread.
    auto reading = async::shared_runtime().run_blocking([state, choose = std::move(choose)]() -> Result<LaunchInputs> {
        Result<profiles::ProfileStore> store = profiles::ProfileStore::load(state->authorization->profiles_path());
        if (!store) return fail(store.error());
        // The chooser returns a pointer into the loaded store, so the store must stay in place
        // until choose_companion has copied the identity. It is moved only in the return below.
        std::optional<runtime::PersonalCompanion> companion =
            choose_companion(state->authorization->keychain(), choose(*store));
        return LaunchInputs{std::move(store).value(), std::move(companion)};
    });
    Result<LaunchInputs> inputs = co_await std::move(reading);
    co_return inputs;
}

}  // namespace

async::Task<Result<runtime::RuntimeLaunch>> launch_workspace_runtime(std::shared_ptr<DesktopState> state,
                                                                     std::string profile_id) {
    auto obtaining = state->authorization->workspace_credential(std::move(profile_id), kLaunchMargin);
    auto credential = co_await std::move(obtaining);
    if (!credential) co_return fail(std::move(credential.error().sentence));

    // The id is copied out because the chooser runs on another thread and the profile itself is
    // moved into the request later.
    const std::string user_id = credential->profile.user_id;
    auto loading = load_launch_inputs(state, [user_id](const profiles::ProfileStore &store) {
        return workspace_companion_candidate(store, user_id);
    });
    Result<LaunchInputs> inputs = co_await std::move(loading);
    if (!inputs) co_return fail(inputs.error());

    // This empties the credential and the inputs, so nothing below may read them.
    runtime::ProfileLaunch request{std::move(credential->profile), std::move(credential->access_token),
                                   std::move(inputs->store.profiles), std::move(inputs->companion)};
    auto launching = state->runtime_supervisor->launch_quorix(std::move(request));
    Result<runtime::RuntimeLaunch> launched = co_await std::move(launching);
    co_return launched;
}

async::Task<Result<runtime::RuntimeLaunch>> launch_developer_runtime(std::shared_ptr<DesktopState> state,
                                                                     std::optional<std::string> assistant_user_id,
                                                                     computer::ComputerHost computer) {
    // The optional id moves into the chooser unchanged; an empty one selects the rule for a store
    // with a single identity.
    auto loading = load_launch_inputs(state, [assistant_user_id = std::move(assistant_user_id)](
                                                 const profiles::ProfileStore &store) {
        return developer_companion_candidate(store, assistant_user_id);
    });
    Result<LaunchInputs> inputs = co_await std::move(loading);
    if (!inputs) co_return fail(inputs.error());

    runtime::DeveloperLaunch request{std::move(computer), std::move(inputs->store.profiles),
                                     std::move(inputs->companion)};
    auto launching = state->runtime_supervisor->launch_developer(std::move(request));
    Result<runtime::RuntimeLaunch> launched = co_await std::move(launching);
    co_return launched;
}

}  // namespace quorix::desktop::commands
