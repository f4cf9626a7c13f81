// What the account command tests share: the page's view of a command body's answer, and the stub browser
// (xdg_open_stub.h) that records the addresses it is asked to open.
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
#include "xdg_open_stub.h"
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

}  // namespace quorix::testing
