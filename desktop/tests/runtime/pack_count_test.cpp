// The pack count against the shared fixture of profiles and their counts, which the chooser page's test reads
// too: the runtime and the page must grant the same packs.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "runtime/packs.h"
#include "temp_dir.h"

namespace quorix::runtime {
namespace {

// A list of strings; anything else reads as empty, as the page reads it.
std::vector<std::string> strings(const nlohmann::json &value) {
    std::vector<std::string> out;
    if (!value.is_array()) return out;
    for (const auto &item : value)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

TEST(Packs, CountsOfTheSharedFixture) {
    const auto cases = nlohmann::json::parse(
        quorix::testing::read_bytes(std::filesystem::path(QUORIX_TEST_DATA_DIR) / "runtime" / "pack-counts.json"));
    ASSERT_FALSE(cases.empty());
    for (const auto &c : cases) {
        const auto &record = c.at("profile");
        profiles::DesktopProfile profile;
        profile.scopes = strings(record.value("scopes", nlohmann::json()));
        profile.permission_keys = strings(record.value("permissionKeys", nlohmann::json()));
        profile.permission_allow_all = record.value("permissionAllowAll", nlohmann::json()) == true;
        EXPECT_EQ(active_pack_count(profile), c.at("packs").get<std::size_t>()) << c.at("name");
    }
}

}  // namespace
}  // namespace quorix::runtime
