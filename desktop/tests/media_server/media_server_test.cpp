// The media server over loopback, driven by libcurl: whole files, byte ranges and HEAD for files inside the
// recordings folder, and 404 for everything else (tokens, files beside the folder, traversal in its
// encoded forms, folders, links out of the folder, other methods and shapes of address).
#include <curl/curl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async_runtime/runtime.h"
#include "config/asset_scope.h"
#include "media_server/media_server.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quorix::testing::read_bytes;
using quorix::testing::write_bytes;

struct Answer {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
    // Connections curl had to open for this request; zero means that it reused an existing one.
    long new_connections = 0;
};

// Keeps one curl handle for all its requests, which is what allows a connection to be reused
// between them.
class Client {
public:
    Client() : curl_(curl_easy_init()) {}
    ~Client() { curl_easy_cleanup(curl_); }

    Answer request(const std::string &url, const std::vector<std::string> &headers = {},
                   const char *method = "GET") {
        Answer answer;
        // Clears the options of the previous request, such as HEAD or a custom method, but keeps
        // open connections alive.
        curl_easy_reset(curl_);
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        // Ignores any proxy set in the environment, which could otherwise receive these loopback
        // requests.
        curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl_, CURLOPT_PATH_AS_IS, 1L);  // "/../" reaches the server as written
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 30L);
        if (std::string(method) == "HEAD") {
            // HEAD needs this option: with only the method name changed, curl would wait for the
            // body that Content-Length announces.
            curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
        } else if (std::string(method) != "GET") {
            curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method);
        }
        curl_slist *list = nullptr;
        for (const std::string &header : headers) list = curl_slist_append(list, header.c_str());
        // Curl does not copy the list, so it may be freed only after the transfer. With no extra
        // headers it stays null, which curl accepts.
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Client::on_body);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer.body);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Client::on_header);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &answer.headers);
        CURLcode code = curl_easy_perform(curl_);
        curl_slist_free_all(list);
        // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT.
        EXPECT_EQ(code, CURLE_OK) << curl_easy_strerror(code) << " for " << url;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &answer.status);
        curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &answer.new_connections);
        return answer;
    }

private:
    // Curl may deliver a body in several pieces, hence the append. Returning anything but the full
    // size would make it abort the transfer.
    static std::size_t on_body(char *data, std::size_t size, std::size_t count, void *user) {
        static_cast<std::string *>(user)->append(data, size * count);
        return size * count;
    }
    // Curl calls this once per header line. "Content-Length: 1000\r\n" is stored as
    // "content-length" with the value "1000"; the status line and the blank last line have no
    // colon and are skipped.
    static std::size_t on_header(char *data, std::size_t size, std::size_t count, void *user) {
        std::string line(data, size * count);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // For a value with nothing but line ends, the search gives npos, and adding one wraps
            // to zero, so the whole value is erased.
            value.erase(value.find_last_not_of("\r\n ") + 1);
            (*static_cast<std::map<std::string, std::string> *>(user))[name] = value;
        }
        return size * count;
    }
    CURL *curl_;
};

std::string pattern_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    // The product alone would repeat every 256 bytes; the added i / 251 breaks that. Byte 0 is 0,
    // while byte 256 is (1792 + 1) & 0xff = 1, so data taken from a wrong offset shows up in the
    // comparison.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

class MediaServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        recordings_ = quorix::config::asset_scope_folder(data_.path());
        fs::create_directories(recordings_ / "2024" / "Réunion du lundi");
        wav_ = recordings_ / "2024" / "Réunion du lundi" / "meeting one.wav";
        write_bytes(wav_, pattern_bytes(1000));
        // This file and the database really exist, so a 404 for them comes from where they lie and
        // not from their absence.
        write_bytes(data_ / "profiles.json", "{\"version\":4}");
        write_bytes(data_ / "recorder" / "veska.sqlite", "SQLite format 3");
        // A folder with a sound file's name, so that it cannot be refused because of its
        // extension.
        fs::create_directories(recordings_ / "folder.wav");
        fs::create_symlink(data_ / "profiles.json", recordings_ / "out.wav");
        fs::create_symlink(wav_, recordings_ / "in.wav");

        // Small pieces, so that every answer is written in many of them.
        auto server = quorix::media::MediaServer::start(runtime_, {.scope_folder = recordings_, .chunk_size = 64});
        ASSERT_TRUE(server.ok()) << server.error();
        server_ = std::move(server).value();
    }

    // Takes a path that is already encoded and passes it on unchanged, so tests can send forms
    // that asset_url would not produce.
    std::string url_of(const std::string &encoded_path) const {
        return server_->origin() + "/" + server_->token() + "/" + encoded_path;
    }

    quorix::testing::TempDir data_;
    fs::path recordings_;
    fs::path wav_;
    // Members are destroyed in reverse order, so the server is released before the runtime it was
    // started on, and the data folder is removed last.
    quorix::async::Runtime runtime_{{.workers = 2, .blocking_threads = 2}};
    std::shared_ptr<quorix::media::MediaServer> server_;
    Client client_;
};

