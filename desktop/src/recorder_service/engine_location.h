// Where the recorder keeps its files and where the engine program is.
//
// Everything of the recorder lives under "recorder" in the application data directory: the engine's
// database and its models folder (the engine writes its recordings beside the database). The engine program
// is the file named by QUORIX_VESKA_ENGINE when that variable is set at all (there is no fallback then, so a
// wrong setting is reported instead of silently running another engine), else "veska-engine" beside the
// running executable. It is looked up again at every start; nothing is cached.
#pragma once

#include "base/result.h"

#include <filesystem>

namespace quorix::recorder {

struct RecorderStorage {
    std::filesystem::path directory;  // <data>/recorder, created at every engine start
    std::filesystem::path database;   // <data>/recorder/veska.sqlite
    std::filesystem::path models;     // <data>/recorder/models (not created here)
};

RecorderStorage recorder_storage(const std::filesystem::path &data_dir);

// The engine program, or the sentence that says why there is none.
Result<std::filesystem::path> resolve_engine_executable();

// True when the path, links followed, names a regular file. Permission bits are not looked at (a file we
// cannot run fails when it is started, with the system's reason); any error gives false.
bool is_executable_file(const std::filesystem::path &path);

}  // namespace quorix::recorder
