#include "runtime/atomic_write.h"

#include "atomic_file/atomic_file.h"
#include "runtime/messages.h"

namespace quorix::runtime {

Status write_file_atomic(const std::filesystem::path &path, std::string_view bytes, std::string_view label) {
    auto replaced = atomic_file::replace(path, bytes);
    if (replaced) return {};
    const auto &failure = replaced.error();
    switch (failure.step) {
    case atomic_file::Step::stage: return fail(messages::could_not_stage(label, failure.error));
    case atomic_file::Step::write: return fail(messages::could_not_write(label, failure.error));
    case atomic_file::Step::commit: break;
    }
    return fail(messages::could_not_commit(label, failure.error));
}

std::string pretty_json(const nlohmann::json &value) {
    // nlohmann::json keeps object members in a std::map, so keys come out in byte order at every level.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Status write_json_atomic(const std::filesystem::path &path, const nlohmann::json &value) {
    return write_file_atomic(path, pretty_json(value), messages::kRegistryLabel);
}

}  // namespace quorix::runtime
