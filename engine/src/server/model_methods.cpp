// model.load, model.download and model.status: the Whisper model a client asks for, fetched, loaded and
// reported.
//
// Loading and the status run on the process-wide runtime while the main thread waits, so no other request
// is read meanwhile. A download does not: it runs as a detached task holding its own share of the Whisper
// engine, and its outcome is seen only through model.status and model.load. The dispatcher's model_loaded
// flag (engine.health) records that some load succeeded; model.status asks the Whisper engine itself.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include <boost/asio/post.hpp>

#include "log/log.h"
#include "protocol/messages.h"
#include "protocol/params.h"
#include "server/methods.h"
#include "server/runtime.h"

namespace veska::server {

using protocol::ErrorCode;

Outcome model_load(Call &call) {
    auto params = protocol::decode_model_name_params(call.request.params);
    if (!params) return after(call.fail(ErrorCode::InvalidParams, protocol::message::kModelLoadRequires));
    auto &whisper = *call.state.whisper;
    auto loaded = block_on(runtime(), [&] { return whisper.load_model(params->name); });
    if (!loaded) return after(call.fail(ErrorCode::ModelNotLoaded, "model load failed: " + loaded.error()));
    call.state.model_loaded = true;
    return after(call.reply({{"loaded", true}, {"name", params->name}}));
}

Outcome model_download(Call &call) {
    auto params = protocol::decode_model_name_params(call.request.params);
    if (!params) return after(call.fail(ErrorCode::InvalidParams, protocol::message::kModelDownloadRequires));
    boost::asio::post(runtime(), [whisper = call.state.whisper, name = params->name] {
        try {
            auto downloaded = whisper->download_model(name);
            if (!downloaded) log::warning("model download failed: " + downloaded.error());
        } catch (const std::exception &e) {
            // Nothing may escape into the runtime's thread.
            log::warning(std::string("model download failed: ") + e.what());
        }
    });
    return after(call.reply({{"name", params->name}, {"started", true}}));
}

Outcome model_status(Call &call) {
    struct Status {
        bool loaded = false;
        std::optional<std::string> name;
        std::optional<std::uint32_t> size_mb;
    };
    auto &whisper = *call.state.whisper;
    const Status status = block_on(runtime(), [&] {
        Status s;
        s.loaded = whisper.is_model_loaded();
        s.name = whisper.current_model();
        if (s.name) {
            for (const auto &model : whisper.discover_models())
                if (model.name == *s.name) s.size_mb = model.size_mb;
        }
        return s;
    });
    nlohmann::json result = {{"loaded", status.loaded}, {"name", nullptr}, {"size_mb", nullptr}};
    if (status.name) result["name"] = *status.name;
    if (status.size_mb) result["size_mb"] = *status.size_mb;
    return after(call.reply(result));
}

}  // namespace veska::server
