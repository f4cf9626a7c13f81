// The profile launch against the stub runtime, in a private data folder (XDG_DATA_HOME): the runtime's
// environment, working directory and files, the companion hand-off, relaunches and concurrent launches, the
// credential update of the running profile, and profile ids that name no folder.
#include <stdlib.h>

#include <algorithm>
#include <future>
#include <set>
#include <string_view>

#include "runtime/messages.h"
#include "runtime/session_workspace.h"
#include "supervisor_fixture.h"

namespace quorix::runtime {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using profiles::DesktopProfile;

// Both tokens start with qrx_, so a search for that prefix finds a leaked token under whatever
// variable name it travels.
const std::string kToken = "qrx_workspace_Token_1";
const std::string kNewToken = "qrx_renewed_Token_2";
// The credentials file is compared byte for byte, so the two-space indent, the quotes and the
// final newline are part of the expectation.
const std::string kApiLine = "  QUORIX_API_TOKEN: \"" + kToken + "\"\n";
const std::string kMemoryLine = "  QUORIX_MEMORY_READ_TOKEN: \"" + kToken + "\"\n";

// Baseline that the tests copy and vary. It has both the memory:read scope and the
// tool.shared.memory.view key, so an unchanged copy gets the memory line in its credentials file.
// The argument changes the id alone, so two profiles made here still share workspace and user.
DesktopProfile memory_profile(std::string id = "acme:u1") {
    DesktopProfile p;
    p.id = std::move(id);
    p.workspace_id = "ws-1";
    p.workspace_slug = "acme";
    p.workspace_label = "Acme";
    p.user_id = "u1";
    p.user_label = "Ann";
    p.vertical = "legal";
    p.role = "admin";
    // admin:all must not reach the runtime: the launch is expected to pass
    // "memory:read,tasks:read" from these three scopes.
    p.scopes = {"memory:read", "admin:all", "tasks:read"};
    p.permission_keys = {"tool.shared.memory.view", "tool.shared.tasks.view"};
    p.entitlement_catalog_version = 7;
    p.entitlement_keys = {"e.one", "e.two"};
    p.experience_groups = {"g1", "g2"};
    p.expires_at = "2030-01-01T00:00:00Z";
    p.api_base = "https://api.example.test";
    return p;
}

// Fixture for launches through launch_quorix. It works through the process environment, so
// whatever a test sets there has to be undone before the next test runs in the same process.
class LaunchTest : public SupervisorTest {
protected:
    void SetUp() override {
        SupervisorTest::SetUp();
        // The stub's variables reach it through our own environment, as the launch passes only its own map.
        for (const auto &[name, value] : stub_.environment()) ::setenv(name.c_str(), value.c_str(), 1);
        ::setenv("XDG_DATA_HOME", data_root_.path().c_str(), 1);
    }
    // Runs after a failed ASSERT as well, which returns early from the test body. The stub's names
    // are read from stub_ before the base class tears down.
    void TearDown() override {
        for (const auto &[name, value] : stub_.environment()) ::unsetenv(name.c_str());
        for (const char *name : {"XDG_DATA_HOME", "QUORIX_STUB_MODE", "QUORIX_API_TOKEN"}) ::unsetenv(name);
        SupervisorTest::TearDown();
    }

    fs::path data_dir() const { return data_root_ / "ai.quorix.desktop"; }
    // The id is used unescaped as one folder name, so "acme:u1" gives profiles/acme:u1/qelm under
    // the data folder.
    fs::path home(const std::string &id) const { return data_dir() / "profiles" / id / "qelm"; }

    // Blocks the test thread until the launch coroutine has finished, so files and environment can
    // be checked as soon as it returns.
    static Result<RuntimeLaunch> launch(RuntimeSupervisor &supervisor, ProfileLaunch request) {
        return async::shared_runtime().block_on(supervisor.launch_quorix(std::move(request)));
    }
    // The profile is copied into the list first, because the return statement then moves it away.
    // The launched profile is thus the sole entry of its own profile list.
    static ProfileLaunch request(DesktopProfile profile, std::optional<PersonalCompanion> companion = std::nullopt) {
        std::vector<DesktopProfile> all{profile};
        return ProfileLaunch{std::move(profile), kToken, std::move(all), std::move(companion)};
    }


