// Owning pointers for GLib objects: one reference, released on destruction.
#pragma once

#include <glib-object.h>

#include <utility>

namespace quorix::shell {

template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a `_new` result).
    static GObjectPtr adopt(T *object) { return GObjectPtr(object); }
    // Adds a reference of its own.
    static GObjectPtr share(T *object) { return GObjectPtr(object ? static_cast<T *>(g_object_ref(object)) : nullptr); }

    GObjectPtr(GObjectPtr &&other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr &operator=(GObjectPtr &&other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr &) = delete;
    GObjectPtr &operator=(const GObjectPtr &) = delete;
    ~GObjectPtr() { reset(); }

    void reset() {
        if (object_) g_object_unref(std::exchange(object_, nullptr));
    }
    T *get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit GObjectPtr(T *object) : object_(object) {}
    T *object_ = nullptr;
};

}  // namespace quorix::shell
