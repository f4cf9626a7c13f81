#include "server/dispatch.h"

#include <array>
#include <exception>
#include <string>

#include "log/log.h"
#include "protocol/messages.h"
#include "server/methods.h"

namespace veska::server {

namespace {

struct Method {
    std::string_view name;
    Handler handler;
};

// Every method of the protocol, in the order the protocol lists them.
constexpr std::array kMethods = {
    Method{"engine.hello", engine_hello},
    Method{"engine.health", engine_health},
    Method{"engine.shutdown", engine_shutdown},
    Method{"model.load", model_load},
    Method{"model.download", model_download},
    Method{"model.status", model_status},
    Method{"device.list", device_list},
    Method{"recording.start", recording_start},
    Method{"recording.stop", recording_stop},
    Method{"recording.pause", recording_pause},
    Method{"recording.resume", recording_resume},
    Method{"meeting.get", meeting_get},
    Method{"meeting.list", meeting_list},
    Method{"meeting.set_workspace", meeting_set_workspace},
    Method{"meeting.transcribe", meeting_transcribe},
    Method{"caption.feed", caption_feed},
};

}  // namespace

Answer method_not_available(Call &call) {
    return Answer::failure(protocol::ErrorCode::NotImplemented,
                           protocol::message::method_not_available(call.request.method));
}

Answer dispatch(Call &call) {
    for (const Method &method : kMethods) {
        if (method.name != call.request.method) continue;
        // The one exception boundary of the request path: whatever a handler throws (an allocation that
        // fails, a library's own exception) answers this request as internal, and the engine goes on.
        try {
            return method.handler(call);
        } catch (const std::exception &e) {
            return Answer::failure(protocol::ErrorCode::Internal, e.what());
        } catch (...) {
            return Answer::failure(protocol::ErrorCode::Internal, "unknown error");
        }
    }
    log::debug("method not served yet: " + call.request.method);
    return method_not_available(call);
}

}  // namespace veska::server
