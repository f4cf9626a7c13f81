// The model file's verification and import, and the engine's model.load; the download is model_download.cpp.
#include "recorder_service/recorder_service.h"

#include "base/sentence.h"
#include "recorder_service/model_events.h"
#include "recorder_service/model_file.h"

namespace quorix::recorder {

namespace fs = std::filesystem;

namespace {

// The destination's folder, created, and the temporary name in it, cleared of any earlier leftover.
async::Task<Result<fs::path>> prepare_temporary(async::Runtime &runtime, std::string temporary_name,
                                                fs::path destination) {
    // Empty for a bare file name such as "model.bin", which would leave no folder to create or to
    // place the temporary file in.
    const fs::path folder = destination.parent_path();
    if (folder.empty()) co_return fail("The recorder model path has no parent directory");
    auto created = co_await create_folders(runtime, folder);
    if (!created) co_return fail(with_cause("Could not create recorder model storage", created.error()));
    fs::path temporary = folder / temporary_name;
    // A leftover that cannot be removed is not reported here; it shows up when the next step
    // writes to the same name.
    co_await remove_quietly(runtime, temporary);
    co_return temporary;
}

}  // namespace

// The runtime set in the options wins over the shared one. It is held by pointer, so it must
// outlive the tasks started on it.
async::Runtime &RecorderService::blocking_runtime() const {
    return options_.runtime != nullptr ? *options_.runtime : async::shared_runtime();
}

// Tries the cheapest source first: the installed file, then the older application's copy, then the
// download. Both ways of installing go through a temporary file, and the flag is set only once a
// verified file is in place.
async::Task<Status> RecorderService::ensure_model_file(std::shared_ptr<events::EventSink> events) {
    // Once the flag is set, the file is neither inspected nor hashed again. The acquire pairs with
    // the release store below, so whoever sees true also sees what was written before it.
    if (model_file_ready.load(std::memory_order_acquire)) co_return Status{};

    // A description in the options takes precedence, and the environment is then not consulted.
    auto resolved = options_.model_spec ? Result<ModelSpec>(*options_.model_spec) : model_spec_from_environment();
    if (!resolved) co_return fail(resolved.error());
    const ModelSpec wanted = std::move(*resolved);
    auto &runtime = blocking_runtime();
    // The raw pointer stays valid across every co_await, because the `events` parameter lives in
    // the coroutine's frame and keeps its share of the sink.
    events::EventSink *sink = events.get();
    const fs::path model = storage().models / wanted.file_name;

    emit_model_install(sink, install_state::kChecking, 0, wanted.size);
    auto present = co_await file_matches(runtime, model, wanted.sha256, wanted.size);
    if (!present) co_return fail(present.error());

    // A missing file, one of another size or digest, or something that is not a file: replaced.
    std::optional<fs::path> older_copy;
    if (!*present) {
        if (auto legacy = legacy_veska_models_dir()) {
            const fs::path candidate = *legacy / wanted.file_name;
            // The older copy must pass the same size and digest check as the installed file. One
            // that is missing or different gives false and leads to the download; one that cannot
            // be read ends the call with its error.
            auto verifies = co_await file_matches(runtime, candidate, wanted.sha256, wanted.size);
            if (!verifies) co_return fail(verifies.error());
            if (*verifies) older_copy = candidate;
        }
        // The import does not fall back to the download: its failure is reported, and the next call starts over.
        Status installed;
        if (older_copy) {
            auto imported = co_await copy_verified_model(sink, wanted, *older_copy, model);
            installed = std::move(imported);
        } else {
            auto downloaded = co_await download_model(sink, wanted, model);
            installed = std::move(downloaded);
        }
        if (!installed) {
            // The page gets only the state and the sizes; the reason for the failure goes back to
            // the caller in the Status.
            emit_model_install(sink, install_state::kError, 0, wanted.size);
            co_return fail(installed.error());
        }
    }

    // Stored before the "ready" event, so that a call made in answer to the event already takes
    // the short way out at the top.
    model_file_ready.store(true, std::memory_order_release);
    emit_model_install(sink, install_state::kReady, wanted.size, wanted.size);
    co_return Status{};
}

async::Task<Status> RecorderService::copy_verified_model(events::EventSink *events, ModelSpec wanted, fs::path source,
                                                         fs::path destination) {
    emit_model_install(events, install_state::kCopying, 0, wanted.size);
    auto &runtime = blocking_runtime();
    const std::string temporary_name = wanted.temporary_name();
    auto temporary = co_await prepare_temporary(runtime, temporary_name, destination);
    if (!temporary) co_return fail(temporary.error());

    // A copy that failed, or could not be verified, stays where it is; the next attempt removes it first.
    auto copied = co_await copy_whole_file(runtime, source, *temporary);
    if (!copied) co_return fail(with_cause("Could not import the existing Veska model", copied.error()));
    // The source was verified earlier, but the bytes about to be installed are those of the copy,
    // so they are hashed as well. This also catches a source that changed in between.
    auto verified = co_await file_matches(runtime, *temporary, wanted.sha256, wanted.size);
    if (!verified) co_return fail(verified.error());
    if (!*verified) {
        co_await remove_quietly(runtime, *temporary);
        co_return fail("The existing Veska model failed verification");
    }
    // Reached only with a verified copy, so a failed import leaves any earlier model file
    // untouched.
    auto replaced = co_await replace_model_file(runtime, *temporary, destination);
    co_return replaced;
}

async::Task<Status> RecorderService::download_model(events::EventSink *events, ModelSpec wanted,
                                                    fs::path destination) {
    auto &runtime = blocking_runtime();
    const std::string temporary_name = wanted.temporary_name();
    auto temporary = co_await prepare_temporary(runtime, temporary_name, destination);
    if (!temporary) co_return fail(temporary.error());

    // Unlike the import, a failure here, be it of the download or of the rename, removes the
    // temporary file before returning.
    auto downloaded = co_await download_model_to_temporary(events, wanted, *temporary);
    Status outcome = std::move(downloaded);
    if (outcome) {
        auto replaced = co_await replace_model_file(runtime, *temporary, destination);
        if (replaced) co_return Status{};
        // Keeps the rename's error, so that it is what the caller gets once the clean-up is done.
        outcome = std::move(replaced);
    }
    co_await remove_quietly(runtime, *temporary);
    co_return outcome;
}

// The flag belongs to the connection and not to the service, so a load counts only for the engine
// connection that answered it.
async::Task<Status> RecorderService::ensure_model(std::shared_ptr<EngineConnection> connection) {
    if (connection->model_loaded().load(std::memory_order_acquire)) co_return Status{};
    nlohmann::json params = nlohmann::json::object();
    // The engine is given its catalogue name, not a path or file name; a description file does not
    // change it.
    params["name"] = ModelSpec::kEngineName;
    auto loaded = co_await connection->request("model.load", std::move(params));
    // A refused load leaves the flag unset, so the next call asks again.
    if (!loaded) co_return fail(loaded.error());
    connection->model_loaded().store(true, std::memory_order_release);
    co_return Status{};
}

}  // namespace quorix::recorder