TEST_F(MediaServerTest, AddressesCarryTheTokenAndThePathAsOneSegment) {
    const std::string url = server_->asset_url(wav_);
    const std::string prefix = "http://127.0.0.1:" + std::to_string(server_->port()) + "/" + server_->token() + "/";
    ASSERT_EQ(url.substr(0, prefix.size()), prefix);
    // The slashes of the file's path are encoded, so no slash may follow the token's own.
    EXPECT_EQ(url.substr(prefix.size()).find('/'), std::string::npos) << url;
    EXPECT_EQ(server_->token().size(), 64u);
    EXPECT_NE(server_->token().find_first_not_of('0'), std::string::npos);
}

TEST_F(MediaServerTest, FilesAnswerWholeOrByOneRange) {
    const std::string bytes = read_bytes(wav_);
    struct Case {
        const char *range;
        long status;
        std::size_t first;
        std::size_t length;
        const char *content_range;
    };
    const Case cases[] = {
        {nullptr, 200, 0, 1000, nullptr},
        {"bytes=0-99", 206, 0, 100, "bytes 0-99/1000"},
        {"bytes=100-", 206, 100, 900, "bytes 100-999/1000"},
        {"bytes=-10", 206, 990, 10, "bytes 990-999/1000"},
        {"bytes=990-5000", 206, 990, 10, "bytes 990-999/1000"},
        {"bytes=1000-", 416, 0, 0, "bytes */1000"},
        {"bytes=0-1,5-6", 200, 0, 1000, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range ? c.range : "no range");
        std::vector<std::string> headers;
        if (c.range) headers.push_back(std::string("Range: ") + c.range);
        Answer answer = client_.request(server_->asset_url(wav_), headers);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, bytes.substr(c.first, c.length));
        EXPECT_EQ(answer.headers["content-length"], std::to_string(c.length));
        EXPECT_EQ(answer.headers["accept-ranges"], "bytes");
        if (c.content_range) {
            EXPECT_EQ(answer.headers["content-range"], c.content_range);
        }
        if (c.status != 416) {
            EXPECT_EQ(answer.headers["content-type"], "audio/wav");
        }
    }
}

TEST_F(MediaServerTest, HeadAnswersTheHeadersAlone) {
    Answer whole = client_.request(server_->asset_url(wav_), {}, "HEAD");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, "");
    // The length is the one a GET would report, although no body arrives.
    EXPECT_EQ(whole.headers["content-length"], "1000");
    Answer range = client_.request(server_->asset_url(wav_), {"Range: bytes=-10"}, "HEAD");
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.headers["content-range"], "bytes 990-999/1000");
}

TEST_F(MediaServerTest, OneConnectionCarriesRequestAfterRequest) {
    Answer first = client_.request(server_->asset_url(wav_), {"Range: bytes=0-9"});
    // The refusal sits between two good requests to show that a 404 does not close the connection
    // either.
    Answer refused = client_.request(url_of("nothing"));
    Answer second = client_.request(server_->asset_url(wav_), {"Range: bytes=10-19"});
    EXPECT_EQ(first.status, 206);
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(second.status, 206);
    EXPECT_EQ(second.body, read_bytes(wav_).substr(10, 10));
    EXPECT_EQ(first.new_connections, 1);
    // A sum of zero means that both later requests used the connection opened by the first.
    EXPECT_EQ(refused.new_connections + second.new_connections, 0);
}

