// Window observation over HTTP on a real X display with openbox: the picture of a leased window taken by the
// capture program, with the window's current bounds; a closed window; concurrent observations; capture
// programs that fail in each way (stub scripts in the capture program's place), with no capture file left
// in TMPDIR on any path, also when the client has gone before the capture ended; and the capture program's
// own file.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <regex>

#include "computer_service/leases.h"
#include "temp_dir.h"
#include "test_window.h"
#include "x11_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace quorix::computer;
using quorix::testing::Client;
using quorix::testing::open_client;
using quorix::testing::TempDir;
using nlohmann::json;

// The real capture program, which some stubs call or copy and the last test runs directly.
const std::filesystem::path kCaptureProgram = std::filesystem::path(QUORIX_BIN_DIR) / "quorix-window-capture";

// Strict on purpose: a line break, a missing "=" or a foreign character gives nullopt. Each four
// characters carry 24 bits. "TWE=" has the values 19, 22 and 4 and one padding, which makes
// 0x4D6100 and yields the two bytes "Ma".
std::optional<std::string> base64_decode(const std::string &text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        unsigned value = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            const auto at = kAlphabet.find(c);
            // "=" is accepted only as the third or fourth character of the last group. Once one
            // was seen, another character is refused, so "TQ=A" fails.
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++padding;
            } else if (at == std::string::npos || padding > 0) {
                return std::nullopt;
            }
            // Padding adds six zero bits, which keeps the bits before it in their places for the
            // shifts below.
            value = value << 6 | (at == std::string::npos ? 0 : static_cast<unsigned>(at));
        }
        out += static_cast<char>(value >> 16);
        // Two "=" leave one byte in the group, and one "=" leaves two.
        if (padding < 2) out += static_cast<char>(value >> 8 & 0xff);
        if (padding < 1) out += static_cast<char>(value & 0xff);
    }
    return out;
}

struct Picture {
    int width = 0;
    int height = 0;
    // Rows from top to bottom without gaps, three bytes to a pixel.
    std::vector<std::uint8_t> rgb;
    // Gives the colour as 0xRRGGBB. The point must lie inside the picture, as nothing checks it.
    // At a width of 320, the point (240, 60) starts at byte (60 * 320 + 240) * 3 = 58320.
    unsigned long colour_at(int x, int y) const {
        const std::uint8_t *p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
        return static_cast<unsigned long>(p[0]) << 16 | static_cast<unsigned long>(p[1]) << 8 | p[2];
    }
};

std::optional<Picture> decode_png(const std::string &bytes) {
    png_image image{};
    // libpng refuses the structure unless its version is set before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    // Asks libpng to convert whatever the file holds to three bytes per pixel. It must be set
    // before PNG_IMAGE_SIZE, which computes the buffer size from the format.
    image.format = PNG_FORMAT_RGB;
    Picture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps, which is the layout colour_at relies on.
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return std::nullopt;
    return picture;
}

// The capture files left in a directory.
std::vector<std::string> capture_files(const std::filesystem::path &dir) {
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Other files in the directory are ignored. Between these two ends the server puts its
        // process id and 32 hex digits, as the test of two observations at once checks.
        if (name.starts_with("quorix-computer-") && name.ends_with(".png")) found.push_back(name);
    }
    return found;
}

// Waits until the condition holds; false when it does not within the limit.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit = 20s) {
    // Real time, not the test's monotonic clock, which stands still and would never reach the
    // deadline.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class X11ObserveTest : public quorix::testing::X11ServerTest {
