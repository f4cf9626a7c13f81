/*
 * Runs one blocking libcurl transfer and turns its outcome into a Status. fetch keeps a Transfer
 * on its stack and gives its address to three callbacks: on_header judges a response at its blank
 * line, on_body passes on the bytes of an accepted one, and on_progress watches for silence. A
 * callback that stops the transfer first records its reason in Transfer, because libcurl reports
 * just a general code for the abort. fetch reads those reasons ahead of libcurl's own error.
 * ProgressThrottle stands apart and holds only the arithmetic of progress reports.
 */
#include "whisper/model_fetch.h"

#include "net/http_status.h"
#include "net/no_proxy.h"
#include "net/stall.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <boost/url/parse.hpp>
#include <curl/curl.h>

namespace veska::whisper {

namespace {

constexpr const char *kUserAgent = "veska-engine/1 (Quorix meeting recorder)";
constexpr long kMaxRedirects = 10;
constexpr long kReceiveBufferBytes = 128 * 1024;

// State shared by libcurl's callbacks for one transfer. Callbacks never throw into libcurl.
struct Transfer {
    const FetchCallbacks *callbacks = nullptr;
    CURL *curl = nullptr;
    std::chrono::milliseconds stall_limit{};
    std::chrono::steady_clock::time_point last_activity;
    bool body_started = false;
    bool stalled = false;
    // Optional rather than 0 for "none", since on_header also stores codes below 100, and 0 is one
    // of them.
    std::optional<long> refused_status;
    std::optional<std::string> callback_error;
};

// Runs one of the caller's callbacks; false when it refused or threw, with its words kept for fetch's result.
template <class Callback>
bool run_callback(Transfer &t, Callback &&callback) {
    // An exception must not unwind through libcurl's C frames, so it ends here and becomes
    // callback_error.
    try {
        auto status = callback();
        if (!status) {
            t.callback_error = status.error();
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        t.callback_error = e.what();
    } catch (...) {
        t.callback_error = "unexpected error";
    }
    return false;
}

// libcurl passes one header line per call, without a terminating NUL, so the size is tested before
// the bytes are.
bool is_end_of_headers(const char *data, std::size_t size) {
    return (size == 2 && data[0] == '\r' && data[1] == '\n') || (size == 1 && data[0] == '\n');
}

// Runs for the headers of each response in a redirect chain. With a 302 followed by a 200, the
// first blank line falls through to the last return and the second one calls on_response.
std::size_t on_header(char *data, std::size_t size, std::size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const std::size_t length = size * count;
    t->last_activity = std::chrono::steady_clock::now();
    if (!is_end_of_headers(data, length)) return length;

    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200 && code < 300) {
        curl_off_t content_length = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &content_length);
        // Set here and not in on_body, so that a 2xx response with an empty body still counts as
        // started and fetch succeeds.
        t->body_started = true;
        // libcurl gives -1 for an unknown length; a length of 0 is known and is passed on as 0.
        const auto expected = content_length >= 0
                                  ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(content_length))
                                  : std::nullopt;
        // A return value other than the length makes libcurl abort the transfer.
        if (!run_callback(*t, [&] { return t->callbacks->on_response(expected); })) return 0;
    } else if (code >= 400 || code < 100) {
        // A refusal: stop before its body.
        t->refused_status = code;
        return 0;
    }
    // 1xx and 3xx: an interim response or a redirect that libcurl follows (or, if it cannot, reports).
    return length;
}

std::size_t on_body(char *data, std::size_t size, std::size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const std::size_t length = size * count;
    t->last_activity = std::chrono::steady_clock::now();
    if (!t->body_started) return length;  // the body of a response we do not keep
    // The span points into libcurl's buffer and is valid only during the call, so on_chunk must
    // write or copy the bytes before it returns.
    if (!run_callback(*t, [&] { return t->callbacks->on_chunk(std::span<const char>(data, length)); })) return 0;
    // A callback that waited (a status update waits while a model loads) is no stall of the transfer.
    t->last_activity = std::chrono::steady_clock::now();
    return length;
}

// libcurl calls this about once a second even when nothing arrives, which is why silence can be
// noticed here. With a limit of 60 s and the last activity at 10 s, the first call at or after 70
// s aborts the transfer.
int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto *t = static_cast<Transfer *>(user);
    if (std::chrono::steady_clock::now() - t->last_activity >= t->stall_limit) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

