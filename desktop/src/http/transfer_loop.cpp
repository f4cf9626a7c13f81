/*
 * Drives a client's libcurl transfers on one thread. submit, resume and abort only queue a command
 * and wake that thread, whose loop runs the commands, lets libcurl work, reports ended transfers,
 * checks for stalls and sleeps until the next deadline. libcurl's callbacks run on the same thread
 * and write headers and body pieces into the shared Transfer, whose signal wakes the task. The map
 * of active transfers belongs to that thread until the destructor has joined it, so only the
 * command queue and the Transfers need locks.
 */
#include "http/transfer_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "net/no_proxy.h"
#include "net/stall.h"

namespace quorix::http {

namespace {

using Clock = std::chrono::steady_clock;

// The longest the thread sleeps when libcurl names no deadline of its own.
constexpr int kIdleWaitMs = 1000;

// The shared pointer keeps the Transfer alive until its command has run, so the raw pointers
// passed on to resume and finish stay valid. `request` is filled for Start only.
struct Command {
    enum class Kind { Start, Resume, Abort };
    Kind kind;
    std::shared_ptr<Transfer> transfer;
    Request request;
};

// One transfer as the thread sees it: the libcurl handle and what must outlive it.
struct Active {
    TransferLoop::Impl *loop = nullptr;
    // Also keeps the address used as the key in `active` from being freed and reused while the
    // entry exists.
    std::shared_ptr<Transfer> shared;
    CURL *easy = nullptr;
    curl_slist *header_list = nullptr;
    // libcurl does not copy a body set with CURLOPT_POSTFIELDS, so the request stays here for as
    // long as the handle.
    Request request;
    char error[CURL_ERROR_SIZE] = {};
    std::vector<Header> response_headers;  // of the response being received
    bool published = false;                // the task has the final response's headers
    bool paused = false;
    Clock::time_point last_activity;

    ~Active() {
        // The handle goes first, as it still refers to the header list.
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (header_list != nullptr) curl_slist_free_all(header_list);
    }
};

std::string_view trim_blanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The redirects libcurl follows when asked to: these codes with a Location.
bool is_followed_redirect(long code, const std::vector<Header> &headers) {
    const bool followed_code = code == 300 || code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    return followed_code && find_header(headers, "Location").has_value();
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct TransferLoop::Impl {
    ClientOptions options;
    std::string no_proxy;
    std::optional<std::string> ca_file;
    CURLM *multi = nullptr;

    std::mutex commands_mutex;
    std::vector<Command> commands;
    std::atomic<bool> stopping = false;

    std::unordered_map<const Transfer *, std::unique_ptr<Active>> active;
    std::thread thread;

    ~Impl() {
        // Destroys the easy handles, which have to go before the multi handle.
        active.clear();
        if (multi != nullptr) curl_multi_cleanup(multi);
    }

    void post(Command command) {
        {
            std::lock_guard lock(commands_mutex);
            commands.push_back(std::move(command));
        }
        // libcurl allows this multi call from other threads. A wake-up sent before the thread
        // polls makes its next poll return at once, so the command does not wait out the sleep.
        curl_multi_wakeup(multi);
    }

    void run();
    void run_commands();
    void start(std::shared_ptr<Transfer> transfer, Request request);
    bool configure(Active &a);
    void resume(const Transfer *transfer);
    void check_stalls();
    int wait_ms();
    void finish(const Transfer *transfer, CURLcode code, std::optional<std::string> fault = std::nullopt);
    void publish(Active &a);

    static std::size_t on_header(char *data, std::size_t size, std::size_t count, void *user);
    static std::size_t on_body(char *data, std::size_t size, std::size_t count, void *user);
};

void TransferLoop::Impl::run() {
    while (!stopping.load()) {
        run_commands();
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Active *a = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &a);
            // The result is passed by value because the message is invalid once finish has removed
            // the handle.
            finish(a->shared.get(), message->data.result);
        }
        check_stalls();
        curl_multi_poll(multi, nullptr, 0, wait_ms(), nullptr);
    }
}

void TransferLoop::Impl::run_commands() {
    std::vector<Command> pending;
    {
        std::lock_guard lock(commands_mutex);
        // Swapping keeps the lock short, and the order is kept, so a transfer's Start is handled
        // before its Abort.
        pending.swap(commands);
    }
    for (auto &command : pending) {
        switch (command.kind) {
        case Command::Kind::Start: start(std::move(command.transfer), std::move(command.request)); break;
        case Command::Kind::Resume: resume(command.transfer.get()); break;
        case Command::Kind::Abort:
            finish(command.transfer.get(), CURLE_ABORTED_BY_CALLBACK, "the response was abandoned");
            break;
        }
    }
}

void TransferLoop::Impl::start(std::shared_ptr<Transfer> transfer, Request request) {
    auto a = std::make_unique<Active>();
    a->loop = this;
    a->shared = transfer;
    a->request = std::move(request);
    a->last_activity = Clock::now();
    a->easy = curl_easy_init();
    // The map holds a pointer, so the Active keeps its address when the map grows; libcurl stores
    // that address for the callbacks. The entry goes in before configure so that finish can find
    // it if the setup fails.
    Active &ref = *a;
    active.emplace(transfer.get(), std::move(a));
    if (ref.easy == nullptr || !configure(ref)) {
        finish(transfer.get(), CURLE_FAILED_INIT, ref.error[0] != '\0' ? ref.error : "could not set up the request");
        return;
    }
    if (curl_multi_add_handle(multi, ref.easy) != CURLM_OK) {
        finish(transfer.get(), CURLE_FAILED_INIT, "could not start the request");
    }
}

bool TransferLoop::Impl::configure(Active &a) {
    CURL *c = a.easy;
    const Request &r = a.request;
    // Applied to redirects as well, so an https request cannot be redirected to http unless plain
    // http is allowed.
    const char *protocols = options.allow_plain_http ? "http,https" : "https";
    bool ok = true;
    // The first failure sticks and skips the remaining options. Values pass through C varargs, so
    // they must have the exact type libcurl reads, such as 1L and not 1.
    const auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(c, option, value) == CURLE_OK; };

