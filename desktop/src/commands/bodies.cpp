/*
 * Carries out the page commands by passing decoded arguments to the services held in the shared
 * desktop state and turning their results into JSON answers. Nearly every body first fetches that
 * state and stops with its error if there is none, then calls one service and passes a failure on
 * unchanged. The asynchronous bodies take their input by value, because the coroutine must own it
 * across suspensions; the synchronous ones finish before returning and can take a reference.
 * Argument names used here must match the command's argument list, since a text read under an
 * unlisted name comes back empty, not as an error.
 */
#include "commands/bodies.h"

#include "auth/authorization_commands.h"
#include "auth/connection_removal.h"
#include "auth/personal_assistant_commands.h"
#include "browser_link/browser_link.h"
#include "commands/computer_host.h"
#include "commands/launch.h"
#include "navigation/handoff.h"
#include "profiles/profiles.h"
#include "runtime/supervisor.h"
#include "recorder_filing/recorder_filing_service.h"
#include "recorder_service/page_commands.h"
#include "recorder_window/recorder_window.h"

namespace quorix::desktop::commands {

namespace {

// Shared ending for services that already answer in JSON. nlohmann::json sorts object keys by
// name, so the insertion order of the ordered value does not carry over and readers must go by
// key.
shell::CommandResult answer(Result<nlohmann::ordered_json> result) {
    if (!result) return fail(result.error());
    return nlohmann::json(result.value());
}

// The application as the services that send events hold it. It outlives every command (it is destroyed
// only when the process ends), so the pointer owns nothing.
std::shared_ptr<events::EventSink> event_sink(shell::AppHandle &app) {
    // This is the aliasing constructor with an empty owner: the pointer is usable, but there is no
    // reference count behind it, and copies neither extend the application's life nor delete it.
    return std::shared_ptr<events::EventSink>(std::shared_ptr<void>(), &app);
}

// The launch, then the window that called it handed over to the runtime it started; every failure is the
// called step's sentence, unchanged.
async::Task<shell::CommandResult> launch_in_window(shell::AppHandle &app, std::string window_label,
                                                   async::Task<Result<runtime::RuntimeLaunch>> launching) {
    // A failed launch returns before navigation is attempted, so the calling window stays on its
    // page.
    Result<runtime::RuntimeLaunch> launched = co_await std::move(launching);
    if (!launched) co_return fail(launched.error());
    // The launch record is moved out here, so launched must not be read after this line.
    auto handing = navigation::navigate_to_runtime(app, std::move(window_label), std::move(launched).value());
    Status handed = co_await std::move(handing);
    if (!handed) co_return fail(handed.error());
    co_return nlohmann::json(nullptr);
}

}  // namespace

// Stops the runtime, then reads the profile store and answers with its two lists. Calling it is
// therefore not a plain read: a page that asks for this state ends the running workspace.
async::Task<shell::CommandResult> get_state(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    // No runtime runs once the chooser shows the lists; a failed stop is the answer and the store is not read.
    auto stopping = (*state)->runtime_supervisor->stop();
    Status stopped = co_await std::move(stopping);
    if (!stopped) co_return fail(stopped.error());
    // The store is loaded from its file on each call, so a profile removed or added since the last
    // call shows up without any cache to refresh.
    Result<profiles::ProfileStore> store = profiles::ProfileStore::load((*state)->authorization->profiles_path());
    if (!store) co_return fail(store.error());
    // Each record as the store file writes it; no version number and no token.
    nlohmann::ordered_json snapshot = nlohmann::ordered_json::object();
    // Created as an array up front so that a store without identities answers [] and not null; the
    // same holds for the profiles below.
    snapshot["identities"] = nlohmann::ordered_json::array();
    for (const profiles::DesktopIdentity &identity : store->identities)
        snapshot["identities"].push_back(profiles::to_json(identity));
    snapshot["profiles"] = nlohmann::ordered_json::array();
    for (const profiles::DesktopProfile &profile : store->profiles)
        snapshot["profiles"].push_back(profiles::to_json(profile));
    // The finished object converts to a successful Result, so answer only changes its JSON type
    // here.
    co_return answer(std::move(snapshot));
}

// The order matters: the runtime is stopped before the connection is removed, so a removal does
// not start while the stop is unfinished. If the stop fails, nothing is removed and the saved
// profile stays.
async::Task<shell::CommandResult> remove_saved_profile(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auto stopping = (*state)->runtime_supervisor->stop();
    Status stopped = co_await std::move(stopping);
    if (!stopped) co_return fail(stopped.error());
    // The text is a reference into input, and the service is reached through state. Both live in
    // this coroutine's frame, so they remain valid while the removal is awaited.
    auto removing = auth::remove_profile(*(*state)->authorization, input.args.text("profileId"));
    Status removed = co_await std::move(removing);
    if (!removed) co_return fail(removed.error());
    co_return nlohmann::json(nullptr);
}

// Same steps as remove_saved_profile, but keyed by user: a failed stop again leaves the saved
// records untouched.
async::Task<shell::CommandResult> remove_saved_identity(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auto stopping = (*state)->runtime_supervisor->stop();
    Status stopped = co_await std::move(stopping);
    if (!stopped) co_return fail(stopped.error());
    auto removing = auth::remove_identity(*(*state)->authorization, input.args.text("userId"));
    Status removed = co_await std::move(removing);
    if (!removed) co_return fail(removed.error());
    co_return nlohmann::json(nullptr);
}

// Pairs the workspace launch with the hand-over in launch_in_window. The window label comes from
// the call itself, not from the page's arguments, so the window that is navigated is the one that
// made the call.
async::Task<shell::CommandResult> launch_profile(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auto opening = launch_in_window(*input.app, input.call.window_label,
                                    launch_workspace_runtime(*state, input.args.text("profileId")));
    shell::CommandResult answered = co_await std::move(opening);
    co_return answered;
}

// Differs from launch_profile in the launch it passes on: assistantUserId may be none, and the
// launch also receives the application's computer host. The hand-over and the null answer are the
// same.
async::Task<shell::CommandResult> launch_developer(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auto opening = launch_in_window(*input.app, input.call.window_label,
                                    launch_developer_runtime(*state, input.args.optional_text("assistantUserId"),
                                                             application_computer_host()));
    shell::CommandResult answered = co_await std::move(opening);
    co_return answered;
}

// Both arguments are optional and are forwarded as none when not given, so any default is chosen
// by the authorization service and not here. An unknown connection type never reaches this point,
// as decoding refuses it.
async::Task<shell::CommandResult> begin_authorization(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    // Each task is made before it is awaited: a co_await stays a statement of its own.
    auto starting = auth::desktop_begin_authorization((*state)->authorization, input.args.connection_type("connectionType"),
                                                      input.args.optional_boolean("switchAccount"));
    Result<nlohmann::ordered_json> started = co_await std::move(starting);
    co_return answer(std::move(started));
}

// Takes no arguments: which authorization is being polled is known to the authorization object in
// the shared state, the same one begin_authorization uses.
async::Task<shell::CommandResult> poll_authorization(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auto polling = auth::desktop_poll_authorization((*state)->authorization);
    Result<nlohmann::ordered_json> polled = co_await std::move(polling);
    co_return answer(std::move(polled));
}

// Needs both the recorder service, for the transcript, and the filing service. The result is a
// typed record, so it is converted with to_json here instead of going through answer.
async::Task<shell::CommandResult> file_transcript(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auto filing = recorder_filing::file_completed_transcript((*state)->recorder_service, (*state)->filing_service,
                                                             event_sink(*input.app), input.args.text("profileId"));
    Result<recorder_filing::RecorderFilingResult> filed = co_await std::move(filing);
    if (!filed) co_return fail(filed.error());
    co_return nlohmann::json(recorder_filing::to_json(*filed));
}

// Like start and stop below, this passes the recorder service, an event sink and the browser link
// together, so all three commands work on the same shared objects.
async::Task<shell::CommandResult> recorder_state(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auto reading = recorder::desktop_recorder_state((*state)->recorder_service, event_sink(*input.app),
                                                    (*state)->browser_link);
    Result<nlohmann::ordered_json> snapshot = co_await std::move(reading);
    co_return answer(std::move(snapshot));
}

// Decoding only guarantees that meetingName is a string, so it may be empty. A device id that was
// not given is passed on as none, which keeps it distinct from an id that is an empty text.
async::Task<shell::CommandResult> recorder_start(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auto starting = recorder::desktop_recorder_start(
        (*state)->recorder_service, event_sink(*input.app), (*state)->browser_link, input.args.text("meetingName"),
        input.args.optional_text("microphoneDeviceId"), input.args.optional_text("speakerDeviceId"));
    Result<nlohmann::ordered_json> started = co_await std::move(starting);
    co_return answer(std::move(started));
}

// Takes nothing from the page: the recording to stop is whatever the shared recorder service
// holds.
async::Task<shell::CommandResult> recorder_stop(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auto stopping =
        recorder::desktop_recorder_stop((*state)->recorder_service, event_sink(*input.app), (*state)->browser_link);
    Result<nlohmann::ordered_json> stopped = co_await std::move(stopping);
    co_return answer(std::move(stopped));
}

// Sends a partial change. Each setting stays optional so that "not mentioned" and "switched off"
// remain different: {"enabled": false} gives an optional holding false, while leaving enabled out,
// or sending null, gives none. The capture mode and onboarding state are passed as plain text,
// with no check of their words here.
async::Task<shell::CommandResult> update_personal_assistant(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auth::AssistantSettings settings{
        .enabled = input.args.optional_boolean("enabled"),
        .memory_enabled = input.args.optional_boolean("memoryEnabled"),
        .memory_capture_mode = input.args.optional_text("memoryCaptureMode"),
        .memory_paused = input.args.optional_boolean("memoryPaused"),
        .onboarding_state = input.args.optional_text("onboardingState"),
    };
    auto updating =
        auth::desktop_update_personal_assistant((*state)->authorization, input.args.text("userId"), std::move(settings));
    Result<nlohmann::ordered_json> updated = co_await std::move(updating);
    co_return answer(std::move(updated));
}

// Both ids are plain strings, so the compiler would not notice them being swapped; the user comes
// first, then the memory. forget_personal_memory uses the same order.
async::Task<shell::CommandResult> create_personal_workspace_promotion(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auto creating = auth::desktop_create_personal_workspace_promotion(
        (*state)->authorization, input.args.text("userId"), input.args.text("memoryId"));
    Result<nlohmann::ordered_json> created = co_await std::move(creating);
    co_return answer(std::move(created));
}

// The user is named by the page on each call; no current user is remembered between these memory
// commands.
async::Task<shell::CommandResult> list_personal_memories(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auto listing = auth::desktop_list_personal_memories((*state)->authorization, input.args.text("userId"));
    Result<nlohmann::ordered_json> listed = co_await std::move(listing);
    co_return answer(std::move(listed));
}

// Removes the one memory named by memoryId, unlike delete_all_personal_memories, which takes only
// the user.
async::Task<shell::CommandResult> forget_personal_memory(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auto forgetting = auth::desktop_forget_personal_memory((*state)->authorization, input.args.text("userId"),
                                                           input.args.text("memoryId"));
    Result<nlohmann::ordered_json> forgotten = co_await std::move(forgetting);
    co_return answer(std::move(forgotten));
}

// Has no confirmation step of its own: once the command reaches this body, the request goes
// straight to the service.
async::Task<shell::CommandResult> delete_all_personal_memories(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auto deleting = auth::desktop_delete_all_personal_memories((*state)->authorization, input.args.text("userId"));
    Result<nlohmann::ordered_json> deleted = co_await std::move(deleting);
    co_return answer(std::move(deleted));
}

// The exported data is the command's JSON answer; this body writes no file.
async::Task<shell::CommandResult> export_personal_memories(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    auto exporting = auth::desktop_export_personal_memories((*state)->authorization, input.args.text("userId"));
    Result<nlohmann::ordered_json> exported = co_await std::move(exporting);
    co_return answer(std::move(exported));
}

// Works on the application handle alone and does not fetch the shared state, so unlike the other
// bodies it has no failure for a missing state. Without a preferred profile, none is passed on.
shell::CommandResult open_recorder_window(const CommandInput &input) {
    if (Status opened = open_recorder(*input.app, input.args.optional_text("preferredProfileId")); !opened)
        return fail(opened.error());
    return nlohmann::json(nullptr);
}

// The type returned by status() selects the to_json overload, the one whose object has no token.
shell::CommandResult browser_link_status(const CommandInput &input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) return fail(state.error());
    return nlohmann::json(browser_link::to_json((*state)->browser_link->status()));
}

// Looks almost the same as browser_link_status, but pairing() selects the overload that writes the
// token, so this answer carries the secret and should not be logged or sent as an event.
shell::CommandResult browser_link_pairing(const CommandInput &input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) return fail(state.error());
    return nlohmann::json(browser_link::to_json((*state)->browser_link->pairing()));
}

// An ordinary function, so the call to targets() holds the calling thread until it returns. A
// failure there refuses the whole command; no partial list is answered.
shell::CommandResult filing_targets(const CommandInput &input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) return fail(state.error());
    Result<std::vector<recorder_filing::RecorderFilingTarget>> targets = (*state)->filing_service.targets();
    if (!targets) return fail(targets.error());
    // Starts as an array so that having no targets answers [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const recorder_filing::RecorderFilingTarget &target : *targets) list.push_back(nlohmann::json(recorder_filing::to_json(target)));
    return list;
}

}  // namespace quorix::desktop::commands
