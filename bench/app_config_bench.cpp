// The embedded pages and the media server: stored and plain sizes of every packed page, the time to look a
// request up and unpack its page, and for the media server the time to the first byte of a range at the end
// of a 100 MB WAV and its throughput for the whole file over loopback (libcurl, a fresh connection each).
//
// Usage: app_config_bench [repetitions = 20]
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "async_runtime/runtime.h"
#include "config/asset_scope.h"
#include "config/packed_assets.h"
#include "config/page_table.h"
#include "media_server/media_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The sizes the page set is specified with, for comparison with what ships now.
struct Reference {
    std::string_view key;
    std::size_t stored;
    std::size_t plain;
};
constexpr Reference kReference[] = {
    {"/index.html", 1454, 5272},    {"/main.js", 6756, 33501},       {"/connections.js", 1297, 4551},
    {"/connections.d.ts", 483, 1860}, {"/styles.css", 3181, 14602},  {"/recorder.html", 1729, 6708},
    {"/recorder.js", 5595, 24779},  {"/recorder.css", 3329, 14605},
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void pages(int repetitions) {
    const auto &assets = quorix::config::shipped_pages();
    const quorix::config::PageTable table(assets, "http://127.0.0.1:1");
    std::printf("Packed pages (reference: the specified page set)\n");
    std::printf("  %-20s %8s %8s   %8s %8s   %12s\n", "key", "stored", "plain", "ref st.", "ref pl.", "serve (us)");
    std::size_t stored = 0, plain = 0;
    for (const auto &asset : assets.assets) {
        std::vector<double> times;
        for (int i = 0; i < repetitions * 50; ++i) {
            const auto start = Clock::now();
            auto page = table.serve(asset.key);
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            if (!page) std::abort();
        }
        const Reference *ref = nullptr;
        for (const Reference &r : kReference) {
            if (r.key == asset.key) ref = &r;
        }
        std::printf("  %-20.*s %8zu %8zu   %8s %8s   %12.2f\n", static_cast<int>(asset.key.size()), asset.key.data(),
                    asset.stored.size(), asset.plain_size, ref ? std::to_string(ref->stored).c_str() : "-",
                    ref ? std::to_string(ref->plain).c_str() : "-", median(times));
        stored += asset.stored.size();
        plain += asset.plain_size;
    }
    std::printf("  %-20s %8zu %8zu   %8d %8d\n\n", "total", stored, plain, 23824, 105878);
}

std::size_t discard(char *, std::size_t size, std::size_t count, void *counter) {
    *static_cast<std::size_t *>(counter) += size * count;
    return size * count;
}

struct Transfer {
    double first_byte_ms = 0;
    double total_ms = 0;
    std::size_t bytes = 0;
};

Transfer fetch(const std::string &url, const char *range) {
    Transfer transfer;
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer.bytes);
    if (range) curl_easy_setopt(curl, CURLOPT_RANGE, range);
    if (curl_easy_perform(curl) != CURLE_OK) std::abort();
    curl_off_t first = 0, total = 0;
    curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME_T, &first);
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &total);
    curl_easy_cleanup(curl);
    transfer.first_byte_ms = static_cast<double>(first) / 1000.0;
    transfer.total_ms = static_cast<double>(total) / 1000.0;
    return transfer;
}

void write_wav(const fs::path &path, std::uint32_t data_bytes) {
    auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::ofstream out(path, std::ios::binary);
    out << "RIFF" << u32(36 + data_bytes) << "WAVEfmt " << u32(16) << u16(1) << u16(1) << u32(16000) << u32(32000)
        << u16(2) << u16(16) << "data" << u32(data_bytes);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
    for (std::uint32_t left = data_bytes; left > 0;) {
        std::uint32_t n = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(block.size()));
        out.write(block.data(), n);
        left -= n;
    }
}

void media_server(int repetitions) {
    char pattern[] = "/tmp/quorix-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    const fs::path data = pattern;
    const fs::path folder = quorix::config::asset_scope_folder(data) / "2024";
    fs::create_directories(folder);
    const fs::path wav = folder / "long meeting.wav";
    write_wav(wav, 100u * 1024 * 1024);
    const std::uintmax_t size = fs::file_size(wav);

    quorix::async::Runtime runtime;
    auto server = quorix::media::MediaServer::start(runtime, {.scope_folder = quorix::config::asset_scope_folder(data)});
    if (!server) {
        std::printf("media server: %s\n", server.error().c_str());
        return;
    }
    const std::string url = (*server)->asset_url(wav);
    const std::string tail = std::to_string(size - 64 * 1024) + "-";

    std::vector<double> first_byte;
    for (int i = 0; i < repetitions; ++i) first_byte.push_back(fetch(url, tail.c_str()).first_byte_ms);
    std::vector<double> rates;
    for (int i = 0; i < std::max(3, repetitions / 4); ++i) {
        Transfer whole = fetch(url, nullptr);
        if (whole.bytes != size) std::abort();
        rates.push_back(static_cast<double>(whole.bytes) / (1024.0 * 1024.0) / (whole.total_ms / 1000.0));
    }
    std::printf("Media server, %ju byte WAV over loopback\n", size);
    std::printf("  time to first byte, last 64 KiB, new connection: median %.3f ms (of %d)\n", median(first_byte),
                repetitions);
    std::printf("  whole file: median %.0f MiB/s (of %zu)\n", median(rates), rates.size());
    fs::remove_all(data);
}

}  // namespace

int main(int argc, char **argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    pages(repetitions);
    media_server(repetitions);
    curl_global_cleanup();
    return 0;
}
