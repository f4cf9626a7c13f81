// The transcription model's installation at full size (487,601,967 bytes):
//
//   build/bin/recorder_model_bench [ROUNDS = 3] [FOLDER = a new folder under the temporary directory]
//
// 1. Verification of a file on disk (file_matches: size, then SHA-256 in 1 MiB reads on the blocking pool),
//    with a cold page cache (the file's cached pages dropped with POSIX_FADV_DONTNEED after a sync, so the
//    reads go to the disk) and a warm one (the file read just before).
// 2. The download (RecorderService::download_model) from the tests' fake HTTPS service on 127.0.0.1: TLS,
//    hashing while it streams, writing and syncing the temporary file, the rename.
// Each prints the median and the fastest of ROUNDS runs, in seconds and MB/s (10^6 bytes).
#include "async_runtime/runtime.h"
#include "fake_workspace/fake_workspace.h"
#include "recorder_service/model_file.h"
#include "recorder_service/recorder_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kModelSize = 487'601'967;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void report(const char *what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    std::printf("%-36s n=%zu  median %7.3f s (%7.1f MB/s)  fastest %7.3f s (%7.1f MB/s)\n", what, samples.size(), median,
                kModelSize / median / 1e6, samples.front(), kModelSize / samples.front() / 1e6);
}

// A file of kModelSize pseudo-random bytes; its digest.
std::string make_model(const fs::path &path) {
    std::mt19937_64 generator(42);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    quorix::recorder::Sha256 digest;
    auto file = quorix::recorder::TemporaryModelFile::create(path);
    if (!file) {
        std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), file.error().c_str());
        std::exit(1);
    }
    for (std::uint64_t written = 0; written < kModelSize;) {
        for (auto &word : block) word = generator();
        const auto n = std::min<std::uint64_t>(kModelSize - written, block.size() * sizeof(std::uint64_t));
        const std::string_view bytes(reinterpret_cast<const char *>(block.data()), n);
        digest.update(bytes);
        if (!(*file)->write(bytes)) std::exit(1);
        written += n;
    }
    if (!(*file)->sync_and_close()) std::exit(1);
    return digest.finish_hex();
}

void drop_cached_pages(const fs::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    quorix::testing::TempDir scratch;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : scratch.path();
    const fs::path model = folder / "source" / "ggml-small.bin";
    fs::create_directories(model.parent_path());
    std::printf("making a %llu-byte file in %s\n", static_cast<unsigned long long>(kModelSize), folder.c_str());
    const std::string sha256 = make_model(model);

    quorix::async::Runtime runtime;
    auto verify = [&] {
        const auto begin = Clock::now();
        auto matches = runtime.block_on(quorix::recorder::file_matches(runtime, model, sha256, kModelSize));
        const auto took = seconds(Clock::now() - begin);
        if (!matches || !*matches) {
            std::fprintf(stderr, "verification failed\n");
            std::exit(1);
        }
        return took;
    };
    std::vector<double> cold, warm;
    for (int i = 0; i < rounds; ++i) {
        drop_cached_pages(model);
        cold.push_back(verify());
        warm.push_back(verify());
    }
    report("verify, cold page cache", cold);
    report("verify, warm page cache", warm);

    quorix::testing::TrustedFakeWorkspace fake;
    fake.always("GET", "/ggml-small.bin", quorix::testing::Answer{.body_file = model});
    auto wanted = quorix::recorder::builtin_model_spec();
    wanted.sha256 = sha256;
    wanted.url = fake.origin() + "/ggml-small.bin";
    quorix::recorder::RecorderService service(folder / "data", {.model_spec = wanted, .runtime = &runtime});
    const fs::path destination = service.storage().models / wanted.file_name;
    std::vector<double> downloads;
    for (int i = 0; i < rounds; ++i) {
        fs::remove(destination);
        const auto begin = Clock::now();
        auto downloaded = runtime.block_on(service.download_model(nullptr, wanted, destination));
        downloads.push_back(seconds(Clock::now() - begin));
        if (!downloaded) {
            std::fprintf(stderr, "download failed: %s\n", downloaded.error().c_str());
            return 1;
        }
    }
    report("download over loopback TLS", downloads);
    return 0;
}
