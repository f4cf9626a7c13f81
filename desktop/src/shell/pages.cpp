/*
 * Turns a fixed page table into a resolver and words the unknown-command error.
 */
#include "shell/shell.h"

#include <memory>

namespace quorix::shell {

PageResolver serve_table(PageTable table) {
    // Copies of the resolver share this one immutable table; each hit returns a copy.
    auto shared = std::make_shared<const PageTable>(std::move(table));
    return [shared](std::string_view path) -> std::optional<Page> {
        auto found = shared->find(path);
        if (found == shared->end()) return std::nullopt;
        return found->second;
    };
}

std::string unknown_command_error(std::string_view name) {
    return "unknown command `" + std::string(name) + "`";
}

}  // namespace quorix::shell
