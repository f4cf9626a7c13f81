// The engine's audio devices as the recorder reads them from device.list, and which of them the recorder
// selects before the user chooses.
//
// The list is read by the strict record reader so that a malformed answer is refused with the reader's own
// words ("missing field `mic`", "invalid type: null, expected a boolean"), never half-used: a device
// without its default flag counts as not default, but a flag that is present must be a boolean. Device ids
// are opaque to the desktop; the recorder hands the chosen one back to the engine unchanged.
#pragma once

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quorix::recorder {

struct RecorderDevice {
    std::string id;
    std::string name;
    bool is_default = false;
    bool operator==(const RecorderDevice &) const = default;
};

struct PermissionState {
    bool mic = false;  // whether the engine may use the microphone
};

struct DeviceList {
    std::vector<RecorderDevice> mic;
    std::vector<RecorderDevice> system;
    PermissionState permissions;
};

// The device.list result, or the reader's description of its first fault.
Result<DeviceList> read_device_list(const nlohmann::json &result);

// The id of the first device flagged default, else of the first device; none for an empty list.
std::optional<std::string> selected_device_id(const std::vector<RecorderDevice> &devices);

// {"id","name","isDefault"}, in that order.
nlohmann::ordered_json to_json(const RecorderDevice &device);

}  // namespace quorix::recorder
