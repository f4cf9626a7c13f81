// What the account command tests share: the page's view of a command body's answer, and a stub xdg-open put
// first on PATH that records the addresses it is asked to open.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "fake_workspace/fake_workspace.h"
#include "json/writer.h"
#include "profiles/profiles.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace quorix::testing {

// What the page receives: the answer as compact JSON text, or the error sentence.
struct PageAnswer {
    bool ok = false;
    std::string text;
};

inline std::ostream &operator<<(std::ostream &out, const PageAnswer &a) {
    return out << (a.ok ? "ok " : "error ") << a.text;
}

inline PageAnswer page_answer(const Result<nlohmann::ordered_json> &result) {
    if (!result) return {false, result.error()};
    return {true, json::dump(result.value())};
}

// Another command's save, as it happens while a command waits for the service: the profile "other-1" is added
// to the store in one update.
inline void save_other_profile(const std::filesystem::path &profiles_path) {
    profiles::DesktopProfile other;
    other.id = "other-1";
    other.workspace_label = "Other";
    other.expires_at = "2030-01-01T00:00:00Z";
    other.api_base = "https://api.example.com";
    ASSERT_TRUE(profiles::ProfileStore::update(profiles_path, [&](profiles::ProfileStore &store) {
                    store.upsert(other);
                    return Status{};
                }).ok());
}

// While it lives, xdg-open on PATH is a script that appends its arguments ("a|" for the one argument "a")
// and a line feed to a log: one line per address opened.
class StubBrowser {
public:
    StubBrowser() {
        std::filesystem::create_directory(dir_.path() / "bin");
        const std::filesystem::path opener = dir_.path() / "bin" / "xdg-open";
        write_bytes(opener, "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + log().string() + "'\necho >> '" + log().string() +
                                "'\n");
        ::chmod(opener.c_str(), 0755);
    }

    std::filesystem::path log() const { return dir_.path() / "opened.log"; }

    // The lines logged once at least `expected` have arrived (the opener runs on its own).
    std::vector<std::string> opened(std::size_t expected) const {
        std::vector<std::string> lines;
        const bool arrived = wait_until([&] {
            const std::string text = read_bytes(log());
            lines.clear();
            for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
                lines.push_back(text.substr(at, end - at));
            return lines.size() >= expected;
        });
        EXPECT_TRUE(arrived) << "the browser opened " << lines.size() << " of " << expected;
        return lines;
    }

private:
    TempDir dir_;
    ScopedEnv path_{"PATH", (dir_.path() / "bin").string() + ":" + std::getenv("PATH")};
};

}  // namespace quorix::testing
