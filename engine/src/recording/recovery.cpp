/*
 * Goes through the store's incomplete meetings, repairing each one's WAV file before completing
 * its row with the duration found there. A failed repair or store write is reported and the loop
 * moves on, so one bad file does not hold up the rest.
 */
#include "recording/recovery.h"

#include <algorithm>
#include <cstdio>

#include "capture/resample.h"
#include "capture/wav.h"

namespace veska::recording {

namespace {

// Rounds to one decimal place, so 12.34 becomes "12.3"; snprintf cuts longer output to fit the
// buffer.
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

}  // namespace

void recover_interrupted_meetings(store::Store &store, const std::filesystem::path &recordings_dir,
                                  const std::function<void(const std::string &)> &report) {
    auto incomplete = store.incomplete_meetings();
    if (!incomplete) {
        report("cannot look for interrupted meetings: " + incomplete.error().text());
        return;
    }
    for (const store::MeetingRow &row : *incomplete) {
        const std::filesystem::path wav = recordings_dir / (row.id + ".wav");
        auto recovered = capture::recover_wav(wav, capture::kEngineSampleRate, 1);
        if (!recovered) {
            report("cannot recover meeting " + row.id + " from " + wav.string() + ": " + recovered.error());
            continue;
        }
        // Any other state is passed over without a report, and the row is not completed.
        if (recovered->state != capture::WavRecovery::State::recovered) continue;
        // The meeting ended when its file was last written.
        const std::int64_t completed_at = std::max(recovered->modified_utc_ms, row.started_at_utc_ms);
        const std::string path = wav.string();
        // Taking the later time keeps the end from preceding the start: a file last written at
        // 5000 for a meeting started at 9000 completes at 9000.
        auto completed = store.complete_meeting(row.id, path, completed_at, recovered->duration_s);
        if (!completed) {
            report("cannot recover meeting " + row.id + ": " + completed.error().text());
            continue;
        }
        report("recovered meeting " + row.id + " from " + path + " (" + seconds_text(recovered->duration_s) +
               " s of audio)");
    }
}

}  // namespace veska::recording
