#include "json/writer.h"

namespace quorix::json {

namespace {
template <class Json>
std::string dump_replacing(const Json &value) {
    try {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception &) {
        // Only allocation can fail with the replace handler; write nothing rather than a broken line.
        return "null";
    }
}
}  // namespace

std::string dump(const nlohmann::json &value) { return dump_replacing(value); }
std::string dump(const nlohmann::ordered_json &value) { return dump_replacing(value); }

}  // namespace quorix::json
