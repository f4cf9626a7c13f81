/*
 * Decides which model file is wanted, from the built-in description or from a JSON file named in
 * the environment. model_spec_from_environment makes the choice; read_model_spec parses the file
 * and has apply_spec check it and lay its values over the built-in ones. The outcome is either a
 * complete description or an error, never a half-applied one.
 */
#include "recorder_service/model_spec.h"

#include "base/sentence.h"
#include "storage/storage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quorix::recorder {

namespace {

// Accepts either letter case. The lambda takes unsigned char because std::isxdigit is undefined
// for negative values.
bool is_sha256_text(const std::string &text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The fault of a parsed model description, or none.
std::optional<std::string> apply_spec(const nlohmann::json &document, ModelSpec &wanted) {
    // All three members are checked before the first is stored, so a fault leaves `wanted` as it
    // was. Unknown members are ignored.
    if (!document.is_object()) return "it is not a JSON object";
    const auto sha256 = document.find("sha256");
    if (sha256 == document.end() || !sha256->is_string() || !is_sha256_text(sha256->get<std::string>()))
        return "\"sha256\" must be 64 hexadecimal characters";
    const auto size = document.find("size");
    // 1024 passes; 0, -5, 1024.0 and "1024" in quotes do not.
    if (size == document.end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0)
        return "\"size\" must be a positive whole number of bytes";
    const auto url = document.find("url");
    if (url == document.end() || !url->is_string() || url->get<std::string>().rfind("https://", 0) != 0)
        return "\"url\" must be an https address";

    wanted.sha256 = sha256->get<std::string>();
    // file_matches compares with a lower-case digest, so an upper-case one would never match.
    std::transform(wanted.sha256.begin(), wanted.sha256.end(), wanted.sha256.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    wanted.size = size->get<std::uint64_t>();
    wanted.url = url->get<std::string>();
    return std::nullopt;
}

}  // namespace

ModelSpec builtin_model_spec() {
    // Size, digest and URL describe the same bytes and must change together, or a finished
    // download would not verify.
    return ModelSpec{
        .file_name = "ggml-small.bin",
        .size = 487'601'967,
        // The file's Git LFS object id, which is the SHA-256 of its bytes.
        .sha256 = "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b",
        .url = "https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/"
               "ggml-small.bin",
    };
}

Result<ModelSpec> read_model_spec(const std::filesystem::path &file) {
    const std::string where = "the transcription model wanted at " + file.string();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const auto cause = std::error_code(errno, std::generic_category()).message();
        return fail(with_cause("Could not read " + where, cause));
    }
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file passes this check and is then reported as not being JSON.
    if (in.bad()) return fail(with_cause("Could not read " + where, "the read failed"));

    // With exceptions off, a syntax error gives a discarded value, tested on the next line.
    const auto document = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return fail("The transcription model wanted at " + file.string() + " is not JSON");
    // Starting from the built-in description is what keeps the file name.
    ModelSpec wanted = builtin_model_spec();
    if (auto fault = apply_spec(document, wanted))
        return fail(with_cause("The transcription model wanted at " + file.string() + " is invalid", *fault));
    return wanted;
}

Result<ModelSpec> model_spec_from_environment() {
    const char *file = std::getenv(kModelSpecVariable);
    if (file == nullptr || *file == '\0') return builtin_model_spec();
    return read_model_spec(file);
}

std::optional<std::filesystem::path> legacy_veska_models_dir() {
    auto folder = storage::legacy_meetings_directory();
    if (!folder) return std::nullopt;
    return *folder / "models";
}

}  // namespace quorix::recorder
