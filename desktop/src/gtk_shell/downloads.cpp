/*
 * Gives each WebKit download a file of its own before any data is written. `attach_downloads`
 * watches a web context, and each download that starts gets two handlers: one cleans the suggested
 * name, reserves an empty file and passes its URI to WebKit, the other removes that file if the
 * download fails with nothing written. The reserved path travels on the download object itself, so
 * the handlers share no other state.
 */
#include "gtk_shell/downloads.h"

#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace quorix::shell {

namespace {

namespace fs = std::filesystem;

constexpr const char *kReservedKey = "quorix-download-reserved";
// Past this many taken names the folder is not what a user keeps exports in; the download fails instead.
constexpr int kMaxSuffix = 9999;

void report(const std::string &line) { std::fprintf(stderr, "quorix: %s\n", line.c_str()); }

// "{stem} ({n}){ext}": the extension is what follows the last dot, unless the name only begins with it.
std::string numbered(std::string_view name, int n) {
    const std::size_t dot = name.rfind('.');
    // "export.json" with 1 becomes "export (1).json", "a.tar.gz" becomes "a.tar (1).gz", and
    // ".profile", whose only dot comes first, becomes ".profile (1)".
    const bool has_extension = dot != std::string_view::npos && dot > 0;
    const std::string_view stem = has_extension ? name.substr(0, dot) : name;
    const std::string_view extension = has_extension ? name.substr(dot) : std::string_view();
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

// Drops an empty reservation a failed download left behind.
void release_reservation(WebKitDownload *download) {
    const auto *reserved = static_cast<const char *>(g_object_get_data(G_OBJECT(download), kReservedKey));
    // Nothing is attached when another handler chose the destination or when the reservation
    // itself failed.
    if (reserved == nullptr) return;
    std::error_code error;
    // A file that already holds data stays. The error_code overloads keep exceptions from passing
    // through the C signal code.
    if (fs::is_regular_file(reserved, error) && fs::file_size(reserved, error) == 0 && !error) fs::remove(reserved, error);
}

// Returns TRUE on the cancelling paths too, which tells WebKit that the decision has been made
// here.
gboolean decide_destination(WebKitDownload *download, gchar *suggested, gpointer) {
    const std::string name = download_file_name(suggested ? suggested : "");
    const fs::path folder = download_folder();
    std::error_code error;
    fs::create_directories(folder, error);
    Result<fs::path> reserved = error ? Result<fs::path>(fail("could not create the folder " + folder.string() +
                                                              ": " + error.message()))
                                      : reserve_download_file(folder, name);
    if (!reserved) {
        report("could not save the download " + name + ": " + reserved.error());
        webkit_download_cancel(download);
        return TRUE;
    }
    gchar *uri = g_filename_to_uri(reserved->c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        // The path is not attached to the download yet, so `release_reservation` could not find
        // this file; it has to be removed here.
        std::error_code ignored;
        fs::remove(*reserved, ignored);
        report("could not save the download " + name + ": its path is not a file address");
        webkit_download_cancel(download);
        return TRUE;
    }
    // The download owns this copy of the path and frees it with itself; `reserved` ends with this
    // function.
    g_object_set_data_full(G_OBJECT(download), kReservedKey, g_strdup(reserved->c_str()), g_free);
    // The file is the empty one reserved above, which the download may replace.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);  // WebKitGTK 4.1 names destinations by URI
    g_free(uri);
    return TRUE;
}

void download_failed(WebKitDownload *download, GError *error, gpointer) {
    release_reservation(download);
    // A cancelled download prints nothing here; `decide_destination` has already reported the ones
    // it cancels.
    if (error != nullptr && !g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        report(std::string("a download failed: ") + error->message);
}

void download_started(WebKitWebContext *, WebKitDownload *download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(download_failed), nullptr);
}

}  // namespace

fs::path download_folder() {
    if (const gchar *folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder != nullptr && *folder != '\0')
        return folder;
    return g_get_home_dir();
}

std::string download_file_name(std::string_view suggested) {
    if (const std::size_t slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
        suggested = suggested.substr(slash + 1);
    std::string name;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters, which would spoil UTF-8 names.
    for (char c : suggested) name += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '_' : c;
    // Checked after the cut, so "dir/" (nothing left) and "a/.." both become "download".
    if (name.empty() || name == "." || name == "..") return "download";
    return name;
}

Result<fs::path> reserve_download_file(const fs::path &folder, std::string_view name) {
    for (int n = 0; n <= kMaxSuffix; ++n) {
        const fs::path candidate = folder / (n == 0 ? std::string(name) : numbered(name, n));
        // O_EXCL makes the test for a free name and its creation one step, so two downloads cannot
        // both get the same name.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a taken name leads to the next number; a missing permission or a full disk would
        // fail for the others as well.
        if (errno != EEXIST) return fail("could not create " + candidate.string() + ": " + std::strerror(errno));
    }
    return fail("every name like " + std::string(name) + " is taken in " + folder.string());
}

void attach_downloads(WebKitWebContext *context) {
    g_signal_connect_after(context, "download-started", G_CALLBACK(download_started), nullptr);
}

}  // namespace quorix::shell
