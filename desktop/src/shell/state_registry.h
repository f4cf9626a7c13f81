// The application's managed state: values registered once with the application (its one shared state) and
// reached through the application handle by every command, callback and background task.
//
// One value per type. A value is registered once and never replaced, so a reader may keep the shared
// pointer it got for as long as it likes; the value guards its own mutable parts. Any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>

namespace quorix::shell {

class StateRegistry {
public:
    // False (and nothing changes) when a value of this type is registered already.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return put(typeid(T), std::move(value));
    }
    // None before registration.
    template <class T>
    std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(get(typeid(T)));
    }

private:
    bool put(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> get(std::type_index type) const;

    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace quorix::shell
