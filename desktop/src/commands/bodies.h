// The bodies the command table runs that are performed here or by services already in the application.
// Each runs after its row's decoding and guard.
#pragma once

#include "commands/command_table.h"

#include <string>

namespace quorix::desktop::commands {

// The saved connections for the chooser, after the running workspace runtime (if any) has been stopped.
async::Task<shell::CommandResult> get_state(CommandInput input);

// Taking one workspace connection, or a user with all their connections, off this computer, after the running
// workspace runtime (if any) has been stopped. Both answer null.
async::Task<shell::CommandResult> remove_saved_profile(CommandInput input);
async::Task<shell::CommandResult> remove_saved_identity(CommandInput input);

// Opening a workspace, or the developer context, and handing the calling window over to the runtime that
// the launch started. Both answer null; a failed hand-over leaves that runtime running.
async::Task<shell::CommandResult> launch_profile(CommandInput input);
async::Task<shell::CommandResult> launch_developer(CommandInput input);

// Tasks: device authorization's begin and poll, filing the completed transcript.
async::Task<shell::CommandResult> begin_authorization(CommandInput input);
async::Task<shell::CommandResult> poll_authorization(CommandInput input);
async::Task<shell::CommandResult> file_transcript(CommandInput input);

// The recorder page's state, start and stop: the engine started and the model installed on first use.
async::Task<shell::CommandResult> recorder_state(CommandInput input);
async::Task<shell::CommandResult> recorder_start(CommandInput input);
async::Task<shell::CommandResult> recorder_stop(CommandInput input);

// The personal assistant's settings, memories and workspace copy.
async::Task<shell::CommandResult> update_personal_assistant(CommandInput input);
async::Task<shell::CommandResult> create_personal_workspace_promotion(CommandInput input);
async::Task<shell::CommandResult> list_personal_memories(CommandInput input);
async::Task<shell::CommandResult> forget_personal_memory(CommandInput input);
async::Task<shell::CommandResult> delete_all_personal_memories(CommandInput input);
async::Task<shell::CommandResult> export_personal_memories(CommandInput input);

// Synchronous, on the main thread: the recorder window, the browser link's status and pairing record, the
// filing targets (read from the profile store on this thread).
shell::CommandResult open_recorder_window(const CommandInput &input);
shell::CommandResult browser_link_status(const CommandInput &input);
shell::CommandResult browser_link_pairing(const CommandInput &input);
shell::CommandResult filing_targets(const CommandInput &input);

}  // namespace quorix::desktop::commands