TEST_F(MediaServerTest, EverythingOutsideTheRecordingsFolderIsNotFound) {
    // Since asset_url puts the whole path into one segment, everything after the last slash is the
    // encoded path.
    auto encoded = [&](const std::string &path) {
        const std::string url = server_->asset_url(path);
        return url.substr(url.rfind('/') + 1);
    };
    const std::string token = server_->token();
    const std::string base = server_->origin() + "/";
    const std::string wav = encoded(wav_.string());
    const std::string recordings = encoded(recordings_.string());
    std::string slashes_unencoded = wav;
    // Each pass replaces one three-character "%2F" with a slash, until the search finds none.
    for (std::size_t at; (at = slashes_unencoded.find("%2F")) != std::string::npos;) {
        slashes_unencoded.replace(at, 3, "/");
    }
    struct Case {
        const char *name;
        std::string url;
        const char *method = "GET";
    };
    // The rows with a wrong or missing token, a query or another method name a file that exists,
    // so only the changed part can be the reason for the refusal.
    const Case cases[] = {
        {"no token", base + wav},
        {"no token, path as two segments", base + "x/" + wav},
        {"a wrong token", base + std::string(64, 'a') + "/" + wav},
        {"the token one byte short", base + token.substr(1) + "/" + wav},
        {"the token one byte long", base + token + "0/" + wav},
        {"the profile store", url_of(encoded((data_ / "profiles.json").string()))},
        {"the engine database", url_of(encoded((data_ / "recorder" / "veska.sqlite").string()))},
        {"dot segments, encoded", url_of(encoded((recordings_ / ".." / ".." / "profiles.json").string()))},
        {"dot segments, %2e%2e", url_of(recordings + "%2F%2e%2e%2F%2e%2e%2Fprofiles.json")},
        {"dot segments, raw", base + token + "/" + recordings + "/../../profiles.json"},
        {"the folder itself", url_of(recordings)},
        {"a folder inside", url_of(encoded((recordings_ / "folder.wav").string()))},
        {"a link out of the folder", url_of(encoded((recordings_ / "out.wav").string()))},
        {"a missing file", url_of(encoded((recordings_ / "missing.wav").string()))},
        {"a relative path", url_of("2024%2Fx.wav")},
        {"slashes unencoded", base + token + "/" + slashes_unencoded},
        {"a query", server_->asset_url(wav_) + "?x=1"},
        {"a NUL", url_of(encoded(wav_.string()) + "%00")},
        {"bad escapes", url_of(wav + "%zz")},
        {"POST", server_->asset_url(wav_), "POST"},
        {"DELETE", server_->asset_url(wav_), "DELETE"},
    };
    for (const Case &c : cases) {
        Answer answer = client_.request(c.url, {}, c.method);
        EXPECT_EQ(answer.status, 404) << c.name << ": " << c.url;
        // The body is empty each time, so the answer does not say which rule refused the request.
        EXPECT_EQ(answer.body, "") << c.name;
    }
    // A link that stays inside the folder is an ordinary file there.
    EXPECT_EQ(client_.request(server_->asset_url(recordings_ / "in.wav")).status, 200);
}

TEST_F(MediaServerTest, TheRecordingsFolderMayAppearAfterTheStart) {
    quorix::testing::TempDir later;
    const fs::path folder = quorix::config::asset_scope_folder(later.path());
    auto server = quorix::media::MediaServer::start(runtime_, {.scope_folder = folder});
    ASSERT_TRUE(server.ok()) << server.error();
    const fs::path file = folder / "a.wav";
    // The folder does not exist yet. The same server must find the file further down without a
    // restart, so a missing folder at the start must not be remembered as final.
    EXPECT_EQ(client_.request((*server)->asset_url(file)).status, 404);
    fs::create_directories(folder);
    write_bytes(file, "RIFF");
    Answer answer = client_.request((*server)->asset_url(file));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "RIFF");
}

TEST_F(MediaServerTest, EachServerHasATokenOfItsOwn) {
    auto other = quorix::media::MediaServer::start(runtime_, {.scope_folder = recordings_});
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_NE((*other)->token(), server_->token());
    EXPECT_NE((*other)->port(), server_->port());
    // The other server's address with this server's token. Both serve the same folder and the file
    // exists, so only the token can cause the 404.
    const std::string foreign = (*other)->origin() + "/" + server_->token() + "/" +
                                server_->asset_url(wav_).substr(server_->asset_url(wav_).rfind('/') + 1);
    EXPECT_EQ(client_.request(foreign).status, 404);
}

}  // namespace
