#include "recorder_service/device_list.h"

#include "json/document.h"
#include "json/record_reader.h"
#include "json/writer.h"

#include <algorithm>

namespace quorix::recorder {

namespace {

RecorderDevice read_device(json::Decoding &decoding, const json::Value &value) {
    json::Fields in(decoding, value, "struct RecorderDevice");
    RecorderDevice device;
    device.id = in.text("id");
    device.name = in.text("name");
    device.is_default = in.boolean_or("is_default", false);
    return device;
}

PermissionState read_permissions(json::Decoding &decoding, const json::Value &value) {
    json::Fields in(decoding, value, "struct PermissionState");
    return PermissionState{.mic = in.boolean("mic")};
}

}  // namespace

Result<DeviceList> read_device_list(const nlohmann::json &result) {
    // The reply reached us as a value; its compact text is what the reader's positions refer to.
    auto document = json::Document::parse(json::dump(result));
    if (!document) return fail(document.error());
    json::Decoding decoding(*document);
    json::Fields in(decoding, document->root(), "struct DeviceList");
    DeviceList list;
    list.mic = in.list("mic", read_device);
    list.system = in.list("system", read_device);
    list.permissions = in.record("permissions", read_permissions);
    if (!decoding.ok()) return fail(decoding.error());
    return list;
}

std::optional<std::string> selected_device_id(const std::vector<RecorderDevice> &devices) {
    if (devices.empty()) return std::nullopt;
    auto flagged = std::find_if(devices.begin(), devices.end(), [](const auto &device) { return device.is_default; });
    return flagged != devices.end() ? flagged->id : devices.front().id;
}

nlohmann::ordered_json to_json(const RecorderDevice &device) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = device.id;
    out["name"] = device.name;
    out["isDefault"] = device.is_default;
    return out;
}

}  // namespace quorix::recorder
