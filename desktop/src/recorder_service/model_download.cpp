// The model download: one GET of the pinned URL, the body hashed and written as it streams, and the digest
// of the stream, never a re-read of the file, compared at the end.
#include "recorder_service/recorder_service.h"

#include "base/sentence.h"
#include "http/client.h"
#include "recorder_service/model_events.h"
#include "recorder_service/model_file.h"

#include <limits>

namespace quorix::recorder {

namespace fs = std::filesystem;

async::Task<Status> RecorderService::download_model_to_temporary(events::EventSink *events, ModelSpec wanted,
                                                                 fs::path temporary) {
    emit_model_install(events, install_state::kDownloading, 0, wanted.size);
    auto &runtime = blocking_runtime();

    auto client = http::Client::create(http::ClientOptions{
        .connect_timeout = options_.download_connect_timeout,
        .stall_limit = options_.download_stall_limit,
        .max_redirects = 10,
        .user_agent = options_.user_agent,
        .proxy = http::ProxyUse::EnvironmentExceptLoopback,
    });
    if (!client) co_return fail(with_cause("Could not initialize the model download", client.error()));

    // The file is stored as served: no content coding may stand between the bytes and their digest.
    http::Request request;
    request.url = wanted.url;
    request.headers.push_back(http::Header{std::string("Accept-Encoding"), std::string("identity")});
    auto sent = co_await client->send(std::move(request));
    if (!sent) co_return fail(with_cause("Could not download the transcription model", sent.error()));
    http::Response response = std::move(*sent);
    if (response.status() >= 400 && response.status() <= 599) {
        co_return fail(with_cause("The transcription model download failed",
                                  "HTTP status " + http::status_text(response.status())));
    }
    if (const auto declared = response.content_length(); declared && *declared != wanted.size)
        co_return fail("The transcription model has an unexpected download size");

    auto create = [temporary] { return TemporaryModelFile::create(temporary); };
    auto created = co_await on_blocking_pool(runtime, std::move(create));
    if (!created) co_return fail(with_cause("Could not create the transcription model", kBackgroundTaskFailed));
    if (!*created) co_return fail(with_cause("Could not create the transcription model", created->error()));
    std::unique_ptr<TemporaryModelFile> file = std::move(created->value());

    Sha256 digest;
    std::uint64_t received = 0;
    DownloadProgress progress(wanted.size, options_.clock());
    for (;;) {
        auto next = co_await response.next_chunk();
        if (!next) co_return fail(with_cause("The transcription model download was interrupted", next.error()));
        if (!next->has_value()) break;
        const std::string chunk = std::move(**next);
        if (chunk.empty()) continue;
        if (chunk.size() > std::numeric_limits<std::uint64_t>::max() - received)
            co_return fail("The transcription model download is too large");
        received += chunk.size();
        if (received > wanted.size) co_return fail("The transcription model is larger than expected");

        // Hashing and writing hold a thread, so both go to the blocking pool, in one trip per chunk.
        auto save = [&digest, &file, &chunk] {
            digest.update(chunk);
            return file->write(chunk);
        };
        auto saved = co_await on_blocking_pool(runtime, std::move(save));
        if (!saved) co_return fail(with_cause("Could not save the transcription model", kBackgroundTaskFailed));
        if (!*saved) co_return fail(with_cause("Could not save the transcription model", saved->error()));

        if (progress.should_report(received, options_.clock()))
            emit_model_install(events, install_state::kDownloading, received, wanted.size);
    }

    // The file descriptor is written directly, so there is nothing buffered to flush before the sync.
    auto sync = [&file] { return file->sync_and_close(); };
    auto synced = co_await on_blocking_pool(runtime, std::move(sync));
    if (!synced) co_return fail(with_cause("Could not finish saving the transcription model", kBackgroundTaskFailed));
    if (!*synced) co_return fail(with_cause("Could not finish saving the transcription model", synced->error()));

    emit_model_install(events, install_state::kVerifying, received, wanted.size);
    if (received != wanted.size || digest.finish_hex() != wanted.sha256)
        co_return fail("The downloaded transcription model failed checksum verification");
    co_return Status{};
}

}  // namespace quorix::recorder