    // GoogleTest builds a new fixture object for each test, so every test starts with its own data
    // root and checks that a file does not exist are not upset by earlier launches.
    testing::TempDir data_root_;
};

// The workspace token is put into our own environment first, so the later search for qrx_ also
// shows that the launch does not hand an inherited token on.
TEST_F(LaunchTest, MemoryProfileGetsItsVariablesFilesAndWorkingDirectory) {
    ::setenv("QUORIX_API_TOKEN", kToken.c_str(), 1);
    const DesktopProfile profile = memory_profile();
    RuntimeSupervisor supervisor(options());
    auto result = launch(supervisor, request(profile));
    ASSERT_TRUE(result) << result.error();
    const std::string port = result->url.substr(17, result->url.size() - 18);

    const auto added = added_environment();
    const std::map<std::string, std::string> expected{
        {"QELM_HOME", home(profile.id).string()},
        {"QELM_TELEMETRY_DISABLED", "1"},
        {"QUORIX_API_BASE", "https://api.example.test"},
        {"QUORIX_WORKSPACE_ID", "ws-1"},
        {"QUORIX_ACTIVE_PROFILE_ID", "acme:u1"},
        {"QUORIX_SCOPES", "memory:read,tasks:read"},
        {"QUORIX_PERMISSION_KEYS", "tool.shared.memory.view,tool.shared.tasks.view"},
        {"QUORIX_PERMISSION_ALLOW_ALL", "false"},
        {"QUORIX_ENTITLEMENT_CATALOG_VERSION", "7"},
        {"QUORIX_ENTITLEMENT_KEYS", "e.one,e.two"},
        {"QUORIX_EXPERIENCE_GROUPS", "g1,g2"},
        {"QUORIX_VERTICAL", "legal"},
        {"QUORIX_PRINCIPAL_ID", "u1"},
        {"QUORIX_ROLES", "admin"},
        {"QUORIX_WEB_URL", "http://127.0.0.1:" + port + "/"},
        {"QUORIX_DEVELOPER_URL", "http://quorix.localhost/?context=developer"},
        {"QUORIX_DEVELOPER_DESTINATION", "developer"},
        {"QUORIX_RECONNECT_URL", "http://quorix.localhost/"},
    };
    for (const auto &[name, value] : expected) {
        auto it = added.find(name);
        // Has to be an ASSERT: the next line dereferences the iterator, which is invalid at end().
        ASSERT_NE(it, added.end()) << name;
        EXPECT_EQ(it->second, value) << name;
    }
    // The profile directory, compact, naming this runtime's address for the launched profile.
    ASSERT_TRUE(added.count("QUORIX_WORKSPACE_PROFILES"));
    const std::string &directory = added.at("QUORIX_WORKSPACE_PROFILES");
    // Parsing without exceptions turns bad JSON into a discarded value, whose dump differs from
    // the input, so the check fails instead of throwing. Equality demands no extra whitespace and
    // also sorted keys, since nlohmann::json keeps object keys in order.
    EXPECT_EQ(directory, nlohmann::json::parse(directory, nullptr, false).dump()) << "compact";
    EXPECT_NE(directory.find("\"http://127.0.0.1:" + port + "/\""), std::string::npos) << directory;
    // The 18 entries of the expected map plus QUORIX_WORKSPACE_PROFILES. A variable newly added to
    // the launch fails here until it is listed above.
    EXPECT_EQ(added.size(), 19u) << "nothing but the nineteen variables";

    // No token reaches the environment, inherited or added.
    const auto report = stub_.report();
    for (const auto &[name, value] : report->at("env").items())
        EXPECT_EQ(value.get<std::string>().find("qrx_"), std::string::npos) << name;

    const fs::path session = data_dir() / "profiles" / profile.id / "session-workspace";
    // canonical() resolves symbolic links, so the comparison also holds where the temporary folder
    // is reached through one.
    EXPECT_EQ(report->at("cwd").get<std::string>(), fs::canonical(session).string());
    EXPECT_EQ(testing::read_bytes(home(profile.id) / ".credentials.yaml"), "version: 1\nrefs:\n" + kApiLine + kMemoryLine);
    const auto registry = nlohmann::json::parse(testing::read_bytes(home(profile.id) / "storages" / "workspace.json"), nullptr, false);
    EXPECT_EQ(registry["global"]["workspaceIds"], nlohmann::json::array({workspace_id(profile.id)})) << registry;

    EXPECT_EQ(async::shared_runtime().block_on(supervisor.active_profile_id()), profile.id);
    EXPECT_TRUE(stop(supervisor));
    // The active id lasts only as long as the runtime: it is set after the launch and empty once
    // stop has returned.
    EXPECT_FALSE(async::shared_runtime().block_on(supervisor.active_profile_id()).has_value());
}

TEST_F(LaunchTest, ProfileVariantsGiveTheirValuesAndCredentialLines) {
    struct Case {
        const char *name;
        DesktopProfile profile;
        std::map<std::string, std::string> values;
        // Whether the memory token line is expected. It takes the memory:read scope together with
        // either the memory view key or allow-all: the first two cases each lack one half, while
        // the third has no keys at all and still gets the line.
        bool memory_line;
    };
    auto no_memory_scope = memory_profile();
    no_memory_scope.scopes = {"tasks:read"};
    auto no_memory_permission = memory_profile();
    no_memory_permission.permission_keys = {"tool.shared.tasks.view"};
    auto allow_all = memory_profile();
    allow_all.permission_allow_all = true;
    allow_all.permission_keys = {};
    auto empty_lists = memory_profile();
    // Zero and empty lists must still be passed, as "0" and "", rather than left out.
    empty_lists.entitlement_catalog_version = 0;
    empty_lists.experience_groups = {};
    empty_lists.entitlement_keys = {};
    const Case cases[] = {
        {"no memory scope", no_memory_scope, {{"QUORIX_SCOPES", "tasks:read"}}, false},
        {"no memory permission", no_memory_permission, {{"QUORIX_PERMISSION_KEYS", "tool.shared.tasks.view"}}, false},
        {"allow-all without keys", allow_all, {{"QUORIX_PERMISSION_ALLOW_ALL", "true"}, {"QUORIX_PERMISSION_KEYS", ""}}, true},
        {"catalogue 0 and empty lists", empty_lists,
         {{"QUORIX_ENTITLEMENT_CATALOG_VERSION", "0"}, {"QUORIX_EXPERIENCE_GROUPS", ""}, {"QUORIX_ENTITLEMENT_KEYS", ""}},
         true},
    };
    ::setenv("QUORIX_API_TOKEN", kToken.c_str(), 1);
    ::setenv("QUORIX_MEMORY_READ_TOKEN", kToken.c_str(), 1);
    // One supervisor serves all cases, and they share the id acme:u1, so each launch replaces the
    // runtime before it and writes the same credentials file. The memory line must therefore come
    // back in the third case after two launches without it.
    RuntimeSupervisor supervisor(options());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto result = launch(supervisor, request(c.profile));
        ASSERT_TRUE(result) << result.error();
        const auto added = added_environment();
        for (const auto &[name, value] : c.values) {
            // Tells an absent variable from an empty one, and keeps at() from throwing on a
            // missing name.
            ASSERT_TRUE(added.count(name)) << name;
            EXPECT_EQ(added.at(name), value) << name;
        }
        const auto env = stub_.report()->at("env");
        // Both names were set in our own environment before the loop, so their absence shows that
        // they are removed and not merely never set.
        EXPECT_FALSE(env.contains("QUORIX_API_TOKEN"));
        EXPECT_FALSE(env.contains("QUORIX_MEMORY_READ_TOKEN"));
        EXPECT_EQ(testing::read_bytes(home(c.profile.id) / ".credentials.yaml"),
                  "version: 1\nrefs:\n" + kApiLine + (c.memory_line ? kMemoryLine : ""));
    }
    ::unsetenv("QUORIX_MEMORY_READ_TOKEN");
    EXPECT_TRUE(stop(supervisor));
}

