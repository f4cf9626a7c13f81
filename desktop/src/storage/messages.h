// Every sentence of the storage migration, in one place.
#pragma once

#include <string>
#include <string_view>

namespace quorix::storage::messages {

inline constexpr std::string_view kNoParent = "Quorix storage has no parent directory";
inline std::string could_not_preserve(std::string_view error) {
    return "Could not preserve the existing Quorix profiles and conversations: " + std::string(error);
}

}  // namespace quorix::storage::messages