    set(CURLOPT_ERRORBUFFER, a.error);
    set(CURLOPT_PRIVATE, &a);
    set(CURLOPT_URL, r.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, protocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &Impl::on_header);
    set(CURLOPT_HEADERDATA, &a);
    set(CURLOPT_WRITEFUNCTION, &Impl::on_body);
    set(CURLOPT_WRITEDATA, &a);
    set(CURLOPT_NOPROXY, no_proxy.c_str());
    if (options.max_redirects > 0) {
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, options.max_redirects);
    }
    if (options.total_timeout.count() > 0) set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
    if (options.connect_timeout.count() > 0) {
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    }
    if (!options.user_agent.empty()) set(CURLOPT_USERAGENT, options.user_agent.c_str());
    if (ca_file) {
        // Only this bundle: the system's certificate folder would otherwise be trusted beside it.
        set(CURLOPT_CAINFO, ca_file->c_str());
        set(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    }

    // The method and body. A body (or a POST without one) is sent as given: libcurl's default form content type
    // and its "Expect: 100-continue" are suppressed.
    const bool sends_body = r.body.has_value() || r.method == "POST";
    // POST has no branch because CURLOPT_POSTFIELDS below selects it. For a PUT with a body, that
    // option supplies the body and CURLOPT_CUSTOMREQUEST the verb.
    if (r.method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else if (r.method != "POST") {
        set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    // The explicit size lets a body contain zero bytes, the first of which would otherwise end it.
    if (sends_body) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body ? r.body->size() : 0));
        set(CURLOPT_POSTFIELDS, r.body ? r.body->c_str() : "");
    }
    for (const auto &header : r.headers) {
        // In libcurl's list "X-Note:" would remove a header; the form "X-Note;" sends it with an
        // empty value.
        const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        a.header_list = curl_slist_append(a.header_list, line.c_str());
    }
    if (sends_body && !find_header(r.headers, "Content-Type")) {
        a.header_list = curl_slist_append(a.header_list, "Content-Type:");
    }
    a.header_list = curl_slist_append(a.header_list, "Expect:");
    set(CURLOPT_HTTPHEADER, a.header_list);
    return ok && a.header_list != nullptr;
}

