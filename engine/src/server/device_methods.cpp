// device.list: the microphones and system-audio outputs a recording can use, each identified by its name,
// with the defaults marked, and whether the microphone can be opened; all of it from one connection to the
// audio server.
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

Answer device_list(Call &) {
    auto listing = devices::survey_audio_devices();
    if (!listing)
        return Answer::failure(protocol::ErrorCode::DeviceUnavailable,
                               protocol::message::device_enumeration_failed(listing.error()));
    return Answer::success({
        {"mic", entries(listing->devices, devices::AudioDeviceKind::input, listing->default_input)},
        {"system", entries(listing->devices, devices::AudioDeviceKind::output, listing->default_output)},
        {"permissions", {{"mic", listing->mic_usable}, {"screen", false}, {"screen_known", false}}},
    });
}

}  // namespace veska::server