protected:
    void SetUp() override {
        // Capture files go to TMPDIR: a directory of this test's own, so that what is left there can be seen.
        tmpdir = std::make_unique<TempDir>();
        ::setenv("TMPDIR", tmpdir->path().c_str(), 1);
        // The server starts only after TMPDIR is set, so that neither it nor the capture programs
        // it starts see the old value.
        launch();
    }
    // The server is stopped while TMPDIR still names this test's directory. Only then is the
    // variable removed, so that it does not reach the next test.
    void TearDown() override {
        X11ServerTest::TearDown();
        ::unsetenv("TMPDIR");
    }

    // A capture program of the test's own: a shell script with this body.
    std::filesystem::path stub(const std::string &name, const std::string &body) {
        const auto path = scripts.path() / name;
        quorix::testing::write_bytes(path, "#!/bin/sh\n" + body + "\n");
        // The server starts the script as a program, which needs the execute permission.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    // Restarts the server that SetUp started, which ends all its leases. Tests therefore take
    // their leases after this call.
    void launch_with_capture(const std::filesystem::path &program) {
        RouteOptions routes;
        routes.capture_program = program;
        launch(std::move(routes));
    }

    // Kept apart from TMPDIR, so that scripts and their logs never lie among the files the tests
    // look for there.
    TempDir scripts;
    std::unique_ptr<TempDir> tmpdir;
};

TEST_F(X11ObserveTest, ThePictureShowsTheWindowWhereAndAsItIsNow) {
    Client client = open_client({"--width", "200", "--height", "150", "--quarters", "--title", "Observed"});
    ASSERT_TRUE(wait_listed(client.target_id()));
    const std::string id = lease("S", client.target_id());
    const auto before = quorix::testing::xwininfo_geometry(client.id);
    ASSERT_TRUE(before);

    // Move and resize it after the lease was taken.
    ASSERT_TRUE(client.process->send_line("geometry 300 250 320 240"));
    auto configured = client.process->read_line(20s);
    ASSERT_TRUE(configured) << configured.error();
    // This confirms the size only. The window manager decides the position, so the outer geometry
    // is polled below.
    EXPECT_EQ(*configured, "configured 320 240");
    std::optional<quorix::testing::WindowGeometry> now;
    // The condition leaves its last reading in now, which is used below. The position only has to
    // differ from the earlier one, since the window manager may not place the window at exactly
    // 300, 250. The answer is then compared with what xwininfo reports.
    ASSERT_TRUE(eventually([&] {
        now = quorix::testing::xwininfo_geometry(client.id);
        return now && now->width == 320 && (now->x != before->x || now->y != before->y);
    }));

    const auto wall_before = epoch_ms(std::chrono::system_clock::now());
    auto reply = observe("S", id);
    const auto wall_after = epoch_ms(std::chrono::system_clock::now());
    ASSERT_EQ(reply.status, 200u) << reply.body();
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    const auto answer = json_of(reply);
    EXPECT_EQ(answer["target"]["targetId"], client.target_id());
    EXPECT_EQ(answer["target"]["title"], "Observed");
    EXPECT_EQ(answer["target"]["bounds"],
              (json{{"x", now->x}, {"y", now->y}, {"width", now->width}, {"height", now->height}}));
    EXPECT_EQ(answer["mediaType"], "image/png");
    EXPECT_GE(answer["observedAt"].get<std::uint64_t>(), wall_before);
    EXPECT_LE(answer["observedAt"].get<std::uint64_t>(), wall_after);
    std::vector<std::string> keys;
    // nlohmann::json sorts its keys, so the order in which the server wrote them can only be seen
    // with ordered_json.
    const auto in_order = nlohmann::ordered_json::parse(reply.body());
    for (const auto &item : in_order.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"target", "screenshotBase64", "mediaType", "observedAt"}));

    const auto png = base64_decode(answer["screenshotBase64"]);
    ASSERT_TRUE(png) << "not padded standard Base64 on one line";
    const auto picture = decode_png(*png);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 320);
    EXPECT_EQ(picture->height, 240);
    // The centres of the four quarters of a 320 by 240 picture, at a quarter and three quarters of
    // each side: 80 and 240 across, 60 and 180 down. They run from top left to bottom right, row
    // by row.
    const int xs[4] = {80, 240, 80, 240};
    const int ys[4] = {60, 60, 180, 180};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(picture->colour_at(xs[i], ys[i]), quorix::testing::kQuarterColours[i]) << "quarter " << i;
    EXPECT_TRUE(capture_files(tmpdir->path()).empty());
}

