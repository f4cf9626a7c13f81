#include "json/writer.h"

namespace quorix::json {

std::string dump(const nlohmann::json &value) {
    try {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception &) {
        // Only allocation can fail with the replace handler; write nothing rather than a broken line.
        return "null";
    }
}

}  // namespace quorix::json
