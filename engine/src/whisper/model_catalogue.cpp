/*
 * Holds the fixed model table and the tests a file must pass against it: a minimum size derived
 * from the table and a known magic number in the first four bytes. Lookups hand out pointers and
 * spans into static storage, so they stay valid for the whole run. The remaining code turns a
 * status or a bad header into readable text.
 */
#include "whisper/model_catalogue.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text/utf8.h"

namespace veska::whisper {

namespace {

// A row's values have effects elsewhere: size_mb sets the smallest file that is accepted, file
// names both the download and its place on disk, and the name picks the DTW preset by substring. A
// name without a known family part would load without DTW.
constexpr std::array<CatalogueEntry, 12> kCatalogue{{
    {"tiny", "ggml-tiny.bin", "Decent", "Very Fast", 74, "Fastest processing, good for real-time use"},
    {"base", "ggml-base.bin", "Good", "Fast", 142, "Good balance of speed and accuracy"},
    {"small", "ggml-small.bin", "Good", "Medium", 466, "Better accuracy, moderate speed"},
    {"medium", "ggml-medium.bin", "High", "Slow", 1463, "High accuracy for professional use"},
    {"large-v3-turbo", "ggml-large-v3-turbo.bin", "High", "Medium", 1549, "Best accuracy with improved speed"},
    {"large-v3", "ggml-large-v3.bin", "High", "Slow", 2951, "Most Accurate, latest large model"},
    {"tiny-q5_1", "ggml-tiny-q5_1.bin", "Decent", "Very Fast", 31, "Quantized tiny model, ~50% faster processing"},
    {"base-q5_1", "ggml-base-q5_1.bin", "Good", "Fast", 57, "Quantized base model, good speed/accuracy balance"},
    {"small-q5_1", "ggml-small-q5_1.bin", "Good", "Fast", 181, "Quantized small model, faster than f16 version"},
    {"medium-q5_0", "ggml-medium-q5_0.bin", "High", "Medium", 514, "Quantized medium model, professional quality"},
    {"large-v3-turbo-q5_0", "ggml-large-v3-turbo-q5_0.bin", "High", "Medium", 547,
     "Quantized large model, best balance"},
    {"large-v3-q5_0", "ggml-large-v3-q5_0.bin", "High", "Slow", 1031, "Quantized large model, high accuracy"},
}};

// The magic numbers of ggml, ggmf and GGUF files, read little-endian, in both byte orders.
constexpr std::array<std::uint32_t, 6> kMagics{0x67676d6c, 0x6c6d6767, 0x67676d66,
                                               0x666d6767, 0x46554747, 0x47475546};

// A double-quoted rendering of text with quotes, backslashes and control characters escaped.
std::string escaped_quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char escaped[16];
                std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
                out += escaped;
            } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                       static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
                // C1 control characters (U+0080 to U+009F) are escaped too.
                char escaped[16];
                std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned char>(text[i + 1]));
                out += escaped;
                // Skips the second byte, which the loop would otherwise also append as a stray
                // continuation byte.
                ++i;
            } else {
                // Other bytes are copied unchanged, so multi-byte characters stay whole.
                out += static_cast<char>(c);
            }
        }
    }
    out += "\"";
    return out;
}

}  // namespace

std::span<const CatalogueEntry> model_catalogue() { return kCatalogue; }

// Answers null for an unknown name, which callers must check; download_model turns it into
// "Unsupported model".
const CatalogueEntry *find_catalogue_entry(std::string_view name) {
    for (const auto &entry : kCatalogue) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

std::uint64_t min_accepted_mib(const CatalogueEntry &entry) {
    // The fraction is dropped here, before the conversion to bytes: 74 gives 66.6 and so 66, which
    // min_accepted_bytes turns into 66 * 1024 * 1024 = 69206016.
    return static_cast<std::uint64_t>(static_cast<double>(entry.size_mb) * 0.9);
}

std::uint64_t min_accepted_bytes(const CatalogueEntry &entry) { return min_accepted_mib(entry) * 1024 * 1024; }

std::string describe(const ModelStatus &status) {
    if (std::holds_alternative<ModelAvailable>(status)) return "Available";
    if (std::holds_alternative<ModelMissing>(status)) return "Missing";
    if (const auto *downloading = std::get_if<ModelDownloading>(&status)) {
        // std::to_string promotes the 8-bit progress to int, so it prints digits and not a
        // character.
        return "Downloading " + std::to_string(downloading->progress) + "%";
    }
    // The three other alternatives are ruled out above. A new alternative in ModelStatus needs its
    // own branch before this line, or std::get throws.
    const auto &corrupted = std::get<ModelCorrupted>(status);
    return "Corrupted (" + std::to_string(corrupted.file_size) + " bytes, at least " +
           std::to_string(corrupted.expected_min_size) + ")";
}

quorix::Status validate_model_file(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return quorix::fail("Failed to open model file: " + std::string(std::strerror(errno)));
    unsigned char header[4];
    std::size_t got = 0;
    std::string read_error;
    // read may deliver fewer bytes than asked for, so the loop runs until all four are there, and
    // a signal only repeats the call. A file shorter than four bytes ends as a read error, not as
    // a wrong magic number.
    while (got < sizeof header) {
        const ssize_t n = ::read(fd, header + got, sizeof header - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read_error = std::strerror(errno);
            break;
        }
        if (n == 0) {
            read_error = "unexpected end of file";
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The error text was saved before the close, which may change errno; checking it only now lets
    // the success and failure paths share one close.
    if (!read_error.empty()) return quorix::fail("Failed to read model file header: " + read_error);

    // Shifting the bytes together gives the same number on hosts of either byte order: a file that
    // begins with "GGUF" reads as 0x46554747.
    const std::uint32_t magic = static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
                                static_cast<std::uint32_t>(header[2]) << 16 |
                                static_cast<std::uint32_t>(header[3]) << 24;
    for (std::uint32_t known : kMagics) {
        if (magic == known) return {};
    }
    // The four bytes can be anything, so they are made valid UTF-8 first and then escaped, which
    // keeps control characters out of the message.
    const std::string found = quorix::text::lossy_utf8(std::string_view(reinterpret_cast<const char *>(header), sizeof header));
    return quorix::fail("Invalid model file: missing GGML/GGUF magic number. Found: " + escaped_quoted(found));
}

}  // namespace veska::whisper
