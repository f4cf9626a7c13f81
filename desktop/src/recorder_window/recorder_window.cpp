/*
 * Opens the recorder window or, when one with its label exists, shows and focuses it. A preferred
 * profile reaches a new window in its page address and an existing one as an event.
 */
#include "recorder_window/recorder_window.h"

#include "base/sentence.h"
#include "url/url.h"

namespace quorix::desktop {

shell::WindowSettings recorder_window_settings(const std::optional<std::string> &preferred_profile_id) {
    shell::WindowSettings settings;
    settings.label = kRecorderLabel;
    settings.page = "recorder.html";
    // Encoding keeps an id with special characters in one parameter: "a&b" gives "?profile=a%26b".
    if (preferred_profile_id) settings.page += "?profile=" + url::form_urlencode(*preferred_profile_id);
    settings.title = "Quorix Recorder";
    settings.width = 500;
    settings.height = 640;
    settings.min_width = 380;
    settings.min_height = 520;
    settings.resizable = true;
    settings.centered = true;
    return settings;
}

Status open_recorder(shell::AppHandle &app, const std::optional<std::string> &preferred_profile_id) {
    if (!app.has_window(kRecorderLabel)) {
        if (Status created = app.create_window(recorder_window_settings(preferred_profile_id)); !created)
            return fail(with_cause("Could not open Quorix Recorder", created.error()));
        // A new window is done here: its address already carries the profile, so the event below
        // is not sent.
        return {};
    }
    // Shown before focused, since a hidden window cannot take the focus.
    if (Status shown = app.show_window(kRecorderLabel); !shown)
        return fail(with_cause("Could not show Quorix Recorder", shown.error()));
    if (Status focused = app.focus_window(kRecorderLabel); !focused)
        return fail(with_cause("Could not focus Quorix Recorder", focused.error()));
    // Sending cannot fail here: the shell queues the event and delivers it to the window's own-origin page.
    if (preferred_profile_id) app.emit_to(kRecorderLabel, kRecorderFilingTargetEvent, *preferred_profile_id);
    return {};
}

}  // namespace quorix::desktop
