// device.list: the microphones and system-audio outputs a recording can use, each identified by its name,
// with the defaults marked, and whether the microphone can be opened.
//
// Only a failed listing is an error. A default that cannot be found only means that nothing on that side is
// marked, and the screen permission is never known on this platform, so it is always reported false.
#include <optional>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "protocol/messages.h"
#include "server/methods.h"

namespace veska::server {

namespace {

std::optional<std::string> default_name(const quorix::Result<devices::AudioDevice> &device) {
    if (!device) return std::nullopt;
    return device->name;
}

// Every listed device of `kind`, in list order; names that equal the default's are marked (both, when two
// devices share it).
nlohmann::json entries(const std::vector<devices::AudioDevice> &list, devices::AudioDeviceKind kind,
                       const std::optional<std::string> &default_device) {
    auto out = nlohmann::json::array();
    for (const devices::AudioDevice &device : list) {
        if (device.kind != kind) continue;
        out.push_back({{"id", device.name},
                       {"name", device.name},
                       {"is_default", default_device.has_value() && *default_device == device.name}});
    }
    return out;
}

}  // namespace

Outcome device_list(Call &call) {
    auto list = devices::list_audio_devices();
    if (!list)
        return after(call.fail(protocol::ErrorCode::DeviceUnavailable,
                               protocol::message::device_enumeration_failed(list.error())));
    auto default_input = default_name(devices::default_input_device());
    auto default_output = default_name(devices::default_output_device());
    return after(call.reply({
        {"mic", entries(*list, devices::AudioDeviceKind::input, default_input)},
        {"system", entries(*list, devices::AudioDeviceKind::output, default_output)},
        {"permissions", {{"mic", devices::probe_mic()}, {"screen", false}, {"screen_known", false}}},
    }));
}

}  // namespace veska::server