void TransferLoop::Impl::resume(const Transfer *transfer) {
    auto found = active.find(transfer);
    if (found == active.end()) return;
    Active &a = *found->second;
    {
        std::lock_guard lock(a.shared->mutex);
        a.shared->resume_requested = false;
        if (!a.paused) return;
        a.paused = false;
        a.shared->paused = false;
    }
    // The time the reader spent away is no stall of the transfer.
    a.last_activity = Clock::now();
    // Called without the lock and after the flags are cleared: libcurl may deliver held data from
    // inside this call, and on_body then takes the mutex and may pause again.
    curl_easy_pause(a.easy, CURLPAUSE_CONT);
}

void TransferLoop::Impl::check_stalls() {
    if (options.stall_limit.count() <= 0) return;
    const auto now = Clock::now();
    std::vector<const Transfer *> stalled;
    for (const auto &[key, a] : active) {
        if (!a->paused && now - a->last_activity >= options.stall_limit) stalled.push_back(key);
    }
    // finish erases from `active`, which would invalidate the iteration above, so the keys are
    // gathered first.
    for (const auto *key : stalled) finish(key, CURLE_OPERATION_TIMEDOUT, net::stall_description(options.stall_limit));
}

int TransferLoop::Impl::wait_ms() {
    long curl_ms = -1;
    curl_multi_timeout(multi, &curl_ms);
    // A libcurl value of -1 means no deadline and gives 1000 ms; 3000 is cut to 1000, and 0 does
    // not sleep.
    auto wait = std::chrono::milliseconds(curl_ms >= 0 ? std::min<long>(curl_ms, kIdleWaitMs) : kIdleWaitMs);
    if (options.stall_limit.count() > 0) {
        const auto now = Clock::now();
        for (const auto &[key, a] : active) {
            if (a->paused) continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(a->last_activity +
                                                                                    options.stall_limit - now);
            // The cast drops fractions, so 1 ms is added to wake after the limit and not just
            // before it. With a limit of 5000 ms and 4900 ms passed, the wait is at most 101 ms.
            wait = std::min(wait, std::max(left + std::chrono::milliseconds(1), std::chrono::milliseconds(0)));
        }
    }
    return static_cast<int>(wait.count());
}

// Ends a transfer: the task learns the outcome, libcurl forgets the handle.
void TransferLoop::Impl::finish(const Transfer *transfer, CURLcode code, std::optional<std::string> fault) {
    auto found = active.find(transfer);
    // Ended already: an Abort that arrives after the normal end is ignored, so an outcome is
    // reported only once.
    if (found == active.end()) return;
    std::unique_ptr<Active> a = std::move(found->second);
    active.erase(found);
    // A final answer not announced yet: a redirect that libcurl could not follow.
    if (code == CURLE_OK && !a->published) publish(*a);
    {
        // publish takes this same non-recursive mutex, so it has to run before the lock.
        std::lock_guard lock(a->shared->mutex);
        a->shared->finished = true;
        if (code != CURLE_OK) {
            a->shared->error = fault ? *fault : a->error[0] != '\0' ? std::string(a->error) : curl_easy_strerror(code);
        }
    }
    a->shared->notify();
    // Must precede curl_easy_cleanup, which the Active's destructor runs on return.
    curl_multi_remove_handle(multi, a->easy);
}

