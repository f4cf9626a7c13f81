// Queries of the server's devices: each one a single introspection request, answered within the time limit.
#include <utility>

#include "pulse/pulse.h"
#include "pulse/session.h"

namespace veska::pulse {

namespace {

std::string text(const char *value) { return value == nullptr ? std::string() : std::string(value); }

SampleSpec sample_spec_of(const pa_sample_spec &format) {
    return {text(pa_sample_format_to_string(format.format)), format.rate, format.channels};
}

// Collects the entries of one list request; libpulse calls back once per entry and once more at the end.
template <class Entry>
struct ListRequest {
    Session *session = nullptr;
    std::vector<Entry> entries;
    bool finished = false;
    bool failed = false;
};

template <class Entry, class Info>
void on_list_entry(pa_context *, const Info *info, int eol, void *self, Entry (*convert)(const Info &)) {
    auto *request = static_cast<ListRequest<Entry> *>(self);
    if (eol == 0 && info != nullptr) {
        request->entries.push_back(convert(*info));
        return;
    }
    request->failed = eol < 0;
    request->finished = true;
    request->session->signal();
}

SourceInfo source_of(const pa_source_info &info) {
    SourceInfo source;
    source.index = info.index;
    source.name = text(info.name);
    source.description = info.description != nullptr ? text(info.description) : source.name;
    source.monitor_of_sink = info.monitor_of_sink;
    source.sample_spec = sample_spec_of(info.sample_spec);
    return source;
}

SinkInfo sink_of(const pa_sink_info &info) {
    SinkInfo sink;
    sink.index = info.index;
    sink.name = text(info.name);
    sink.description = info.description != nullptr ? text(info.description) : sink.name;
    sink.monitor_source_name = text(info.monitor_source_name);
    sink.sample_spec = sample_spec_of(info.sample_spec);
    return sink;
}

template <class Entry>
quorix::Result<std::vector<Entry>> finish_list(Session &session, ListRequest<Entry> &request,
                                               pa_operation *operation, const char *what) {
    std::string error = session.await(operation, request.finished);
    if (error.empty() && request.failed) error = session.last_error();
    if (!error.empty()) return quorix::fail(std::string("cannot list the audio ") + what + ": " + error);
    return std::move(request.entries);
}

}  // namespace

Connection::Connection(std::unique_ptr<Session> session) : session_(std::move(session)) {}

Connection::~Connection() = default;

quorix::Result<std::unique_ptr<Connection>> Connection::open(const ConnectOptions &options) {
    auto session = Session::connect(options);
    if (!session) return quorix::fail(session.error());
    return std::unique_ptr<Connection>(new Connection(std::move(session).value()));
}

quorix::Result<ServerInfo> Connection::server_info() {
    struct Request {
        Session *session;
        ServerInfo info;
        bool finished = false;
    } request{session_.get(), {}};
    Session::Lock lock(*session_);
    pa_operation *operation = pa_context_get_server_info(
        session_->context(),
        [](pa_context *, const pa_server_info *info, void *self) {
            auto *request = static_cast<Request *>(self);
            if (info != nullptr) {
                request->info.default_sink_name = text(info->default_sink_name);
                request->info.default_source_name = text(info->default_source_name);
            }
            request->finished = true;
            request->session->signal();
        },
        &request);
    const std::string error = session_->await(operation, request.finished);
    if (!error.empty()) return quorix::fail("cannot read the audio server's defaults: " + error);
    return request.info;
}

quorix::Result<std::vector<SourceInfo>> Connection::sources() {
    ListRequest<SourceInfo> request;
    request.session = session_.get();
    Session::Lock lock(*session_);
    pa_operation *operation = pa_context_get_source_info_list(
        session_->context(),
        [](pa_context *context, const pa_source_info *info, int eol, void *self) {
            on_list_entry<SourceInfo>(context, info, eol, self, source_of);
        },
        &request);
    return finish_list(*session_, request, operation, "sources");
}

quorix::Result<std::vector<SinkInfo>> Connection::sinks() {
    ListRequest<SinkInfo> request;
    request.session = session_.get();
    Session::Lock lock(*session_);
    pa_operation *operation = pa_context_get_sink_info_list(
        session_->context(),
        [](pa_context *context, const pa_sink_info *info, int eol, void *self) {
            on_list_entry<SinkInfo>(context, info, eol, self, sink_of);
        },
        &request);
    return finish_list(*session_, request, operation, "sinks");
}

}  // namespace veska::pulse