TEST_F(LaunchTest, CompanionTokenFileIsReadByTheRuntimeAndRemovedAfterTheStart) {
    PersonalCompanion companion{profiles::DesktopIdentity{}, "qrx_personal_Token_3"};
    companion.identity.api_base = "https://personal.example.test";
    const fs::path secrets = data_dir() / "runtime-secrets";
    {
        RuntimeSupervisor supervisor(options());
        auto result = launch(supervisor, request(memory_profile(), companion));
        ASSERT_TRUE(result) << result.error();
        const auto report = stub_.report();
        // The stub reports the content it read while starting, so this holds although the file
        // itself is gone by the time launch returns.
        EXPECT_EQ(report->value("credential_file", ""), companion.token) << "read during the start";
        const auto env = report->at("env");
        EXPECT_EQ(env.value("QUORIX_ZUP_API_BASE", ""), "https://personal.example.test");
        EXPECT_EQ(env.value("QUORIX_ZUP_CONTEXT_MODE", ""), "personal-account");
        EXPECT_TRUE(fs::is_empty(secrets)) << "the hand-off file is gone";
        EXPECT_TRUE(stop(supervisor));
    }
    {
        auto o = options();
        // The stub never becomes ready in this block, so the launch runs into this limit; one
        // second keeps the test short.
        o.ready_timeout = 1s;
        RuntimeSupervisor supervisor(o);
        ::setenv("QUORIX_STUB_MODE", "never-ready", 1);
        auto result = launch(supervisor, request(memory_profile(), companion));
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("Quorix process ")) << result.error();
        EXPECT_EQ(stub_.report()->value("credential_file", ""), companion.token);
        EXPECT_TRUE(fs::is_empty(secrets)) << "the hand-off file is gone after a failed start too";
    }
    {
        ::unsetenv("QUORIX_STUB_MODE");
        // The earlier launches leave the emptied folder behind. Without removing it, the check
        // below that it does not exist would fail whatever this launch did.
        fs::remove_all(secrets);
        RuntimeSupervisor supervisor(options());
        auto result = launch(supervisor, request(memory_profile()));
        ASSERT_TRUE(result) << result.error();
        const auto env = stub_.report()->at("env");
        for (const char *name : {"QUORIX_ZUP_API_BASE", "QUORIX_ZUP_CONTEXT_MODE", "QUORIX_ZUP_CREDENTIAL_FILE"})
            EXPECT_FALSE(env.contains(name)) << name;
        EXPECT_FALSE(fs::exists(secrets)) << "no companion, no hand-off folder";
        EXPECT_TRUE(stop(supervisor));
    }
}

