#include "main/options.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "text/utf8.h"

namespace veska::entry {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> option_or_env(std::span<const std::string> args, std::string_view option,
                                         const Environment &env, const char *variable) {
    if (auto value = option_value(args, option)) return value;
    return env(variable);
}

// Makes `path` with mode 0700 (the process's umask can only narrow it). An existing directory is fine and
// keeps its mode; other failures are left for the first recording to meet.
void make_private_dir(const fs::path &path) { (void)::mkdir(path.c_str(), 0700); }

fs::path absolute_or_same(const fs::path &path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.lexically_normal();
}

fs::path temporary_directory(const Environment &env) {
    if (auto tmpdir = env("TMPDIR")) return absolute_or_same(*tmpdir);
    return "/tmp";
}

// A fresh directory of our own in the temporary directory: mkdtemp picks an unused name and creates it
// with mode 0700, so nobody else can have prepared it.
fs::path make_private_recordings_dir(const Environment &env) {
    const std::string pattern = (temporary_directory(env) / kPrivateRecordingsPrefix).string() + "XXXXXX";
    std::string name = pattern;
    if (::mkdtemp(name.data()) != nullptr) return name;
    // The unfilled pattern names no directory of ours; recordings fail when they try to create their file.
    return pattern;
}

}  // namespace

std::optional<std::string> process_environment(const char *name) {
    const char *value = ::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::string text(value);
    if (!quorix::text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::optional<std::string> option_value(std::span<const std::string> args, std::string_view option) {
    auto first = std::find(args.begin(), args.end(), option);
    if (first == args.end() || std::next(first) == args.end()) return std::nullopt;
    const std::string &value = *std::next(first);
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::string> resolve_db_path(std::span<const std::string> args, const Environment &env) {
    return option_or_env(args, "--db", env, "VESKA_ENGINE_DB");
}

std::optional<fs::path> resolve_models_dir(std::span<const std::string> args, const Environment &env,
                                           const fs::path &working_dir) {
    if (auto dir = option_or_env(args, "--models", env, "VESKA_ENGINE_MODELS")) return fs::path(*dir);
    fs::path local = working_dir / "models";
    std::error_code ec;
    if (fs::is_directory(local, ec)) return local;
    return std::nullopt;
}

fs::path prepare_recordings_dir(const std::optional<std::string> &db_path, const Environment &env) {
    if (!db_path) return make_private_recordings_dir(env);
    fs::path db(*db_path);
    // The root itself has no containing directory.
    if (!db.has_relative_path()) return make_private_recordings_dir(env);

    // A bare file name lies in the working directory. The database has just been opened, so its directory
    // exists; resolving symbolic links names the directory the file really sits in.
    fs::path container = db.has_parent_path() ? db.parent_path() : fs::path(".");
    std::error_code ec;
    fs::path resolved = fs::canonical(container, ec);
    fs::path dir = (ec ? absolute_or_same(container) : resolved) / "recordings";
    make_private_dir(dir);
    return dir;
}

}  // namespace veska::entry
