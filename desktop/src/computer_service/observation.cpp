#include "computer_service/observation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <boost/asio/this_coro.hpp>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "async_runtime/oneshot.h"
#include "computer_service/authorize.h"
#include "computer_service/blocking_pool.h"
#include "computer_service/identifiers.h"
#include "process/child.h"

namespace quorix::computer {

namespace {

constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};

ApiError unavailable(std::string message) { return ApiError{503, std::move(message)}; }

// What the capture step hands back: the file's bytes, or the request's error.
struct CaptureOutcome {
    std::optional<ApiError> error;
    std::string png;
};

struct CaptureJob {
    std::filesystem::path program;
    std::filesystem::path file;
    std::uint32_t window = 0;
    async::Runtime *runtime = nullptr;
};

Result<std::string> read_whole_file(const std::filesystem::path &file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(std::string(std::strerror(errno)));
    std::string bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string reason = std::strerror(errno);
            ::close(fd);
            return fail(reason);
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// After the program ended: the file's bytes when it succeeded, and the file removed in every case.
CaptureOutcome collect(const std::filesystem::path &file, bool succeeded) {
    CaptureOutcome outcome;
    if (!succeeded) {
        outcome.error = unavailable(std::string(kCaptureFailed));
    } else if (auto bytes = read_whole_file(file)) {
        outcome.png = std::move(*bytes);
    } else {
        outcome.error = unavailable(std::string(kCaptureUnreadable) + bytes.error());
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return outcome;
}

// The capture step, from starting the program to removing its file. It runs as a task of its own and to its
// end, whether or not anybody still waits for `done`.
async::Task<void> run_capture(CaptureJob job, async::OneShot<CaptureOutcome>::Sender done) {
    auto executor = co_await boost::asio::this_coro::executor;
    const process::SpawnOptions capture{
        .program = job.program,
        .args = {"-x", "-o", "-l", std::to_string(job.window), job.file.string()},
        .stdin_mode = process::Stdio::inherit,
        .stdout_mode = process::Stdio::inherit,
        .stderr_mode = process::Stdio::inherit,
    };
    auto child = process::Child::spawn(executor, capture);
    if (!child) {
        // Not started: the file was never made.
        CaptureOutcome outcome;
        outcome.error = unavailable(std::string(kCaptureNotStarted) + child.error());
        done.send(std::move(outcome));
        co_return;
    }
    const process::ExitStatus exit = co_await child->wait();
    // A named job: GCC 12 mishandles a temporary that lives across the suspension inside the co_await.
    auto read_and_remove = [file = job.file, succeeded = exit.success()] { return collect(file, succeeded); };
    auto collected = co_await on_blocking_pool(*job.runtime, std::move(read_and_remove));
    if (!collected) {
        std::error_code ignored;
        std::filesystem::remove(job.file, ignored);
        CaptureOutcome outcome;
        outcome.error = unavailable(std::string(kCaptureUnreadable) + "the read stopped");
        done.send(std::move(outcome));
        co_return;
    }
    done.send(std::move(*collected));
}

bool is_png(std::string_view bytes) {
    return bytes.size() >= kPngSignature.size() &&
           std::memcmp(bytes.data(), kPngSignature.data(), kPngSignature.size()) == 0;
}

}  // namespace

Json to_json(const ObservationResponse &observation) {
    Json out = Json::object();
    out["target"] = to_json(observation.target);
    out["screenshotBase64"] = observation.screenshot_base64;
    out["mediaType"] = "image/png";
    out["observedAt"] = observation.observed_at;
    return out;
}

std::filesystem::path default_capture_program() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path() : self.parent_path()) / kCaptureProgramName;
}

std::filesystem::path capture_directory(const RouteOptions &options) {
    if (options.capture_dir) return *options.capture_dir;
    const char *tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
}

std::string base64_encode(std::string_view bytes) {
    // EVP_EncodeBlock takes an int length, so the bytes go in pieces of whole 3-byte groups; each piece also
    // writes a NUL after its output, which the next piece (or the final resize) overwrites.
    constexpr std::size_t kPiece = 3 * 1024 * 1024;
    const std::size_t encoded = 4 * ((bytes.size() + 2) / 3);
    std::string out(encoded + 1, '\0');
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, bytes.size() - at);
        written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data() + written),
                                                            reinterpret_cast<const unsigned char *>(bytes.data() + at),
                                                            static_cast<int>(n)));
    }
    out.resize(encoded);
    return out;
}

async::Task<ApiResult<ObservationResponse>> capture_observation(const ComputerState &state, const ComputerLease &lease) {
    auto live = co_await validate_live_target(state, lease.target);
    if (!live) co_return fail(ApiError{409, live.error()});
    auto window = parse_target_id(live->target_id);
    if (!window) co_return fail(ApiError{409, window.error()});
    auto unique = new_identifier();
    if (!unique) co_return fail(unavailable(std::string(kCaptureNotStarted) + unique.error()));

    CaptureJob job{
        .program = state.options.capture_program,
        .file = capture_directory(state.options) /
                ("quorix-computer-" + std::to_string(::getpid()) + "-" + *unique + ".png"),
        .window = *window,
        .runtime = state.host.runtime,
    };
    auto executor = co_await boost::asio::this_coro::executor;
    async::OneShot<CaptureOutcome> done(executor);
    state.host.runtime->spawn(run_capture(std::move(job), done.sender()));
    auto outcome = co_await done.receive();
    if (!outcome) co_return fail(unavailable(std::string(kCaptureNotStarted) + "the capture step stopped"));
    if (outcome->error) co_return fail(std::move(*outcome->error));
    if (!is_png(outcome->png)) co_return fail(unavailable(std::string(kCaptureNotPng)));

    ObservationResponse observation;
    observation.target = std::move(live.value());
    observation.screenshot_base64 = base64_encode(outcome->png);
    observation.observed_at = epoch_ms(state.options.clocks.wall());
    co_return observation;
}

async::Task<ApiResult<Json>> observe(const ComputerState &state, const RequestHead &request, LeaseUseRequest body) {
    if (auto allowed = authorize(request, state); !allowed) co_return fail(allowed.error());
    auto lease = co_await lease_for(state, std::move(body.session_id), std::move(body.lease_id));
    if (!lease) co_return fail(lease.error());
    auto observation = co_await capture_observation(state, lease.value());
    if (!observation) co_return fail(observation.error());
    co_return to_json(observation.value());
}

}  // namespace quorix::computer
