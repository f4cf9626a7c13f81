// model.load, model.download and model.status: the Whisper model a client asks for, fetched, loaded and
// reported.
//
// A newly loaded model is warmed up with one live run on silence, on the process-wide runtime after the load,
// so the reply does not wait for it.
//
// Loading and the status run on the main thread, so no other request is read meanwhile. A download does
// not: it runs as a detached task on the process-wide runtime, holding its own share of the Whisper engine,
// and its outcome is seen only through model.status and model.load. The dispatcher's model_loaded flag
// (engine.health) records that some load succeeded; model.status asks the Whisper engine itself.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/post.hpp>

#include "log/log.h"
#include "protocol/messages.h"
#include "protocol/params.h"
#include "server/methods.h"
#include "server/runtime.h"
#include "whisper/whisper_engine.h"

namespace veska::server {

using protocol::ErrorCode;

namespace {

// The warm-up of a newly loaded model runs on the process-wide runtime, beside the reply: model.load answers
// as soon as the model is loaded, and the run is over by the time a recording that starts next has its first
// chunk (on a machine that keeps pace at all). Its outcome is nobody's answer.
void start_warm_up(std::shared_ptr<whisper::WhisperEngine> whisper) {
    boost::asio::post(runtime(), [whisper = std::move(whisper)] {
        try {
            if (auto warmed = whisper->warm_up(); !warmed) log::warning("model warm-up failed: " + warmed.error());
        } catch (const std::exception &e) {
            // Nothing may escape into the runtime's thread.
            log::warning(std::string("model warm-up failed: ") + e.what());
        }
    });
}

}  // namespace

Answer model_load(Call &call) {
    auto params = protocol::decode_model_name_params(call.request.params);
    if (!params) return Answer::failure(ErrorCode::InvalidParams, protocol::message::kModelLoadRequires);
    const bool already_loaded = call.state.whisper->current_model() == params->name;
    auto loaded = call.state.whisper->load_model(params->name);
    if (!loaded) return Answer::failure(ErrorCode::ModelNotLoaded, "model load failed: " + loaded.error());
    call.state.model_loaded = true;
    if (!already_loaded) start_warm_up(call.state.whisper);
    return Answer::success({{"loaded", true}, {"name", params->name}});
}

Answer model_download(Call &call) {
    auto params = protocol::decode_model_name_params(call.request.params);
    if (!params) return Answer::failure(ErrorCode::InvalidParams, protocol::message::kModelDownloadRequires);
    boost::asio::post(runtime(), [whisper = call.state.whisper, name = params->name] {
        try {
            auto downloaded = whisper->download_model(name);
            if (!downloaded) log::warning("model download failed: " + downloaded.error());
        } catch (const std::exception &e) {
            // Nothing may escape into the runtime's thread.
            log::warning(std::string("model download failed: ") + e.what());
        }
    });
    return Answer::success({{"name", params->name}, {"started", true}});
}

Answer model_status(Call &call) {
    whisper::WhisperEngine &whisper = *call.state.whisper;
    const bool loaded = whisper.is_model_loaded();
    const std::optional<std::string> name = whisper.current_model();
    std::optional<std::uint32_t> size_mb;
    if (name) {
        for (const auto &model : whisper.discover_models())
            if (model.name == *name) size_mb = model.size_mb;
    }
    nlohmann::json result = {{"loaded", loaded}, {"name", nullptr}, {"size_mb", nullptr}};
    if (name) result["name"] = *name;
    if (size_mb) result["size_mb"] = *size_mb;
    return Answer::success(result);
}

}  // namespace veska::server