// The output of the runtime is redacted with the companion's token too.
TEST_F(LaunchTest, CompanionTokenIsRedactedFromTheRuntimesOutput) {
    // This token lacks the qrx_ prefix, so redaction that went by that prefix alone would let it
    // through and fail the test.
    PersonalCompanion companion{profiles::DesktopIdentity{}, "personal-secret-value"};
    testing::write_bytes(dir_ / "lines", "ws " + kToken + " personal personal-secret-value\n");
    ::setenv("QUORIX_STUB_STDERR", dir_.file("lines").c_str(), 1);
    RuntimeSupervisor supervisor(options());
    auto result = launch(supervisor, request(memory_profile(), companion));
    ::unsetenv("QUORIX_STUB_STDERR");
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(echo_contains("quorix: ws [REDACTED] personal [REDACTED]\n")) << echoed();
    EXPECT_TRUE(stop(supervisor));
}

TEST_F(LaunchTest, RelaunchOfTheRunningProfileEndsTheOldRuntimeFirst) {
    RuntimeSupervisor supervisor(options());
    auto first = launch(supervisor, request(memory_profile()));
    ASSERT_TRUE(first) << first.error();
    // Must be read before the second launch, after which the stub reports the new process.
    const pid_t old_pid = stub_.pid();
    auto second = launch(supervisor, request(memory_profile()));
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(testing::process_exists(old_pid));
    EXPECT_TRUE(stub_saw("term"));
    EXPECT_NE(stub_.pid(), old_pid);
    EXPECT_NE(first->url, second->url) << "a newly reserved port";
    // Four children would mean that the old runtime and its watchdog had outlived the relaunch.
    EXPECT_EQ(testing::child_processes().size(), 2u) << "one runtime and its watchdog";
    EXPECT_TRUE(stop(supervisor));
}

