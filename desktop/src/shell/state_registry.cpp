/*
 * Stores type-erased shared pointers under one mutex, keyed by the type they were registered with.
 */
#include "shell/state_registry.h"

namespace quorix::shell {

bool StateRegistry::put(std::type_index type, std::shared_ptr<void> value) {
    if (!value) return false;
    std::lock_guard lock(mutex_);
    // emplace leaves an existing entry untouched and reports false for the duplicate.
    return values_.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> StateRegistry::get(std::type_index type) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(type);
    return found == values_.end() ? nullptr : found->second;
}

}  // namespace quorix::shell