TEST_F(X11ObserveTest, AClosedWindowIsGoneButTheLeaseStays) {
    Client client = open_client({"--title", "Closing"});
    ASSERT_TRUE(wait_listed(client.target_id()));
    const std::string id = lease("S", client.target_id());
    quorix::testing::close_client(client);
    ASSERT_FALSE(wait_listed(client.target_id(), false));
    // A lost lease would also answer 409, so the text decides. Seeing the same text the second
    // time shows that the first refusal did not end the lease.
    for (int i = 0; i < 2; ++i) {
        auto reply = observe("S", id);
        EXPECT_EQ(reply.status, 409u);
        EXPECT_EQ(error_of(reply), "the selected window is no longer visible");
    }
}

TEST_F(X11ObserveTest, TwoObservationsAtOnceEachHaveTheirOwnFile) {
    // Each capture notes its arguments, waits until both have started, then captures for real.
    const auto log = scripts.path() / "started";
    // The wait ends after 400 rounds of 0.05 s, about 20 s, even if no second capture starts. That
    // is well within the 60 s that exchange allows for an answer.
    launch_with_capture(stub("together", "echo \"$*\" >> '" + log.string() + "'\n"
                                         "for i in $(seq 400); do [ \"$(wc -l < '" + log.string() +
                                         "')\" -ge 2 ] && break; sleep 0.05; done\n"
                                         "exec '" + kCaptureProgram.string() + "' \"$@\""));
    Client client = open_client({"--title", "Twice"});
    ASSERT_TRUE(wait_listed(client.target_id()));
    // Two sessions are needed, because a second lease in one session would end the first.
    const std::string s = lease("S", client.target_id());
    const std::string t = lease("T", client.target_id());
    // The launch policy forces a thread for each request. A deferred call would run only at get(),
    // one after the other.
    auto first = std::async(std::launch::async, [&] { return observe("S", s); });
    auto second = std::async(std::launch::async, [&] { return observe("T", t); });
    EXPECT_EQ(first.get().status, 200u);
    EXPECT_EQ(second.get().status, 200u);

    std::istringstream lines(quorix::testing::read_bytes(log));
    std::vector<std::string> files;
    // The server runs inside the test process, so the process id in the file name is the test's
    // own.
    const std::regex expected("-x -o -l " + std::to_string(client.id) + " " + tmpdir->path().string() +
                              "/quorix-computer-" + std::to_string(::getpid()) + "-[0-9a-f]{32}\\.png");
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, expected)) << line;
        files.push_back(line);
    }
    ASSERT_EQ(files.size(), 2u);
    // The window, directory and process id are the same in both lines, so they can differ only in
    // the 32 hex digits.
    EXPECT_NE(files[0], files[1]);
    EXPECT_TRUE(capture_files(tmpdir->path()).empty());
}

TEST_F(X11ObserveTest, AFailedCaptureAnswers503AndLeavesNoFile) {
    // The program is called with -x -o -l, the window id and the file, so the file is its fifth
    // argument.
    const std::string file = "\"$5\"";
    struct Case {
        const char *name;
        std::filesystem::path program;
        std::string text;
    };
    // The first two stubs write part of a file before they fail, so that there is something to
    // remove. The "7 bytes" stub writes the eight-byte PNG signature without its last byte. The
    // doubled backslashes leave the octal escapes for the shell's printf.
    const Case cases[] = {
        {"exit status 1", stub("fails", "printf partial > " + file + "; exit 1"),
         "macOS could not capture the selected window; enable Screen Recording for Quorix"},
        {"killed by a signal", stub("killed", "printf partial > " + file + "; kill -9 $$"),
         "macOS could not capture the selected window; enable Screen Recording for Quorix"},
        {"7 bytes", stub("short", "printf '\\211PNG\\r\\n\\032' > " + file), "selected-window capture was not a valid PNG"},
        {"not a PNG", stub("gif", "printf 'GIF89a, not a PNG at all' > " + file),
         "selected-window capture was not a valid PNG"},
        {"no file", stub("nofile", "exit 0"), "could not read selected-window capture: No such file or directory"},
        {"a missing program", scripts.path() / "missing", "could not capture selected window: No such file or directory"},
    };
    Client client = open_client({"--title", "Failing"});
    ASSERT_TRUE(wait_listed(client.target_id()));
    for (const auto &c : cases) {
        // The capture program is fixed when the server starts, so each case needs a restart and
        // then a lease of its own.
        launch_with_capture(c.program);
        const std::string id = lease("S", client.target_id());
        // Twice: a failed observation leaves the lease as it was.
        for (int i = 0; i < 2; ++i) {
            auto reply = observe("S", id);
            EXPECT_EQ(reply.status, 503u) << c.name;
            EXPECT_EQ(error_of(reply), c.text) << c.name;
            EXPECT_EQ(reply.header("Cache-Control"), "no-store") << c.name;
            // Checked without waiting: the file has to be gone by the time the client has the
            // answer.
            EXPECT_TRUE(capture_files(tmpdir->path()).empty()) << c.name;
        }
    }
}

