// The developer launch against the stub runtime and the stub browser service, with the computer-use service
// running in this process (no test calls its window routes, so no display is needed): where the browser
// service is found, its readiness, the runtime's environment, redaction of both children's output, the
// clean-ups of a failed launch and the stop of all three.
#include <stdlib.h>

#include <algorithm>
#include <future>
#include <string_view>

#include "http_exchange.h"
#include "runtime/browser_service.h"
#include "runtime/messages.h"
#include "runtime/shell_origin.h"
#include "stub_browser.h"
#include "supervisor_fixture.h"

namespace quorix::runtime {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using profiles::DesktopProfile;
using Env = std::map<std::string, std::string>;

// With a pack the profile holds the scope "emf:draft", without one "meetings:write"; the launch
// lists and activates the first kind and skips the second.
DesktopProfile profile(std::string id, bool with_pack) {
    DesktopProfile p;
    p.id = std::move(id);
    p.workspace_label = "Acme";
    p.user_label = "Ada";
    p.role = "admin";
    p.scopes = with_pack ? std::vector<std::string>{"emf:draft"} : std::vector<std::string>{"meetings:write"};
    p.permission_keys = {"workspace.member"};
    return p;
}

// A version-4 UUID as 32 lower-case hexadecimal digits: version nibble 4, variant bits 10.
bool is_token(const std::string &text) {
    // Without its hyphens a UUID has the version as digit 13 and the variant as digit 17, hence
    // the indexes 12 and 16. The length is tested first, so that both exist.
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos && text[12] == '4' &&
           std::string_view("89ab").find(text[16]) != std::string_view::npos;
}

// The port of an "http://127.0.0.1:{port}" address.
std::uint16_t port_of(const std::string &address) {
    const auto colon = address.rfind(':');
    EXPECT_NE(colon, std::string::npos) << address;
    return static_cast<std::uint16_t>(std::stoul(address.substr(colon + 1)));
}

// Whether anything still accepts connections on 127.0.0.1 at the address's port.
bool answers(const std::string &address) {
    // A completed exchange counts whatever its status; one that fails or runs out of its ten
    // seconds gives false.
    return testing::http_exchange(port_of(address), "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                                  10s)
        .ok();
}

// Starts from a working set-up: both stubs' settings, a private data root, and both override
// variables pointing at the stub service and an existing browsers folder. Tests then break or
// change one part. The settings are made in this process's environment, which its tests share, so
// they have to be cleared again.
class DeveloperLaunchTest : public SupervisorTest {
protected:
    void SetUp() override {
        SupervisorTest::SetUp();
        // The folders must exist before a launch: a browser root override that is not a folder is
        // refused.
        fs::create_directories(browsers_);
        fs::create_directories(user_home_);
        set(stub_.environment());
        set(browser_.environment());
        set({{"XDG_DATA_HOME", data_root_.path().string()},
             {kBrowserServiceOverrideVariable, testing::stub_browser_program().string()},
             {kBrowserRootOverrideVariable, browsers_.string()}});
    }
    void TearDown() override {
        // Clears the names recorded by set(). A name recorded twice does no harm, as unsetenv
        // succeeds for one that is already gone.
        for (const auto &name : set_) ::unsetenv(name.c_str());
        SupervisorTest::TearDown();
    }

    // A later call overwrites an earlier value, so a test can change what SetUp put in place.
    // Names left out of a call keep their values until TearDown, which the loops over cases have
    // to allow for.
    void set(const Env &variables) {
        for (const auto &[name, value] : variables) {
            ::setenv(name.c_str(), value.c_str(), 1);
            set_.push_back(name);
        }
    }

    SupervisorOptions developer_options() const {
        auto o = options();
        o.home_directory = [home = user_home_] { return Result<fs::path>(home); };
        o.resource_directory = [resources = resources_.path()] { return Result<fs::path>(resources); };
        // Twenty polls 50 ms apart bound the wait for a service that never gets ready to about a
        // second plus the polls themselves. The error text expected below still names 30 seconds.
        o.browser_ready_attempts = 20;
        o.browser_ready_interval = 50ms;
        return o;
    }

    // Runs one launch to its end on the shared runtime and blocks the test's thread meanwhile.
    // Tests that need two operations at once start the coroutines themselves.
    static Result<RuntimeLaunch> launch(RuntimeSupervisor &supervisor, std::vector<DesktopProfile> profiles = {},
                                        std::optional<PersonalCompanion> companion = std::nullopt) {
        computer::ComputerHost host;
        host.post_to_main = [](std::function<void()>) -> Status { return fail("no main thread in this test"); };
        return async::shared_runtime().block_on(
            supervisor.launch_developer(DeveloperLaunch{std::move(host), std::move(profiles), std::move(companion)}));
    }
    static std::optional<std::string> active(RuntimeSupervisor &supervisor) {
        return async::shared_runtime().block_on(supervisor.active_profile_id());
    }


    // Places the stub browser service where the application's resources carry the bundled one.
    void install_bundled_browser() {
        const fs::path payload = resources_ / "browser-runtime" / "payload";
        fs::create_directories(payload / "service");
        fs::create_directories(payload / "browsers");
        // A link is enough, as the service is started by this path. create_symlink fails if the
        // name exists, so call this once per test.
        fs::create_symlink(testing::stub_browser_program(), payload / "service" / "quorix-browser-service");
    }

    testing::TempDir data_root_;
    testing::TempDir resources_;
    fs::path browsers_ = dir_ / "browsers";
    fs::path user_home_ = dir_ / "home";
    // The browser's events go to the runtime's event file, so that the two can be ordered.
    testing::StubBrowserFiles browser_{dir_.path(), stub_.events_path()};
    std::vector<std::string> set_;
};

TEST_F(DeveloperLaunchTest, LaunchStartsBothServicesAndTheRuntimeAndTheStopEndsThemInOrder) {
    RuntimeSupervisor supervisor(developer_options());
    auto result = launch(supervisor);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(active(supervisor).has_value());

    // Exactly the variables of a developer launch without profiles, and none of a profile launch's.
    const Env added = added_environment();
    // A missing address becomes an empty string here and then shows up in the comparison of the
    // whole maps.
    const std::string browser_url = added.count("BROWSER_SERVICE_URL") ? added.at("BROWSER_SERVICE_URL") : "";
    const std::string computer_url = added.count("COMPUTER_SERVICE_URL") ? added.at("COMPUTER_SERVICE_URL") : "";
    const fs::path home = data_root_ / "ai.quorix.desktop" / "developer" / "qelm";
    EXPECT_TRUE(fs::is_directory(home));
    // Addresses and tokens differ from launch to launch, so they are copied from the actual map
    // and checked for form separately; the other values are fixed. Comparing the maps as wholes
    // also finds a variable that should not be there.
    Env expected{
        {"QELM_HOME", home.string()},
        {"QELM_TELEMETRY_DISABLED", "1"},
        {"QUORIX_DEVELOPER_URL", result->url},
        {"QUORIX_DEVELOPER_DESTINATION", "developer"},
        {"QUORIX_RECONNECT_URL", "http://quorix.localhost/"},
        {"QUORIX_WORKSPACE_PROFILES", "[]"},
        {"QUORIX_WEB_URL", "http://quorix.localhost/"},
        {"BROWSER_SERVICE_URL", browser_url},
        {"COMPUTER_SERVICE_URL", computer_url},
    };
    for (const char *token : {"BROWSER_SERVICE_TOKEN", "COMPUTER_SERVICE_TOKEN"}) {
        ASSERT_TRUE(added.count(token)) << token;
        EXPECT_TRUE(is_token(added.at(token))) << added.at(token);
        expected[token] = added.at(token);
    }
    EXPECT_EQ(added, expected);
    EXPECT_NE(added.at("BROWSER_SERVICE_TOKEN"), added.at("COMPUTER_SERVICE_TOKEN"));
    EXPECT_EQ(browser_url, "http://127.0.0.1:" + std::to_string(port_of(browser_url)));
    EXPECT_TRUE(computer_url.starts_with("http://127.0.0.1:")) << computer_url;

    const auto report = stub_.report();
    // The runtime runs in the user's home, whereas the browser service keeps this process's
    // working directory. canonical() resolves links in the temporary path before the comparison.
    EXPECT_EQ(report->at("cwd").get<std::string>(), fs::canonical(user_home_).string());
    EXPECT_EQ(report->at("args")[1], "quorix-developer");

    // The browser service got its five variables, our working directory and no standard input.
    const auto browser_report = browser_.report();
    ASSERT_TRUE(browser_report);
    const auto &browser_env = browser_report->at("env");
    EXPECT_EQ(browser_env.value("BROWSER_SERVICE_PORT", ""), std::to_string(port_of(browser_url)));
    EXPECT_EQ(browser_env.value("BROWSER_SERVICE_TOKEN", ""), added.at("BROWSER_SERVICE_TOKEN"));
    EXPECT_EQ(browser_env.value("BROWSER_HEADLESS", ""), "1");
    // The default "unset" tells a variable passed as empty from one not passed at all.
    EXPECT_EQ(browser_env.value("BROWSER_CHANNEL", "unset"), "");
    EXPECT_EQ(browser_env.value("PLAYWRIGHT_BROWSERS_PATH", ""), browsers_.string());
    EXPECT_EQ(browser_report->value("cwd", ""), fs::current_path().string());
    EXPECT_EQ(browser_report->value("stdin", ""), "/dev/null");
    EXPECT_TRUE(answers(computer_url));
    EXPECT_EQ(testing::child_processes().size(), 4u) << "runtime and browser, each with its watchdog";

    EXPECT_TRUE(stop(supervisor));
    EXPECT_FALSE(active(supervisor).has_value());
    const auto events = stub_.events();
    // Both stubs append to the same event file, so the positions in it give the order of the two
    // TERM signals. The computer-use service runs in this process and gets no signal, so its end
    // is checked through its port.
    const auto runtime_term = std::find(events.begin(), events.end(), "term");
    const auto browser_term = std::find(events.begin(), events.end(), "browser term");
    ASSERT_NE(runtime_term, events.end());
    ASSERT_NE(browser_term, events.end());
    EXPECT_LT(runtime_term, browser_term) << "the runtime first, then the browser";
    EXPECT_FALSE(answers(browser_url));
    EXPECT_FALSE(answers(computer_url));
    EXPECT_TRUE(testing::child_processes().empty()) << "no watchdog left";
}

TEST_F(DeveloperLaunchTest, FirstProfileWithAPackIsActiveAndEveryListedProfileOpensTheShell) {
    RuntimeSupervisor supervisor(developer_options());
    // The profile without a pack comes first on purpose: it must be passed over, both as the
    // active one and in the directory, which leaves two entries of three. The id "team a/b" also
    // tests the query encoding, with "+" for the blank and "%2F" for the slash.
    auto result = launch(supervisor, {profile("no-pack", false), profile("team a/b", true), profile("second", true)});
    ASSERT_TRUE(result) << result.error();
    const Env added = added_environment();
    EXPECT_EQ(added.at("QUORIX_ACTIVE_PROFILE_ID"), "team a/b");
    EXPECT_EQ(added.at("QUORIX_WEB_URL"), "http://quorix.localhost/?profile=team+a%2Fb");
    const auto directory = nlohmann::json::parse(added.at("QUORIX_WORKSPACE_PROFILES"));
    ASSERT_EQ(directory.size(), 2u) << directory;
    for (const auto &entry : directory)
        EXPECT_EQ(entry.at("url"), profile_navigation_url(entry.at("id").get<std::string>())) << entry;
    EXPECT_FALSE(active(supervisor).has_value()) << "a developer runtime is no profile's";
    EXPECT_TRUE(stop(supervisor));
}

// Calls browser_runtime_paths directly, so nothing is started. The bundled service is installed
// for all cases, which shows that complete overrides win over it.
TEST_F(DeveloperLaunchTest, BrowserServicePaths) {
    install_bundled_browser();
    const fs::path bundled = resources_ / "browser-runtime" / "payload";
    const std::string stub = testing::stub_browser_program().string();
    const fs::path file = dir_ / "echo";
    struct Case {
        const char *name;
        std::optional<std::string> service, root;
        bool resources_fail;
        std::string error;  // empty: the expected paths
        BrowserRuntimePaths paths;
    };
    // Both overrides together are used if they are absolute, the service is no folder and the root
    // is one. The root alone does not count: both paths then come from the resources, and the
    // browsers folder is the bundled one, not the override. The service alone is an error, and
    // with neither the resource lookup's own failure is passed on behind a prefix.
    const Case cases[] = {
        {"overrides", stub, browsers_.string(), false, "", {stub, browsers_}},
        {"only the root: resources", std::nullopt, browsers_.string(), false, "",
         {bundled / "service" / "quorix-browser-service", bundled / "browsers"}},
        {"service without root", stub, std::nullopt, false, std::string(messages::kBrowserRootRequired), {}},
        {"relative service", "stub-browser-service", browsers_.string(), false,
         std::string(messages::kBrowserOverridesInvalid), {}},
        {"relative root", stub, "browsers", false, std::string(messages::kBrowserOverridesInvalid), {}},
        {"service is a folder", browsers_.string(), browsers_.string(), false,
         std::string(messages::kBrowserOverridesInvalid), {}},
        {"root is a file", stub, file.string(), false, std::string(messages::kBrowserOverridesInvalid), {}},
        {"no resources", std::nullopt, std::nullopt, true, "Could not locate Quorix desktop resources: gone", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are set or cleared for each case, so none inherits the one before.
        for (auto [name, value] : {std::pair{kBrowserServiceOverrideVariable, c.service},
                                   std::pair{kBrowserRootOverrideVariable, c.root}}) {
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
        }
        auto paths = browser_runtime_paths([&]() -> Result<fs::path> {
            if (c.resources_fail) return fail("gone");
            return resources_.path();
        });
        if (c.error.empty()) {
            ASSERT_TRUE(paths) << paths.error();
            EXPECT_EQ(paths->executable, c.paths.executable);
            EXPECT_EQ(paths->browsers, c.paths.browsers);
        } else {
            ASSERT_FALSE(paths);
            EXPECT_EQ(paths.error(), c.error);
        }
    }
}

TEST_F(DeveloperLaunchTest, BundledServiceIsStartedWhenOnlyTheRootIsSet) {
    ::unsetenv(kBrowserServiceOverrideVariable);
    // One supervisor serves both launches: after the failed one it must still be able to start a
    // runtime.
    RuntimeSupervisor supervisor(developer_options());
    auto missing = launch(supervisor);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "The bundled Quorix Developer Browser is missing; prepare the browser runtime before building");
    EXPECT_TRUE(testing::child_processes().empty());

    install_bundled_browser();
    auto result = launch(supervisor);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(browser_.report()->at("env").value("PLAYWRIGHT_BROWSERS_PATH", ""),
              (resources_ / "browser-runtime" / "payload" / "browsers").string());
    EXPECT_TRUE(stop(supervisor));
}

// These four conditions are checked before the first child starts, so a failure has no process to
// clean up. Reports are not removed between cases because no case may write one.
TEST_F(DeveloperLaunchTest, EarlyFailuresStartNothing) {
    struct Case {
        const char *name;
        std::function<void(SupervisorOptions &)> change;
        Env variables;
        std::string error;
    };
    const Case cases[] = {
        {"relative override", [](SupervisorOptions &) {}, {{kBrowserServiceOverrideVariable, "bin/browser"}},
         std::string(messages::kBrowserOverridesInvalid)},
        {"no data folder",
         [](SupervisorOptions &o) { o.application_data_directory = [] { return Result<fs::path>(fail("no HOME")); }; },
         {},
         "Could not resolve Quorix data storage: no HOME"},
        {"context home cannot be created",
         [file = dir_ / "data-is-a-file"](SupervisorOptions &o) {
             // The file is made when the case runs, not when the table is built. With a plain file
             // as the data folder, creating the context home below it fails with ENOTDIR.
             testing::write_bytes(file, "");
             o.application_data_directory = [file] { return Result<fs::path>(file); };
         },
         {},
         "Could not create the Developer context home: Not a directory"},
        {"no user home",
         [](SupervisorOptions &o) { o.home_directory = [] { return Result<fs::path>(fail("no entry")); }; },
         {},
         "Could not resolve the local Developer workspace: no entry"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        set({{kBrowserServiceOverrideVariable, testing::stub_browser_program().string()}});
        set(c.variables);
        // The service override has just been put back, because the first case leaves a relative
        // path in it.
        auto o = developer_options();
        c.change(o);
        RuntimeSupervisor supervisor(o);
        auto result = launch(supervisor);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_TRUE(testing::child_processes().empty());
        EXPECT_FALSE(browser_.report().has_value()) << "the browser service never started";
        EXPECT_FALSE(stub_.report().has_value()) << "the runtime never started";
    }
}

TEST_F(DeveloperLaunchTest, ReadinessWaitsForTheFirst200AndReportsServicesThatNeverGetThere) {
    struct Case {
        const char *name;
        Env variables;
        std::string error;  // empty: the launch goes on
    };
    // Three 503 answers mean four polls, and none after the 200. A service that ends is reported
    // with how it ended, exit status 3 or signal 9, and not as one that ran out of attempts.
    const Case cases[] = {
        // A proxy that refuses everything: health polls go straight to the service.
        {"503 three times",
         {{"QUORIX_STUB_BROWSER_UNREADY", "3"},
          {"http_proxy", "http://127.0.0.1:9"},
          {"HTTP_PROXY", "http://127.0.0.1:9"},
          {"all_proxy", "http://127.0.0.1:9"},
          {"ALL_PROXY", "http://127.0.0.1:9"},
          {"no_proxy", ""},
          {"NO_PROXY", ""}},
         ""},
        {"exits at once", {{"QUORIX_STUB_BROWSER_MODE", "exit=3"}},
         "Quorix Developer Browser stopped before becoming ready (exit status: 3)"},
        {"ended by a signal", {{"QUORIX_STUB_BROWSER_MODE", "signal=9"}},
         "Quorix Developer Browser stopped before becoming ready (signal: 9)"},
        {"never ready", {{"QUORIX_STUB_BROWSER_MODE", "never-ready"}},
         "Quorix Developer Browser did not become ready in 30 seconds"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The stubs' files go before each case, so that an absent report means this case did not
        // start that child, and the health list holds this case's polls alone. The proxy variables
        // of the first case stay set, since only the two stub settings are reset.
        for (const auto &file : {stub_.events_path(), stub_.report_path(), browser_.report_path()}) fs::remove(file);
        set({{"QUORIX_STUB_BROWSER_UNREADY", "0"}, {"QUORIX_STUB_BROWSER_MODE", ""}});
        set(c.variables);
        RuntimeSupervisor supervisor(developer_options());
        auto result = launch(supervisor);
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error();
            std::vector<std::string> health;
            for (const auto &event : browser_.events())
                if (event.starts_with("browser health")) health.push_back(event);
            EXPECT_EQ(health, (std::vector<std::string>{"browser health 503", "browser health 503",
                                                        "browser health 503", "browser health 200"}));
            EXPECT_TRUE(stop(supervisor));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
            EXPECT_FALSE(stub_.report().has_value()) << "the runtime never started";
        }
        EXPECT_TRUE(testing::child_processes().empty()) << "service and watchdog gone";
    }
    // The last case removed the earlier events when it began, so this one TERM belongs to the
    // service that never got ready.
    const auto events = browser_.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "browser term"), 1) << "the service that never got ready was stopped";
}

// The runtime's output loses all three tokens it was handed (the companion's through the hand-off file, whose
// removal after the start is checked too); the browser service's loses its own.
TEST_F(DeveloperLaunchTest, BothChildrenHaveTheServiceTokensRedactedAndBadBytesDoNotStopTheReading) {
    PersonalCompanion companion{profiles::DesktopIdentity{}, "personal-secret-value"};
    companion.identity.api_base = "https://personal.example.test";
    // The stub runtime prints this line as well as the two service tokens from its environment, so
    // all three secrets pass through the reader of the runtime's output.
    testing::write_bytes(dir_ / "lines", "personal personal-secret-value\n");
    set({{"QUORIX_STUB_BROWSER_MODE", "noisy"},
         {"QUORIX_STUB_STDERR", dir_.file("lines")},
         {"QUORIX_STUB_PRINT_ENV", "BROWSER_SERVICE_TOKEN,COMPUTER_SERVICE_TOKEN"}});
    RuntimeSupervisor supervisor(developer_options());
    auto result = launch(supervisor, {}, companion);
    ASSERT_TRUE(result) << result.error() << "\n" << echoed().substr(0, 2000);
    const Env added = added_environment();
    // The runtime reported the token it read from the hand-off file, so the file was there until
    // it had been read.
    EXPECT_EQ(stub_.report()->value("credential_file", ""), companion.token);
    EXPECT_EQ(added.at("QUORIX_ZUP_API_BASE"), "https://personal.example.test");
    EXPECT_TRUE(fs::is_empty(data_root_ / "ai.quorix.desktop" / "runtime-secrets")) << "the hand-off file is gone";
    EXPECT_TRUE(echo_contains("quorix: personal [REDACTED]\n"));
    EXPECT_TRUE(echo_contains("quorix: BROWSER_SERVICE_TOKEN=[REDACTED]\n"));
    EXPECT_TRUE(echo_contains("quorix: COMPUTER_SERVICE_TOKEN=[REDACTED]\n"));
    // A line is 1024 bytes with its line feed, 200 of them 204,800 bytes. That is more than a
    // Linux pipe holds by default (65,536), so a reader that gave up at the bad bytes would leave
    // the service stuck in its write.
    const std::string filler = "quorix-browser: " + std::string(1023, 'x') + "\n";
    ASSERT_TRUE(testing::eventually([&] {
        const std::string text = echoed();
        std::size_t count = 0;
        for (auto at = text.find(filler); at != std::string::npos; at = text.find(filler, at + 1)) ++count;
        return count == 200;
    }, 30s)) << "every line after the bad one was read";
    const std::string text = echoed();
    EXPECT_NE(text.find("quorix-browser: token [REDACTED]\n"), std::string::npos) << text.substr(0, 600);
    EXPECT_NE(text.find("quorix-browser: bad \xef\xbf\xbd"), std::string::npos) << "U+FFFD in place of the bad bytes";
    for (const char *token : {"BROWSER_SERVICE_TOKEN", "COMPUTER_SERVICE_TOKEN"})
        EXPECT_EQ(text.find(added.at(token)), std::string::npos) << token;
    EXPECT_TRUE(stop(supervisor));
}

// Two developer launches at once run in turn: the second one's opening stop ends everything the first one
// started, so one runtime and one browser service are left, each with its watchdog.
TEST_F(DeveloperLaunchTest, TwoLaunchesAtOnceRunInTurn) {
    RuntimeSupervisor supervisor(developer_options());
    auto request = [] {
        computer::ComputerHost host;
        host.post_to_main = [](std::function<void()>) -> Status { return fail("no main thread in this test"); };
        return DeveloperLaunch{std::move(host), {}, std::nullopt};
    };
    // launch() would block until the first launch is done, so both coroutines are spawned here and
    // awaited through futures. Which of them runs first is left open; both must succeed, although
    // the first one's children are gone by the end.
    auto &context = async::shared_runtime().context();
    auto a = async::asio::co_spawn(context, supervisor.launch_developer(request()), async::asio::use_future);
    auto b = async::asio::co_spawn(context, supervisor.launch_developer(request()), async::asio::use_future);
    auto first = a.get();
    auto second = b.get();
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(testing::child_processes().size(), 4u) << "one runtime and one browser service, each with its watchdog";
    // One TERM for each stub is right: the second launch's own children are still running at this
    // point.
    const auto events = stub_.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "term"), 1) << "the first runtime was stopped";
    EXPECT_EQ(std::count(events.begin(), events.end(), "browser term"), 1) << "and its browser service";
    EXPECT_TRUE(stop(supervisor));
    EXPECT_TRUE(testing::child_processes().empty());
}

