/*
 * Builds a child's environment in two passes: first the inherited entries that are neither
 * withheld nor replaced, then the added ones that are not withheld.
 */
#include "runtime/environment.h"

#include <algorithm>

extern char **environ;

namespace quorix::runtime {

std::vector<std::string> child_environment(const EnvironmentMap &added, std::span<const std::string_view> withheld) {
    const auto is_withheld = [&](std::string_view name) {
        return std::find(withheld.begin(), withheld.end(), name) != withheld.end();
    };
    std::vector<std::string> out;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // An entry without "=" counts as all name, since substr accepts npos as its length.
        const std::string_view name = text.substr(0, text.find('='));
        // Skipping replaced names here keeps an old and a new value from both reaching the child.
        if (is_withheld(name) || added.count(std::string(name)) != 0) continue;
        out.emplace_back(text);
    }
    for (const auto &[name, value] : added) {
        if (!is_withheld(name)) out.push_back(name + "=" + value);
    }
    return out;
}

}  // namespace quorix::runtime
