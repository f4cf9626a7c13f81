/*
 * Maps a page's call by name to a table row and runs that row's body once admit has accepted the
 * call. The variant alternative held in a row's body decides the path: handle gives a task body to
 * the shell together with the reply, and runs a synchronous body on the spot. call_command takes
 * the same steps for a caller that awaits the answer, and moves synchronous bodies to the main
 * thread. Both paths go through admit, so no body sees undecoded arguments or a call its guard
 * refused.
 */
#include "commands/command_table.h"

#include "commands/bodies.h"
#include "commands/guards.h"
#include "commands/messages.h"
#include "shell/main_thread.h"

#include <algorithm>

namespace quorix::desktop::commands {

// A null lookup becomes the kNotSetUp error here, so a body that gets a value can dereference the
// pointer without testing it again.
Result<std::shared_ptr<DesktopState>> CommandInput::state() const {
    std::shared_ptr<DesktopState> state = app->state<DesktopState>();
    if (!state) return fail(std::string(messages::kNotSetUp));
    return state;
}

namespace {

using enum ArgumentType;

// task and sync differ only in the type of the body parameter, and that type selects the variant
// alternative. The dispatch in handle and call_command reads nothing else, so a row built with the
// other helper would take the other path.
Command task(std::string name, Guard guard, std::vector<Argument> arguments, TaskBody body) {
    return Command{std::move(name), guard, std::move(arguments), std::move(body)};
}
Command sync(std::string name, Guard guard, std::vector<Argument> arguments, SyncBody body) {
    return Command{std::move(name), guard, std::move(arguments), std::move(body)};
}

CommandTable build_table() {
    const Guard B = Guard::bootstrap, R = Guard::recorder;
    return {
        task("desktop_get_state", B, {}, get_state),
        task("desktop_begin_authorization", B,
             {{"connectionType", optional_connection_type}, {"switchAccount", optional_boolean}}, begin_authorization),
        task("desktop_poll_authorization", B, {}, poll_authorization),
        task("desktop_remove_profile", B, {{"profileId", text}}, remove_saved_profile),
        task("desktop_remove_identity", B, {{"userId", text}}, remove_saved_identity),
        task("desktop_update_personal_assistant", B,
             {{"userId", text},
              {"enabled", optional_boolean},
              {"memoryEnabled", optional_boolean},
              {"memoryPaused", optional_boolean},
              {"memoryCaptureMode", optional_text},
              {"onboardingState", optional_text}},
             update_personal_assistant),
        task("desktop_create_personal_workspace_promotion", B, {{"userId", text}, {"memoryId", text}},
             create_personal_workspace_promotion),
        task("desktop_list_personal_memories", B, {{"userId", text}}, list_personal_memories),
        task("desktop_forget_personal_memory", B, {{"userId", text}, {"memoryId", text}}, forget_personal_memory),
        task("desktop_delete_all_personal_memories", B, {{"userId", text}}, delete_all_personal_memories),
        task("desktop_export_personal_memories", B, {{"userId", text}}, export_personal_memories),
        task("desktop_launch_profile", B, {{"profileId", text}}, launch_profile),
        task("desktop_launch_developer", B, {{"assistantUserId", optional_text}}, launch_developer),
        sync("desktop_open_recorder", B, {{"preferredProfileId", optional_text}}, open_recorder_window),
        task("desktop_recorder_state", R, {}, recorder_state),
        task("desktop_recorder_start", R,
             {{"meetingName", text}, {"microphoneDeviceId", optional_text}, {"speakerDeviceId", optional_text}},
             recorder_start),
        task("desktop_recorder_stop", R, {}, recorder_stop),
        task("desktop_recorder_file_transcript", R, {{"profileId", text}}, file_transcript),
        sync("desktop_browser_link_status", R, {}, browser_link_status),
        sync("desktop_browser_link_pairing", R, {}, browser_link_pairing),
        sync("desktop_recorder_filing_targets", R, {}, filing_targets),
    };
}

// The result points into the table, so it is valid only while the table exists and is not changed.
// Null means no row has the name; if two rows shared one, the first would win.
const Command *find_command(const CommandTable &table, std::string_view name) {
    auto found = std::find_if(table.begin(), table.end(), [&](const Command &row) { return row.name == name; });
    return found == table.end() ? nullptr : &*found;
}

// Decoding, then the guard: the input the body runs on, or the refusal that answers the call.
Result<CommandInput> admit(const Command &command, shell::AppHandle &app, const shell::CommandCall &call) {
    // Decoding comes first, so a call with both bad arguments and the wrong page is answered with
    // the decoding error.
    Result<Arguments> args = decode_arguments(command.name, command.arguments, call.args);
    if (!args) return fail(args.error());
    // Every guard value other than bootstrap gets the recorder check, so a new enumerator would
    // need its own branch here.
    Status allowed = command.guard == Guard::bootstrap ? require_bootstrap_window(call) : require_recorder_window(call);
    if (!allowed) return fail(allowed.error());
    // The input takes its own copy of the call but only the address of the application, which must
    // outlive the body's run.
    return CommandInput{&app, call, std::move(args).value()};
}

// The row must hold a SyncBody; std::get throws std::bad_variant_access for a task row, so callers
// test the alternative first.
shell::CommandResult perform_now(const Command &command, shell::AppHandle &app, const shell::CommandCall &call) {
    Result<CommandInput> input = admit(command, app, call);
    if (!input) return fail(input.error());
    return std::get<SyncBody>(command.body)(*input);
}

// The row is copied into the task: the table may be a caller's that ends before the task does.
async::Task<shell::CommandResult> perform(Command command, shell::AppHandle *app, shell::CommandCall call) {
    Result<CommandInput> input = admit(command, *app, call);
    if (!input) co_return fail(input.error());
    // The command stays in this coroutine's frame until the await ends, which keeps the function
    // object and anything it captured alive while the body's own task runs.
    shell::CommandResult result = co_await std::get<TaskBody>(command.body)(std::move(input).value());
    co_return result;
}

// Not a coroutine: the lambda is built and handed over here, outside any coroutine frame.
async::Task<Result<shell::CommandResult>> perform_on_main(Command command, shell::AppHandle *app,
                                                          shell::CommandCall call) {
    // The closure owns the row and the call, so neither depends on the caller's copies when the
    // main thread gets to it. The outer Result tells whether the hop worked, the inner one is the
    // command's answer.
    return shell::run_on_main([command = std::move(command), app, call = std::move(call)] {
        return perform_now(command, *app, call);
    });
}

// False means the name is not in this table and reply has not been called. With true, the reply
// has either been given already or been handed to answer_with.
bool handle(const CommandTable &table, shell::AppHandle &app, const shell::CommandCall &call, shell::Reply reply) {
    const Command *command = find_command(table, call.name);
    if (!command) return false;
    if (std::holds_alternative<TaskBody>(command->body))
        shell::answer_with(std::move(reply), perform(*command, &app, call));
    else
        reply(perform_now(*command, app, call));
    return true;
}

}  // namespace

// The local static is built once, on the first call, and the language makes that initialization
// safe against concurrent first calls.
const CommandTable &command_table() {
    static const CommandTable table = build_table();
    return table;
}

// The handler shares ownership of the table, so copies of it use the same rows and keep them
// alive. The pointer is dereferenced without a test and must not be null.
shell::CommandHandler command_handler(std::shared_ptr<const CommandTable> table) {
    return [table = std::move(table)](shell::AppHandle &app, const shell::CommandCall &call, shell::Reply reply) {
        return handle(*table, app, call, std::move(reply));
    };
}

shell::CommandHandler command_handler() {
    // The table is a static that outlives every call; the pointer owns nothing.
    return command_handler(std::shared_ptr<const CommandTable>(std::shared_ptr<void>(), &command_table()));
}

async::Task<shell::CommandResult> call_command(shell::AppHandle &app, shell::CommandCall call, const CommandTable &table) {
    // The table is held by reference, so it must still exist when this lookup runs. After that
    // perform and perform_on_main work on their own copy of the row.
    const Command *command = find_command(table, call.name);
    if (!command) co_return fail(shell::unknown_command_error(call.name));
    if (std::holds_alternative<TaskBody>(command->body)) {
        shell::CommandResult result = co_await perform(*command, &app, std::move(call));
        co_return result;
    }
    Result<shell::CommandResult> answered = co_await perform_on_main(*command, &app, std::move(call));
    // Only a failed hop to the main thread ends here; a refusal or an error from the body sits in
    // the inner result and is returned by the next line.
    if (!answered) co_return fail(answered.error());
    co_return std::move(answered).value();
}

}  // namespace quorix::desktop::commands