// Both coroutines are queued before either result is awaited. The order in which they run is not
// fixed, so either profile may end up active; both launches must still report success, although
// the later one ends the earlier one's runtime.
TEST_F(LaunchTest, TwoLaunchesAtOnceRunInTurn) {
    RuntimeSupervisor supervisor(options());
    auto &context = async::shared_runtime().context();
    auto a = async::asio::co_spawn(context, supervisor.launch_quorix(request(memory_profile("acme:a"))),
                                   async::asio::use_future);
    auto b = async::asio::co_spawn(context, supervisor.launch_quorix(request(memory_profile("acme:b"))),
                                   async::asio::use_future);
    auto first = a.get();
    auto second = b.get();
    EXPECT_TRUE(first) << first.error();
    EXPECT_TRUE(second) << second.error();
    EXPECT_EQ(testing::child_processes().size(), 2u) << "exactly one runtime and its watchdog";
    const auto active = async::shared_runtime().block_on(supervisor.active_profile_id());
    EXPECT_TRUE(active == "acme:a" || active == "acme:b");
    EXPECT_TRUE(stop(supervisor));
    EXPECT_TRUE(testing::child_processes().empty());
}

TEST_F(LaunchTest, CredentialUpdateRewritesOnlyTheRunningProfilesFile) {
    RuntimeSupervisor supervisor(options());
    // An update for a profile that is not running succeeds without writing; only a malformed token
    // for the running profile gives an error.
    auto update = [&](const std::string &id, const std::string &token) {
        return async::shared_runtime().block_on(supervisor.update_quorix_credential(id, token));
    };
    const fs::path file = home("acme:u1") / ".credentials.yaml";
    // With no runtime: nothing written.
    EXPECT_TRUE(update("acme:u1", kNewToken));
    EXPECT_FALSE(fs::exists(file));

    auto result = launch(supervisor, request(memory_profile()));
    ASSERT_TRUE(result) << result.error();
    // Reference copy: the update for another profile and the rejected token must both leave these
    // bytes unchanged.
    const std::string at_launch = testing::read_bytes(file);
    EXPECT_TRUE(update("other:u2", kNewToken));
    EXPECT_EQ(testing::read_bytes(file), at_launch);
    auto invalid = update("acme:u1", "not a token");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error(), messages::kInvalidCredential);
    EXPECT_EQ(testing::read_bytes(file), at_launch);

    EXPECT_TRUE(update("acme:u1", kNewToken));
    EXPECT_EQ(testing::read_bytes(file), "version: 1\nrefs:\n  QUORIX_API_TOKEN: \"" + kNewToken +
                                             "\"\n  QUORIX_MEMORY_READ_TOKEN: \"" + kNewToken + "\"\n");
    // Readable and writable by the owner only, and still so after the rewrite.
    EXPECT_EQ(testing::file_mode(file), 0600u);

    // A runtime started without a credentials file (as a developer launch does) names no active profile.
    EXPECT_TRUE(stop(supervisor));
    auto developer = start(supervisor, stub_start());
    ASSERT_TRUE(developer) << developer.error();
    EXPECT_FALSE(async::shared_runtime().block_on(supervisor.active_profile_id()).has_value());
    // The file outlives the stopped runtime, so it can show that an update during the developer
    // start leaves the last profile's credentials alone.
    const std::string before = testing::read_bytes(file);
    EXPECT_TRUE(update("p1", "qrx_other_Token"));
    EXPECT_EQ(testing::read_bytes(file), before);
    EXPECT_TRUE(stop(supervisor));
}

TEST_F(LaunchTest, ProfileIdThatNamesNoFolderIsRefusedBeforeAnythingIsWritten) {
    RuntimeSupervisor supervisor(options());
    // "" and "." would name the profiles folder itself, ".." and "../x" would climb out of it, and
    // "a/b" would span two levels. The explicit length 3 keeps the NUL inside the last id; without
    // it the string would end at "a", an ordinary folder name.
    for (const std::string &id : {std::string("../x"), std::string(""), std::string("."), std::string(".."),
                                 std::string("a/b"), std::string("a\0b", 3)}) {
        auto result = launch(supervisor, request(memory_profile(id)));
        ASSERT_FALSE(result) << id;
        EXPECT_EQ(result.error(), messages::could_not_create_profile_home(messages::kProfileIdNotAFolder)) << id;
    }
    // Not even the data folder may exist, so the id has to be checked before the first directory
    // is created.
    EXPECT_FALSE(fs::exists(data_dir())) << "nothing created";
    EXPECT_TRUE(testing::child_processes().empty());
}

}  // namespace
}  // namespace quorix::runtime