// A browser service that ignores TERM is killed once the stop's grace is over, and the computer-use service,
// stopped last, still answers while the browser's grace runs.
TEST_F(DeveloperLaunchTest, StopWaitsOutABrowserThatIgnoresTermAndEndsTheComputerServiceLast) {
    set({{"QUORIX_STUB_BROWSER_MODE", "ignore-term"}});
    auto o = developer_options();
    // Long enough to see the computer-use service answer between the browser's TERM and its kill;
    // a short grace would make that check a race.
    o.stop_grace = 5s;
    RuntimeSupervisor supervisor(o);
    auto result = launch(supervisor);
    ASSERT_TRUE(result) << result.error();
    const Env added = added_environment();
    const std::string computer_url = added.at("COMPUTER_SERVICE_URL");
    const std::string browser_url = added.at("BROWSER_SERVICE_URL");

    // The stop runs on the shared runtime while this thread watches the events. Seeing "browser
    // term" means that the browser has had its TERM and, as it ignores it, lives on until the
    // grace is over.
    auto stopping = async::asio::co_spawn(async::shared_runtime().context(), supervisor.stop(), async::asio::use_future);
    ASSERT_TRUE(testing::eventually([&] {
        const auto events = stub_.events();
        return std::find(events.begin(), events.end(), "browser term") != events.end();
    }, 30s));
    EXPECT_TRUE(answers(computer_url)) << "still serving during the browser's grace";
    EXPECT_TRUE(stopping.get()) << "a kill after the grace is a successful stop";

    const auto events = stub_.events();
    const auto runtime_term = std::find(events.begin(), events.end(), "term");
    ASSERT_NE(runtime_term, events.end());
    EXPECT_LT(runtime_term, std::find(events.begin(), events.end(), "browser term"));
    EXPECT_FALSE(answers(browser_url));
    EXPECT_FALSE(answers(computer_url));
    EXPECT_TRUE(testing::child_processes().empty()) << "no watchdog left";
}