quorix::Status fetch(const std::string &url, const FetchSettings &settings, const FetchCallbacks &callbacks) {
    global_init();
    std::unique_ptr<CURL, void (*)(CURL *)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return quorix::fail("Failed to start download: could not create an HTTP client");

    Transfer transfer;
    transfer.callbacks = &callbacks;
    transfer.curl = curl.get();
    transfer.stall_limit = settings.stall_limit;
    // The stall clock starts before the connection exists, so name lookup and connecting count
    // against the same limit.
    transfer.last_activity = std::chrono::steady_clock::now();
    char error_buffer[CURL_ERROR_SIZE] = {};
    const std::string no_proxy = quorix::net::no_proxy_with_loopback();
    // The same list governs the request and its redirects; with "https" alone, a redirect to plain
    // http fails instead of being followed.
    const char *protocols = settings.allow_plain_http ? "http,https" : "https";

    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_NOPROXY, no_proxy.c_str());
    // Keeps libcurl from using signals for timeouts, which is not workable in a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Progress calls are off by default; without this line on_progress would never run and a
    // stalled transfer would not be ended.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    const CURLcode rc = curl_easy_perform(c);

    // Each abort from a callback also leaves an error in rc, so the recorded reasons are tested
    // first; otherwise the user would read libcurl's general abort message.
    if (transfer.callback_error) return quorix::fail(*transfer.callback_error);
    if (transfer.refused_status) {
        return quorix::fail("Download failed with status: " + http_status_text(*transfer.refused_status));
    }
    const std::string prefix = transfer.body_started ? "Failed to read chunk: " : "Failed to start download: ";
    if (transfer.stalled) return quorix::fail(prefix + quorix::net::stall_description(settings.stall_limit));
    if (rc != CURLE_OK) {
        // libcurl does not fill the buffer for every error; the zeroed first byte tells that case
        // apart.
        const std::string cause = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
        return quorix::fail(prefix + cause);
    }
    if (!transfer.body_started) {
        // A final response that is neither 2xx nor a refusal, such as a redirect without a target.
        long code = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        return quorix::fail("Download failed with status: " + http_status_text(code));
    }
    return {};
}

std::string http_status_text(long code) {
    const auto phrase = quorix::net::reason_phrase(code);
    return phrase ? std::to_string(code) + " " + std::string(*phrase) : std::to_string(code);
}

bool is_loopback_address(const std::string &url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return false;
    if (parsed->scheme_id() != boost::urls::scheme::http && parsed->scheme_id() != boost::urls::scheme::https) {
        return false;
    }
    switch (parsed->host_type()) {
    case boost::urls::host_type::ipv4: return parsed->host_ipv4_address() == boost::urls::ipv4_address::loopback();
    case boost::urls::host_type::ipv6: return parsed->host_ipv6_address() == boost::urls::ipv6_address::loopback();
    case boost::urls::host_type::name: return parsed->encoded_host() == "localhost";
    default: return false;
    }
}

// With 200 bytes expected, a first byte gives 0.5, cut to 0, and no report; a second gives 1 and
// is reported. Nothing here locks, so calls on one object must not overlap.
std::optional<std::uint8_t> ProgressThrottle::add(std::uint64_t bytes, Clock::time_point now) {
    received_ += bytes;
    std::uint8_t percent = 0;
    // With an unknown total the percentage stays 0, and reports come from the interval alone.
    if (expected_total_ != 0) {
        const double exact = static_cast<double>(received_) / static_cast<double>(expected_total_) * 100.0;
        // More bytes than expected give more than 100, as 3 of 2 expected give 150; the cap keeps
        // the conversion to eight bits in range.
        percent = static_cast<std::uint8_t>(std::min(exact, 255.0));
    }
    // The step is computed in eight bits: after a report of 255 every chunk reports.
    const std::uint8_t next_step = static_cast<std::uint8_t>(last_reported_ + 1);
    if (percent >= next_step || now - last_report_time_ >= interval_ || percent == 100) {
        last_reported_ = percent;
        last_report_time_ = now;
        return percent;
    }
    return std::nullopt;
}

}  // namespace veska::whisper
