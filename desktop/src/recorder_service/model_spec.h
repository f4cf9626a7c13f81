// The one transcription model this build installs, and where its copies live.
//
// A build knows exactly one model: its file name, exact size, SHA-256 digest and a download URL pinned to one
// revision of the public model repository, so that a file that verifies is the file the URL served when the
// build was made. The setting QUORIX_RECORDER_MODEL_SPEC names a JSON file {"sha256", "size", "url"} that
// replaces size, digest and URL (the file name stays); it exists so that tests of the whole program can serve a
// model of their own, as the engine has its model base-address setting.
//
// The older stand-alone meetings application kept a copy of the same file in its own support folder; the
// desktop imports it from there when it verifies instead of downloading it again.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorix::recorder {

struct ModelSpec {
    std::string file_name;   // in the models folder
    std::uint64_t size = 0;  // exact, in bytes
    std::string sha256;      // 64 lower-case hexadecimal characters
    std::string url;         // https, pinned to one revision

    // The catalogue name the engine loads it by.
    static constexpr const char *kEngineName = "small";

    // "<file_name>.download": where an import or a download is assembled before it replaces the model.
    std::string temporary_name() const { return file_name + ".download"; }
};

inline constexpr const char *kModelSpecVariable = "QUORIX_RECORDER_MODEL_SPEC";

// ggml-small.bin as published in whisper.cpp's model repository.
ModelSpec builtin_model_spec();

// The description file's values over the built-in description, or a sentence naming the file and its fault.
Result<ModelSpec> read_model_spec(const std::filesystem::path &file);

// The built-in model description, or the one QUORIX_RECORDER_MODEL_SPEC names when that is set (to anything but empty).
Result<ModelSpec> model_spec_from_environment();

// The older meetings application's models folder; none when the per-user data root is unknown.
std::optional<std::filesystem::path> legacy_veska_models_dir();

}  // namespace quorix::recorder
