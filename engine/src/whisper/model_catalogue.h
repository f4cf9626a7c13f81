// The fixed catalogue of Whisper model files, the state of a catalogue model on disk, and the cheap check
// that a file is a ggml or GGUF model at all.
//
// A model counts as present only when its file reaches 90 % of the catalogue size (in whole mebibytes):
// whisper.cpp accepts a file cut short after its vocabulary as an "empty model for testing" and fails only
// later, inside a transcription, so size is the guard that keeps truncated files away from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"

namespace veska::whisper {

struct CatalogueEntry {
    std::string_view name;  // compared exactly
    std::string_view file;  // "ggml-" + name + ".bin"
    std::string_view accuracy;
    std::string_view speed;
    std::uint32_t size_mb;
    std::string_view description;
};

// The twelve catalogue models, in catalogue order.
std::span<const CatalogueEntry> model_catalogue();
const CatalogueEntry *find_catalogue_entry(std::string_view name);

// The smallest accepted file size: 90 % of the catalogue figure, truncated to whole mebibytes.
std::uint64_t min_accepted_mib(const CatalogueEntry &entry);
std::uint64_t min_accepted_bytes(const CatalogueEntry &entry);

struct ModelAvailable {
    bool operator==(const ModelAvailable &) const = default;
};
struct ModelMissing {
    bool operator==(const ModelMissing &) const = default;
};
struct ModelDownloading {
    std::uint8_t progress = 0;  // percent, as last reported
    bool operator==(const ModelDownloading &) const = default;
};
struct ModelCorrupted {
    std::uint64_t file_size = 0;          // bytes
    std::uint64_t expected_min_size = 0;  // bytes
    bool operator==(const ModelCorrupted &) const = default;
};
using ModelStatus = std::variant<ModelAvailable, ModelMissing, ModelDownloading, ModelCorrupted>;

// "Available", "Missing", "Downloading 23%", "Corrupted (1048576 bytes, at least 69206016)": for diagnostics.
std::string describe(const ModelStatus &status);

// One catalogue model as discovery sees it.
struct ModelInfo {
    std::string name;
    std::filesystem::path path;
    std::uint32_t size_mb = 0;
    std::string accuracy;
    std::string speed;
    ModelStatus status;
    std::string description;
};

// Succeeds when the file's first four bytes are a ggml, ggmf or GGUF magic number in either byte order.
// Reads nothing else.
quorix::Status validate_model_file(const std::filesystem::path &path);

}  // namespace veska::whisper
