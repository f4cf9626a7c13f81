// Replacing a file as a whole, so that a reader sees either the old content or the new one, and reading one
// back whole.
//
// The new bytes go to "<target>.<pid>.tmp" beside the target, created exclusively with mode 0600, written,
// fully synced and renamed over the target (then closed); the rename never crosses a file system because the
// temporary file lies in the target's folder. The folder is not synced and not created here.
//
// A write that fails after creating its temporary file removes that file again: the name depends only on the
// process id, so a leftover would make every later write of that target by this process fail. A temporary
// file that this write did not create (left by an earlier process with the same id) is refused at creation
// and never touched.
//
// Callers word their own messages: the failure names the step that failed and carries the system's text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorix::atomic_file {

enum class Step {
    stage,   // creating the temporary file
    write,   // writing or syncing it
    commit,  // renaming it over the target
};

struct StepFailure {
    Step step;
    std::string error;  // the operating system's text ("File exists")
};

Result<void, StepFailure> replace(const std::filesystem::path &target, std::string_view bytes);

// The same steps without the rename, for a private file read once by another process: `path` is created new
// (an existing file is refused at Step::stage) with mode 0600, written, synced and closed. A write that fails
// removes the file again.
Result<void, StepFailure> create_private(const std::filesystem::path &path, std::string_view bytes);

// The whole file as UTF-8 text; nullopt when it does not exist; else the system's error text, or "the file is
// not valid UTF-8".
Result<std::optional<std::string>> read_text(const std::filesystem::path &path);

}  // namespace quorix::atomic_file