TEST_F(X11ObserveTest, AClientThatLeavesDuringTheCaptureLeavesNoFile) {
    const auto release = scripts.path() / "release";
    // The file is complete at once, but the program ends only when the release file appears. The
    // test thus decides how long the capture lasts.
    launch_with_capture(stub("slow", "cp '" + kCaptureProgram.string() + "' \"$5\"\n"
                                     "while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done"));
    Client client = open_client({"--title", "Slow"});
    ASSERT_TRUE(wait_listed(client.target_id()));
    const std::string id = lease("S", client.target_id());
    // Built by hand because post() waits up to 60 s and counts a missing reply as a failure.
    const std::string request = quorix::testing::post_request(
        "/v1/observe", bearer() + "Content-Type: application/json\r\n", json{{"sessionId", "S"}, {"leaseId", id}}.dump());
    // The client gives up after a second, long before the capture ends.
    auto gone = std::async(std::launch::async, [&] { return quorix::testing::http_exchange(port(), request, 1s); });
    // The file shows that the capture is under way and not yet cleaned up.
    ASSERT_TRUE(eventually([&] { return !capture_files(tmpdir->path()).empty(); }));
    // get() returns once the client has given up, so the capture is released only after that.
    EXPECT_FALSE(gone.get().ok());
    quorix::testing::write_bytes(release, "");
    // With no client left there is no answer to wait for, so the directory is polled.
    EXPECT_TRUE(eventually([&] { return capture_files(tmpdir->path()).empty(); }));
}

TEST_F(X11ObserveTest, TheCaptureProgramMakesOnlyNewPrivateFiles) {
    Client client = open_client({"--title", "Private"});
    TempDir dir;
    // Runs the program without the server, with arguments in the order the server uses. Returns
    // its exit status, or -1 when a signal ended it or it did not end in time.
    auto capture = [&](const std::filesystem::path &file) {
        veska::test::SpawnOptions options;
        options.program = kCaptureProgram;
        options.args = {"-x", "-o", "-l", std::to_string(client.id), file.string()};
        auto child = veska::test::ChildProcess::spawn(options);
        EXPECT_TRUE(child.ok());
        auto status = child ? (*child)->wait(20s) : std::nullopt;
        EXPECT_TRUE(status);
        return status && !status->signalled ? status->code : -1;
    };

    const auto made = dir / "made.png";
    EXPECT_EQ(capture(made), 0);
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    // The mask removes the file type and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(decode_png(quorix::testing::read_bytes(made)));

    const auto existing = dir / "existing.png";
    // The content would reveal a file that was emptied or replaced, even if the program then
    // reported an error.
    quorix::testing::write_bytes(existing, "keep");
    EXPECT_NE(capture(existing), 0);
    EXPECT_EQ(quorix::testing::read_bytes(existing), "keep");

    const auto link = dir / "link.png";
    // The link points to a file that does not exist. Opening it in the ordinary way to create a
    // file would follow the link and make elsewhere.png, which the last check rules out.
    std::filesystem::create_symlink(dir / "elsewhere.png", link);
    EXPECT_NE(capture(link), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.png"));
}

}  // namespace
