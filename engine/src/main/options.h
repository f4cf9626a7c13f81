// What the entry point reads from its command line and environment: the database file, the models directory
// and, derived from the database, the recordings directory.
//
// The desktop application starts the engine with `--db PATH --models DIR`; the environment variables
// VESKA_ENGINE_DB and VESKA_ENGINE_MODELS stand in when an option gives no value. Only exact option names
// count (no "=" forms, no short forms), and only the first occurrence of each. An empty value counts as
// absent, on the command line and in the environment alike: the server thread and the live transcriber
// open the database by the same path, and an empty path would give each a private database of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veska::entry {

// Reads one environment variable; nullopt when it is unset, empty or not valid UTF-8.
using Environment = std::function<std::optional<std::string>(const char *name)>;
std::optional<std::string> process_environment(const char *name);

// The value after the first argument equal to `option`; nullopt when there is none, when that first
// occurrence is the last argument (later occurrences are not looked at) or when the value is empty. The
// value is used unchanged otherwise, even when it begins with "--". `args` includes the program name.
std::optional<std::string> option_value(std::span<const std::string> args, std::string_view option);

// The database file: --db, else VESKA_ENGINE_DB; nullopt means the in-memory store.
std::optional<std::string> resolve_db_path(std::span<const std::string> args, const Environment &env);

// The models directory: --models, else VESKA_ENGINE_MODELS, else "models" in the working directory when
// that is a directory; nullopt leaves the choice to the Whisper engine. `working_dir` is prefixed to
// "models" (empty: the process's working directory, and the answer stays the relative path "models").
std::optional<std::filesystem::path> resolve_models_dir(std::span<const std::string> args, const Environment &env,
                                                        const std::filesystem::path &working_dir = {});

// Creates the directory that takes the recordings' WAV files and answers its absolute path, so that paths
// stored with meetings stay valid whatever directory a later engine starts in. With a database file it is
// "recordings" beside that file; for the in-memory store (or a database path without a containing
// directory) it is a fresh private directory "veska-engine-recordings-XXXXXX" in TMPDIR (else /tmp), never
// a shared predictable one. Created with mode 0700; an existing directory is kept as it is. A directory
// that cannot be created does not stop the engine: the path is answered anyway and a recording there fails
// when it creates its file.
std::filesystem::path prepare_recordings_dir(const std::optional<std::string> &db_path, const Environment &env);

// The prefix of the in-memory store's private recordings directory.
inline constexpr std::string_view kPrivateRecordingsPrefix = "veska-engine-recordings-";

}  // namespace veska::entry