void TransferLoop::Impl::publish(Active &a) {
    a.published = true;
    long code = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(a.easy, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_getinfo(a.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    {
        std::lock_guard lock(a.shared->mutex);
        a.shared->headers_ready = true;
        a.shared->status = code;
        a.shared->headers = std::move(a.response_headers);
        // libcurl gives -1 for an unknown length, which leaves content_length empty; a declared 0
        // is kept.
        if (length >= 0) a.shared->content_length = static_cast<std::uint64_t>(length);
    }
    a.shared->notify();
}

// libcurl calls this once per complete header line, and a blank line ends a response's headers.
// With redirects on, a 302 with a Location is collected but not published; the next "HTTP/" line
// clears its headers, and the blank line after a 200 publishes that one.
std::size_t TransferLoop::Impl::on_header(char *data, std::size_t size, std::size_t count, void *user) {
    auto &a = *static_cast<Active *>(user);
    const std::size_t length = size * count;
    a.last_activity = Clock::now();
    const std::string_view raw(data, length);
    if (raw.starts_with("HTTP/")) {
        a.response_headers.clear();  // a new response: an interim one or a redirect came before
        return length;
    }
    const std::string_view line = trim_blanks(raw);
    if (!line.empty()) {
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            a.response_headers.push_back(
                {std::string(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1)))});
        }
        return length;
    }
    // The end of one response's headers.
    long code = 0;
    curl_easy_getinfo(a.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return length;  // interim: the final response follows
    if (a.loop->options.max_redirects > 0 && is_followed_redirect(code, a.response_headers)) {
        return length;  // libcurl follows it; if it cannot, the transfer's end tells
    }
    a.loop->publish(a);
    return length;
}

std::size_t TransferLoop::Impl::on_body(char *data, std::size_t size, std::size_t count, void *user) {
    auto &a = *static_cast<Active *>(user);
    const std::size_t length = size * count;
    if (!a.published) return length;  // the body of a redirect being followed
    {
        std::lock_guard lock(a.shared->mutex);
        // Taking 0 bytes of a non-empty piece makes libcurl fail the transfer, which can end it
        // before the Abort command is handled.
        if (a.shared->abandoned) return 0;
        // The window is tested before the piece is added, so `buffered` may pass kWindow by part
        // of one piece. On a pause libcurl keeps this piece and delivers it again after the
        // resume, so it must not be queued here.
        if (!a.shared->want_body || a.shared->buffered >= kWindow) {
            a.paused = true;
            a.shared->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        a.shared->chunks.emplace_back(data, length);
        a.shared->buffered += length;
    }
    a.last_activity = Clock::now();
    a.shared->notify();
    return length;
}

TransferLoop::TransferLoop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::shared_ptr<TransferLoop>> TransferLoop::start(const ClientOptions &options) {
    global_init();
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->no_proxy = options.proxy == ProxyUse::Never ? "*" : net::no_proxy_with_loopback();
    if (const char *ca = std::getenv("SSL_CERT_FILE"); ca != nullptr && *ca != '\0') impl->ca_file = ca;
    impl->multi = curl_multi_init();
    if (impl->multi == nullptr) return fail("could not create a libcurl multi handle");
    // The Impl stays at this heap address when the unique_ptr moves into the TransferLoop, so the
    // thread can keep the raw pointer.
    Impl *raw = impl.get();
    try {
        impl->thread = std::thread([raw] { raw->run(); });
    } catch (const std::system_error &e) {
        return fail(std::string("could not start the transfer thread: ") + e.what());
    }
    return std::shared_ptr<TransferLoop>(new TransferLoop(std::move(impl)));
}

TransferLoop::~TransferLoop() {
    // After the join no other thread touches `active`, so finish can run here. Transfers left over
    // end with a fault that wakes their tasks. The last owner must not be released on the transfer
    // thread, which cannot join itself.
    impl_->stopping = true;
    curl_multi_wakeup(impl_->multi);
    impl_->thread.join();
    std::vector<const Transfer *> left;
    for (const auto &[key, a] : impl_->active) left.push_back(key);
    for (const auto *key : left) impl_->finish(key, CURLE_ABORTED_BY_CALLBACK, "the HTTP client was closed");
}

void TransferLoop::submit(Request request, std::shared_ptr<Transfer> transfer) {
    impl_->post({Command::Kind::Start, std::move(transfer), std::move(request)});
}

void TransferLoop::resume(std::shared_ptr<Transfer> transfer) {
    impl_->post({Command::Kind::Resume, std::move(transfer), {}});
}

void TransferLoop::abort(std::shared_ptr<Transfer> transfer) {
    impl_->post({Command::Kind::Abort, std::move(transfer), {}});
}

}  // namespace quorix::http
