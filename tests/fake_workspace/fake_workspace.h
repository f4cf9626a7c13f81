// A fake of the workspace service's HTTPS API for tests: a Boost.Beast server on 127.0.0.1 (a free port)
// behind real TLS, with a certificate authority made for each test by the `openssl` program, so the client
// under test trusts it only through SSL_CERT_FILE and nothing outside the test's folder changes.
//
// Every request is logged (method, target, headers, body) before it is answered. An answer is chosen in this
// order: the next scripted answer queued for the request's method and path, an answer set for them until
// further notice, the service's default answer (the account API's operations, below), else 404. Scripted
// answers can misbehave in the ways a client must survive: a status and headers of the test's choosing, a
// chunked body, a Content-Length that does not match the bytes sent, a pause before the headers or inside the
// body (a fixed delay, a gate the test opens, or both), or a dropped connection.
//
// The defaults describe one consistent account (fake_account below): a device authorization is granted at its
// first poll, for the connection type it was started with; a refresh grants a new token pair; the authority
// names the granting user; the assistant's settings and memories live in the fake and change with PATCH and
// DELETE. Operations that need a bearer token answer 401 without one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace quorix::testing {

// A certificate authority made for one test and the certificate it signed for 127.0.0.1.
struct TestAuthority {
    std::filesystem::path ca_file;    // the authority's certificate: what SSL_CERT_FILE names
    std::filesystem::path cert_file;  // the server's certificate (subjectAltName IP:127.0.0.1)
    std::filesystem::path key_file;

    // Makes a fresh authority in `folder` with the openssl program; throws std::runtime_error with openssl's
    // own words when it fails.
    static TestAuthority create(const std::filesystem::path &folder);
};

// Sets an environment variable for the lifetime of the object and puts the earlier state back afterwards.
// Set it before any thread of the test reads the variable.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> earlier_;
};

// A door a scripted answer waits at until the test opens it.
class Gate {
public:
    void open() { open_ = true; }
    bool is_open() const { return open_; }

private:
    std::atomic<bool> open_ = false;
};

// A wait inside an answer: the delay first, then the gate (if any).
struct Pause {
    std::chrono::milliseconds delay{0};
    std::shared_ptr<Gate> gate{};
};

struct Answer {
    enum class Framing {
        Length,      // Content-Length: declared_length, else the body's size
        Chunked,     // Transfer-Encoding: chunked
        UntilClose,  // no length; the body ends when the connection closes
    };

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    // Streamed from this file instead of `body` (large downloads).
    std::filesystem::path body_file{};
    Framing framing = Framing::Length;
    std::optional<std::uint64_t> declared_length{};

    std::optional<Pause> before_headers{};
    std::optional<Pause> mid_body{};  // after mid_body_at body bytes
    std::uint64_t mid_body_at = 0;
    bool drop_instead_of_answer = false;                   // the connection closes with no answer at all
    std::optional<std::uint64_t> drop_after_body_bytes{};  // closes abruptly once this much body was sent

    // A JSON answer: the body as given, with the JSON content type.
    static Answer json(int status, std::string body);
    // A success envelope {"data": data}.
    static Answer envelope(const nlohmann::json &data, int status = 200);
    // A status with an empty body.
    static Answer empty(int status);
};

struct LoggedRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    std::string path() const;  // the target without its query
};

// Now plus `ahead`, as an RFC 3339 UTC date-time with whole seconds: the expiries the fake grants.
std::string utc_in(std::chrono::seconds ahead);

// The account behind the default answers.
namespace fake_account {
inline constexpr std::string_view kWorkspaceId = "ws-fake-7";
inline constexpr std::string_view kWorkspaceSlug = "fake-works";
inline constexpr std::string_view kWorkspaceName = "Fake Works";
inline constexpr std::string_view kVertical = "consulting";
inline constexpr std::string_view kUserId = "user-fake-42";
inline constexpr std::string_view kUserEmail = "ada@example.com";
inline constexpr std::string_view kUserLabel = "Ada Lovelace";
inline constexpr std::string_view kMembershipRole = "owner";
inline constexpr std::string_view kUserCode = "FAKE-CODE";
// Access tokens carry the service's prefix and a serial number: qrx_fake_access_1, qrx_fake_access_2, ...
inline constexpr std::string_view kAccessTokenStem = "qrx_fake_access_";
inline constexpr std::string_view kRefreshTokenStem = "fake_refresh_";
inline constexpr std::string_view kPersonalTokenStem = "qrx_fake_personal_";
// The scope lists a connection asks for (and the fake grants).
std::vector<std::string> workspace_scopes();
std::vector<std::string> personal_scopes();
// The workspace authority record the fake answers for this account.
nlohmann::json authority_record();
}  // namespace fake_account

class FakeWorkspace {
public:
    struct Options {
        // Each request is also appended here as one JSON line (for the program form of the fake).
        std::filesystem::path log_file;
    };

    // Listens on 127.0.0.1 at a free port and serves on a thread of its own until destroyed.
    explicit FakeWorkspace(const TestAuthority &authority) : FakeWorkspace(authority, Options{}) {}
    FakeWorkspace(const TestAuthority &authority, Options options);
    ~FakeWorkspace();
    FakeWorkspace(const FakeWorkspace &) = delete;
    FakeWorkspace &operator=(const FakeWorkspace &) = delete;

    std::uint16_t port() const;
    // "https://127.0.0.1:{port}".
    std::string origin() const;

    // The next `times` requests of this method and path (no query) get this answer.
    void script(std::string method, std::string path, Answer answer, int times = 1);
    // Every request of this method and path gets this answer from now on (after the queued ones).
    void always(std::string method, std::string path, Answer answer);

    std::vector<LoggedRequest> requests() const;
    // Waits until at least `count` requests were logged; false when `limit` passed first.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

namespace detail {
// What a trusted fake needs before it starts (see TrustedFakeWorkspace).
struct TrustedSetup {
    TrustedSetup();
    TempDir dir;
    TestAuthority authority;
    ScopedEnv trust;
    ScopedEnv no_proxy;
    ScopedEnv no_proxy_upper;
};
}  // namespace detail

// The usual set-up of a test: a fake with an authority of its own in a fresh folder, trusted through
// SSL_CERT_FILE for as long as it lives, with the environment's no_proxy (and NO_PROXY) cleared so that only the client's
// own exceptions apply. Two fakes that must both be trusted share one TestAuthority instead.
class TrustedFakeWorkspace : private detail::TrustedSetup, public FakeWorkspace {
public:
    TrustedFakeWorkspace() : FakeWorkspace(authority) {}
    // The test's folder (the authority's files live in it).
    const std::filesystem::path &folder() const { return dir.path(); }
    const TestAuthority &test_authority() const { return authority; }
};

}  // namespace quorix::testing
