#include "secret_service/secret_service_store.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

namespace quorix::secret_service {
namespace {

// service and account, nothing else. DONT_MATCH_NAME keeps libsecret from adding and matching its
// "xdg:schema" attribute, so an item is found by the pair alone, whoever wrote it.
const SecretSchema *token_schema() {
    static const SecretSchema schema = {
        .name = "ai.quorix.desktop.Token",
        .flags = SECRET_SCHEMA_DONT_MATCH_NAME,
        .attributes = {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        .reserved = 0,
        .reserved1 = nullptr,
        .reserved2 = nullptr,
        .reserved3 = nullptr,
        .reserved4 = nullptr,
        .reserved5 = nullptr,
        .reserved6 = nullptr,
        .reserved7 = nullptr,
    };
    return &schema;
}

// The one thread on which libsecret runs, with its own main context. libsecret keeps a process-wide
// connection to the service whose signals are dispatched to the context it was made on, so the context
// lives as long as the process.
class LibsecretThread {
public:
    static LibsecretThread &instance() {
        static auto *thread = new LibsecretThread;  // never destroyed: see above
        return *thread;
    }

    // Runs task on the libsecret thread, as soon as the context gets to it.
    void post(std::function<void()> task) {
        GSource *source = g_idle_source_new();
        auto *owned = new std::function<void()>(std::move(task));
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()> *>(data))();
                return G_SOURCE_REMOVE;
            },
            owned, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
        g_source_attach(source, context_);
        g_source_unref(source);
    }

private:
    LibsecretThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
        }).detach();
    }

    GMainContext *context_;
    GMainLoop *loop_;
};

// One call to the service, shared by the waiting caller and the libsecret thread; whichever lets go last
// frees it, so a caller that gave up leaves nothing dangling.
struct Call {
    Call(std::string_view service_text, std::string_view account_text)
        : service(service_text), account(account_text), cancellable(g_cancellable_new()),
          attributes(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(attributes, const_cast<char *>("service"), service.data());
        g_hash_table_insert(attributes, const_cast<char *>("account"), account.data());
    }
    ~Call() {
        g_hash_table_unref(attributes);
        g_object_unref(cancellable);
    }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    void finish(GError *error, std::optional<std::string> found = std::nullopt) {
        std::lock_guard guard(mutex);
        if (error) {
            failure = error->message;
            g_error_free(error);
        }
        secret = std::move(found);
        done = true;
        changed.notify_all();
    }

    std::string service;
    std::string account;
    GCancellable *cancellable;
    GHashTable *attributes;  // points into service and account

    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::optional<std::string> failure;
    std::optional<std::string> secret;
};

using CallRef = std::shared_ptr<Call>;

constexpr const char *kLockedItem = "the keyring holding it is locked";

// The libsecret callbacks receive a heap copy of the shared pointer and release it.
gpointer hold(const CallRef &call) { return new CallRef(call); }
CallRef release(gpointer data) {
    std::unique_ptr<CallRef> held(static_cast<CallRef *>(data));
    return *held;
}

// Starts `start` on the libsecret thread and waits for the call to finish or for the time limit. On time-out
// the call is cancelled and the caller gets the time-out error; the call finishes on its own later.
Status run(const CallRef &call, std::function<void(const CallRef &)> start, std::chrono::milliseconds limit) {
    LibsecretThread::instance().post([call, start = std::move(start)] { start(call); });
    std::unique_lock lock(call->mutex);
    if (!call->changed.wait_for(lock, limit, [&] { return call->done; })) {
        lock.unlock();
        g_cancellable_cancel(call->cancellable);
        return fail(time_out_error(limit));
    }
    if (call->failure) return fail(*call->failure);
    return {};
}

// libsecret answers "nothing found" also when the matching item sits in a locked keyring whose unlock prompt
// was dismissed or could not open, and a clear then deletes nothing yet reports no error. So after such an
// answer the call looks again without unlocking: an item that is still there is a failure, never an absent
// token or a successful delete.
void finish_unless_locked_item_remains(const CallRef &call) {
    secret_service_search(
        nullptr, token_schema(), call->attributes, SECRET_SEARCH_ALL, call->cancellable,
        [](GObject *, GAsyncResult *result, gpointer data) {
            CallRef call = release(data);
            GError *error = nullptr;
            GList *items = secret_service_search_finish(nullptr, result, &error);
            const bool remains = items != nullptr;
            g_list_free_full(items, g_object_unref);
            if (!error && remains) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, kLockedItem);
            call->finish(error);
        },
        hold(call));
}

}  // namespace

std::string time_out_error(std::chrono::milliseconds limit) {
    const auto count = limit.count();
    std::string amount = count % 1000 == 0 ? std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds")
                                           : std::to_string(count) + (count == 1 ? " millisecond" : " milliseconds");
    return "the Secret Service did not answer within " + amount;
}

Result<std::optional<std::string>> SecretServiceStore::read(std::string_view service, std::string_view account) {
    auto call = std::make_shared<Call>(service, account);
    auto ran = run(
        call,
        [](const CallRef &call) {
            secret_service_lookup(
                nullptr, token_schema(), call->attributes, call->cancellable,
                [](GObject *, GAsyncResult *result, gpointer data) {
                    CallRef call = release(data);
                    GError *error = nullptr;
                    SecretValue *value = secret_service_lookup_finish(nullptr, result, &error);
                    if (!value && !error) return finish_unless_locked_item_remains(call);
                    std::optional<std::string> found;
                    if (value) {
                        gsize length = 0;
                        const gchar *bytes = secret_value_get(value, &length);
                        found.emplace(bytes, length);
                        secret_value_unref(value);
                    }
                    call->finish(error, std::move(found));
                },
                hold(call));
        },
        options_.time_limit);
    if (!ran) return fail(ran.error());
    std::lock_guard guard(call->mutex);
    return std::move(call->secret);
}

Status SecretServiceStore::store(std::string_view service, std::string_view account, std::string_view secret) {
    auto call = std::make_shared<Call>(service, account);
    // The value holds its own copy of the bytes; libsecret clears that memory when it is freed.
    SecretValue *value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    auto ran = run(
        call,
        [value](const CallRef &call) {
            secret_service_store(
                nullptr, token_schema(), call->attributes, SECRET_COLLECTION_DEFAULT, call->service.c_str(), value,
                call->cancellable,
                [](GObject *, GAsyncResult *result, gpointer data) {
                    CallRef call = release(data);
                    GError *error = nullptr;
                    secret_service_store_finish(nullptr, result, &error);
                    call->finish(error);
                },
                hold(call));
            secret_value_unref(value);
        },
        options_.time_limit);
    return ran;
}

Status SecretServiceStore::remove(std::string_view service, std::string_view account) {
    auto call = std::make_shared<Call>(service, account);
    return run(
        call,
        [](const CallRef &call) {
            secret_service_clear(
                nullptr, token_schema(), call->attributes, call->cancellable,
                [](GObject *, GAsyncResult *result, gpointer data) {
                    CallRef call = release(data);
                    GError *error = nullptr;
                    // FALSE without an error: nothing was deleted, which counts as success only when
                    // nothing matches (a locked item is not deleted either).
                    secret_service_clear_finish(nullptr, result, &error);
                    if (error) return call->finish(error);
                    finish_unless_locked_item_remains(call);
                },
                hold(call));
        },
        options_.time_limit);
}

}  // namespace quorix::secret_service
