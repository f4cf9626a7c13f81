// The page command surface: the one table of the application's 21 commands and the handler the shell calls
// for every command a page sends.
//
// A row holds the name (matched exactly, case included), the guard, the arguments in decoding order and the
// body. A task body runs on the shared runtime and answers when it ends; a synchronous body answers inside
// the handler, on the main thread (opening the recorder needs it; the others read in-memory state or one
// small file). Every call goes the same way: decode the arguments, pass the guard, run the body. A refusal at
// either step is the answer and nothing else runs. The answer is the body's JSON value (null for a body
// with nothing to return) or its error sentence unchanged.
#pragma once

#include "app_state/desktop_state.h"
#include "commands/arguments.h"
#include "shell/shell.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace quorix::desktop::commands {

enum class Guard { bootstrap, recorder };

// What a body receives: the call as the shell delivered it (window label and captured sender address
// included), its decoded arguments and the application.
struct CommandInput {
    shell::AppHandle *app = nullptr;
    shell::CommandCall call;
    Arguments args;

    // The registered shared state; an error before the setup step registered it.
    Result<std::shared_ptr<DesktopState>> state() const;
};

using TaskBody = std::function<async::Task<shell::CommandResult>(CommandInput input)>;
using SyncBody = std::function<shell::CommandResult(const CommandInput &input)>;

struct Command {
    std::string name;
    Guard guard;
    std::vector<Argument> arguments;
    std::variant<TaskBody, SyncBody> body;
};

using CommandTable = std::vector<Command>;

// The application's table, in its fixed order.
const CommandTable &command_table();

// The handler `run` gives the shell, over this table.
shell::CommandHandler command_handler(std::shared_ptr<const CommandTable> table);
shell::CommandHandler command_handler();

// The test entry: the handler's own steps for one call by name, as from the window and sender address in
// `call`, answering what the page would receive (the unknown-command error for a name outside the table).
// Task commands need no window loop; synchronous ones run on the main thread while the loop turns.
async::Task<shell::CommandResult> call_command(shell::AppHandle &app, shell::CommandCall call,
                                               const CommandTable &table = command_table());

}  // namespace quorix::desktop::commands
