// Start-up recovery: meetings whose engine ended before it completed them.
//
// An engine that is killed, crashes or loses power mid-recording (or while recording.stop waits for the last
// chunk) leaves a meeting row that was never completed, beside a WAV file that holds all but the last moment
// of the audio. At start-up each such row whose file "{id}.wav" is in the recordings directory is completed
// from the file, so the meeting shows its audio and its real length and can be transcribed. A file that
// another engine on the same database still records (it holds the file's lock) is left alone, and so is a row
// without a file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "store/store.h"

namespace veska::recording {

// Completes the interrupted meetings of `store` from their files in `recordings_dir`. Each recovered meeting,
// and each that could not be recovered, is reported in one line through `report`.
void recover_interrupted_meetings(store::Store &store, const std::filesystem::path &recordings_dir,
                                  const std::function<void(const std::string &)> &report);

}  // namespace veska::recording