TEST_F(DeveloperLaunchTest, FailedRuntimeStartOrHandOffStopsBothServices) {
    struct Case {
        const char *name;
        Env variables;
        std::optional<PersonalCompanion> companion;
        std::string error;
    };
    // In the first case the runtime has been started and ends by itself. In the second an empty
    // token makes the hand-off fail with the browser service already started, which its report
    // proves. Both must end in the same clean-up.
    const Case cases[] = {
        {"runtime exits before its ready line", {{"QUORIX_STUB_MODE", "exit-before-ready"}}, std::nullopt,
         std::string(messages::kStoppedBeforeReady)},
        {"companion hand-off fails", {}, PersonalCompanion{profiles::DesktopIdentity{}, ""},
         std::string(messages::kEmptyCompanionCredential)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &file : {stub_.events_path(), stub_.report_path(), browser_.report_path()}) fs::remove(file);
        set({{"QUORIX_STUB_MODE", ""}});
        set(c.variables);
        RuntimeSupervisor supervisor(developer_options());
        auto result = launch(supervisor, {}, c.companion);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        const auto browser_report = browser_.report();
        ASSERT_TRUE(browser_report);
        const auto events = stub_.events();
        EXPECT_EQ(std::count(events.begin(), events.end(), "browser term"), 1) << "TERM, not a kill";
        // The port comes from the service's own report, as a failed launch returns no address.
        EXPECT_FALSE(answers("http://127.0.0.1:" + browser_report->at("env").value("BROWSER_SERVICE_PORT", "1")));
        // The runtime, when it ran, was given the computer-use service's address.
        if (const auto report = stub_.report()) {
            EXPECT_FALSE(answers(report->at("env").value("COMPUTER_SERVICE_URL", ":1")));
        }
        EXPECT_TRUE(testing::child_processes().empty());
    }
}

}  // namespace
}  // namespace quorix::runtime
