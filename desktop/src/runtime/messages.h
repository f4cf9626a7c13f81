// Every sentence the runtime helpers give their callers, in one place; tests compare against these same
// functions.
#pragma once

#include <string>
#include <string_view>

#include "base/sentence.h"

namespace quorix::runtime::messages {

// The labels that name the files written for the runtime.
inline constexpr std::string_view kRegistryLabel = "Quorix workspace registry";
// Labels carry no article, because the three builders below put "the " in front: this one gives
// "Could not write the Quorix runtime credentials" before the cause.
inline constexpr std::string_view kCredentialsLabel = "Quorix runtime credentials";
// Starts in lower case since it stands in mid-sentence. upgrade_quorix_permission_patch passes it
// to write_file_atomic.
inline constexpr std::string_view kPatchLabel = "saved Quorix runtime profile";

// The label is turned into a std::string because a string literal and a string_view have no common
// "+" before C++26.
inline std::string could_not_stage(std::string_view label, std::string_view e) {
    return with_cause("Could not stage the " + std::string(label), e);
}
// Same shape as the staging sentence with another verb, so the text alone tells which step of a
// file write failed.
inline std::string could_not_write(std::string_view label, std::string_view e) {
    return with_cause("Could not write the " + std::string(label), e);
}
// The third step has its own verb too; a caller that passes the wrong builder would point the
// reader at the wrong step.
inline std::string could_not_commit(std::string_view label, std::string_view e) {
    return with_cause("Could not commit the " + std::string(label), e);
}

// The session workspace and its registry.
inline constexpr std::string_view kHomeHasNoParent = "The Quorix profile home has no parent";
inline std::string could_not_create_session_workspace(std::string_view e) {
    return with_cause("Could not create the private Quorix session workspace", e);
}
inline std::string could_not_resolve_session_workspace(std::string_view e) {
    return with_cause("Could not resolve the private Quorix session workspace", e);
}
inline std::string could_not_create_session_storage(std::string_view e) {
    return with_cause("Could not create the Quorix session storage directory", e);
}
inline std::string could_not_read_registry(std::string_view e) {
    return with_cause("Could not read the Quorix workspace registry", e);
}
inline std::string invalid_registry(std::string_view e) {
    return with_cause("The saved Quorix workspace registry is invalid", e);
}
// A fixed sentence without a cause, unlike invalid_registry above, which passes on the text it is
// given. The two keep a registry of the wrong shape apart from one that is invalid for a stated
// cause.
inline constexpr std::string_view kUnsupportedRegistry = "The saved Quorix workspace registry has an unsupported shape";

// The credentials file.
inline constexpr std::string_view kInvalidCredential = "The Quorix runtime credential is invalid";
inline std::string could_not_read_credentials(std::string_view e) {
    return with_cause("Could not read the runtime credentials", e);
}

// The permission patch.
inline std::string could_not_read_patch(std::string_view e) {
    // Given when reading the patch file fails. A read that succeeds but yields no text is not an
    // error there and gets no sentence.
    return with_cause("Could not read the saved Quorix runtime profile", e);
}
// The patch text has no "- id: quorix-permission-provider" entry, so there is nothing to upgrade.
inline constexpr std::string_view kNoPermissionProvider = "The saved Quorix runtime profile has no permission provider";
// Reported only when the provider entry lacks some line that must be inserted; an entry that
// already has them all is never searched for this field.
inline constexpr std::string_view kNoGrantedScopes = "The saved Quorix permission provider has no grantedScopes field";
// The grantedScopes line is there but no line feed follows it, so no place exists to insert
// further lines after it.
inline constexpr std::string_view kIncompleteGrantedScopes =
    "The saved Quorix permission provider has an incomplete grantedScopes field";

// The companion hand-off.
inline constexpr std::string_view kEmptyCompanionCredential = "Zuli's companion credential is empty";
inline std::string could_not_prepare_handoff(std::string_view e) {
    return with_cause("Could not prepare Zuli's secure runtime handoff", e);
}
inline std::string could_not_secure_handoff(std::string_view e) {
    return with_cause("Could not secure Zuli's runtime handoff", e);
}
// One of the hand-off sentences without a cause: it is a constant, so a caller has no place to add
// one.
inline constexpr std::string_view kCouldNotTimestampHandoff = "Could not timestamp Zuli's runtime handoff";
inline std::string could_not_create_handoff(std::string_view e) {
    return with_cause("Could not create Zuli's runtime handoff", e);
}
inline std::string could_not_write_handoff(std::string_view e) {
    return with_cause("Could not write Zuli's runtime handoff", e);
}
// Unlike the builders that return a sentence for a result, this one starts with "quorix: ", as
// echoed runtime lines do, and ends in a line feed, so it forms a complete output line.
inline std::string could_not_remove_handoff_line(std::string_view e) {
    return with_cause("quorix: could not remove consumed Zuli credential file", e) + "\n";
}

// Finding and starting the runtime.
inline constexpr std::string_view kRuntimeOverrideInvalid = "QUORIX_QELM_RUNTIME must name an absolute executable file";
inline std::string could_not_locate_desktop_executable(std::string_view e) {
    return with_cause("Could not locate the desktop executable", e);
}
inline constexpr std::string_view kDesktopExecutableHasNoParent = "The desktop executable has no parent directory";
inline constexpr std::string_view kBundledRuntimeMissing =
    "The bundled Quorix runtime is missing; prepare the desktop runtime before building";
inline std::string could_not_reserve_port(std::string_view e) {
    return with_cause("Could not reserve a loopback port for Quorix", e);
}
inline std::string could_not_read_port(std::string_view e) {
    return with_cause("Could not read the Quorix loopback port", e);
}
inline std::string could_not_start_runtime(std::string_view e) {
    return with_cause("Could not start the bundled Quorix runtime", e);
}
// Standard output and standard error have separate sentences, since the runtime has one reader for
// each and either pipe may be the one that is absent.
inline constexpr std::string_view kNoStartupOutput = "The Quorix runtime did not expose startup output";
inline constexpr std::string_view kNoDiagnostics = "The Quorix runtime did not expose diagnostics";
inline constexpr std::string_view kNoProcessId = "The Quorix runtime has no process id";
inline std::string could_not_start_watchdog(std::string_view e) {
    return with_cause("Could not start the Quorix runtime watchdog", e);
}

// Launching a profile.
inline std::string could_not_resolve_data_storage(std::string_view e) {
    // launch_developer returns this when the application data directory cannot be resolved, before
    // it creates anything on disk.
    return with_cause("Could not resolve Quorix data storage", e);
}
inline std::string could_not_create_profile_home(std::string_view e) {
    return with_cause("Could not create the Quorix profile home", e);
}
// Begins in lower case, so it reads as a cause to follow another sentence and not as a sentence of
// its own.
inline constexpr std::string_view kProfileIdNotAFolder = "the profile id is not a valid folder name";

// Readiness and the session check.
inline constexpr std::string_view kStoppedBeforeReady = "Quorix stopped before becoming ready";
// not_ready_in_time(4711, 30) gives "Quorix process 4711 did not become ready in 30 seconds". The
// time is in whole seconds, so a caller holding a finer duration converts it first.
inline std::string not_ready_in_time(long pid, long long seconds) {
    return "Quorix process " + std::to_string(pid) + " did not become ready in " + std::to_string(seconds) +
           " seconds";
}
inline std::string invalid_ready_url(std::string_view e) { return with_cause("Quorix returned an invalid ready URL", e); }
inline std::string could_not_initialize_health_check(std::string_view e) {
    return with_cause("Could not initialize the desktop health check", e);
}
inline std::string no_health_check_answer(std::string_view e) {
    return with_cause("Quorix did not answer its loopback health check", e);
}
// `status` is the code with its reason phrase ("200 OK").
inline std::string health_check_status(std::string_view status) {
    // "HTTP " is added here, so `status` must come without it: "503 Service Unavailable" ends the
    // sentence as "returned HTTP 503 Service Unavailable".
    return "Quorix loopback health check returned HTTP " + std::string(status);
}
inline constexpr std::string_view kNoBrowserSession = "Quorix did not establish its local browser session";

// Launching developer mode.
inline std::string could_not_create_developer_home(std::string_view e) {
    // In launch_developer the cause is the message of a std::error_code, where most neighbouring
    // steps pass on the error of a failed result.
    return with_cause("Could not create the Developer context home", e);
}
inline std::string could_not_resolve_developer_workspace(std::string_view e) {
    // The workspace is the user's home directory, which launch_developer uses as the runtime's
    // working directory; this sentence covers a failure to resolve it.
    return with_cause("Could not resolve the local Developer workspace", e);
}

// The developer browser service.
inline constexpr std::string_view kBrowserRootRequired =
    "QUORIX_BROWSER_RUNTIME_ROOT is required with QUORIX_BROWSER_SERVICE_RUNTIME";
// Covers both overrides in one sentence, so it does not tell which of the two was rejected. The
// sentence before it is for a root that was not given at all.
inline constexpr std::string_view kBrowserOverridesInvalid =
    "Quorix Developer Browser overrides must name an absolute executable and browser directory";
inline std::string could_not_locate_resources(std::string_view e) {
    return with_cause("Could not locate Quorix desktop resources", e);
}
inline constexpr std::string_view kBundledBrowserMissing =
    "The bundled Quorix Developer Browser is missing; prepare the browser runtime before building";
inline std::string could_not_initialize_browser_health(std::string_view e) {
    return with_cause("Could not initialize Developer Browser health checks", e);
}
inline std::string could_not_start_browser(std::string_view e) {
    return with_cause("Could not start Quorix Developer Browser", e);
}
inline constexpr std::string_view kBrowserNoProcessId = "Quorix Developer Browser has no process id";
inline std::string could_not_inspect_browser(std::string_view e) {
    return with_cause("Could not inspect Quorix Developer Browser", e);
}
// `status` is "exit status: {code}" or "signal: {number}".
inline std::string browser_stopped_before_ready(std::string_view status) {
    // The status goes in parentheses instead of through with_cause: "signal: 9" ends the sentence
    // with "(signal: 9)".
    return "Quorix Developer Browser stopped before becoming ready (" + std::string(status) + ")";
}
// The 30 is part of the text, whereas not_ready_in_time is given its seconds. It does not follow
// the attempts and interval that launch_developer passes to the browser start.
inline constexpr std::string_view kBrowserNotReady = "Quorix Developer Browser did not become ready in 30 seconds";

// Stopping.
inline std::string runtime_shutdown_name(std::string_view profile_id) { return "Quorix profile " + std::string(profile_id); }
// A bare name for the `name` argument of the two builders below, as runtime_shutdown_name makes
// one for a runtime.
inline constexpr std::string_view kBrowserShutdownName = "Quorix Developer Browser";
// For the developer runtime's profile id, "developer", the name makes this "Could not finish
// shutting down Quorix profile developer", followed by the cause.
inline std::string could_not_finish_shutting_down(std::string_view name, std::string_view e) {
    return with_cause("Could not finish shutting down " + std::string(name), e);
}
// Kept apart from the sentence above so that a stop that failed reads differently from a shutdown
// that was not completed.
inline std::string could_not_stop(std::string_view name, std::string_view e) {
    return with_cause("Could not stop " + std::string(name), e);
}

}  // namespace quorix::runtime::messages
