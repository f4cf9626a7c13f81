// The packed pages against the files they were packed from: lookup, unpacking, hash sources and the policy
// on HTML answers. The fixture folder exercises every path of the mechanism; the shipped pages are checked
// against whatever desktop/pages holds, so the test follows the pages as they change.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/content_security_policy.h"
#include "config/packed_assets.h"
#include "config/page_table.h"
#include "temp_dir.h"

namespace fixture {
const quorix::config::PackedAssets &pages();
// Must differ from pages() in a single byte of app.js; OneChangedByteChangesOnlyThatScriptsEntry
// checks this on the folders before it compares hashes.
const quorix::config::PackedAssets &changed_pages();
}  // namespace fixture

namespace {

namespace fs = std::filesystem;
using quorix::config::PackedAssets;
using quorix::config::PageTable;
using quorix::testing::read_bytes;

const fs::path kFixture = QUORIX_FIXTURE_PAGES;
const fs::path kChanged = QUORIX_CHANGED_PAGES;
const fs::path kShipped = QUORIX_SHIPPED_PAGES;
// The expected policies below spell this origin out again, so both have to change together.
constexpr const char *kMediaOrigin = "http://127.0.0.1:4711";

// Computes the policy's source expression for a script independently of the packed hashes, so that
// the tests do not compare the packer with itself.
std::string hash_source(const std::string &bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), digest);
    // A 32-byte digest encodes to 44 characters and EVP_EncodeBlock adds a terminating NUL, 45
    // bytes in all; the returned length leaves the NUL out.
    unsigned char base64[64];
    int length = EVP_EncodeBlock(base64, digest, sizeof digest);
    return "'sha256-" + std::string(reinterpret_cast<char *>(base64), static_cast<std::size_t>(length)) + "'";
}

// key -> plain bytes of every file a folder ships (names beginning with "." are left out).
std::map<std::string, std::string> folder_files(const fs::path &folder) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        // Taken relative to the folder, so a dot directory above it does not hide everything.
        fs::path relative = entry.path().lexically_relative(folder);
        // One dotted component is enough: a plain file inside a dotted directory is left out too.
        bool hidden = std::any_of(relative.begin(), relative.end(),
                                  [](const fs::path &part) { return part.string().front() == '.'; });
        // Forms the same keys as the pack, with a leading slash and forward slashes:
        // docs/index.html becomes "/docs/index.html".
        if (!hidden && entry.is_regular_file()) files["/" + relative.generic_string()] = read_bytes(entry.path());
    }
    return files;
}

// The hash sources the folder's ".js" files call for, in key order.
std::vector<std::string> expected_script_hashes(const fs::path &folder) {
    std::vector<std::string> hashes;
    // The map iterates in key order whatever order the directory was read in, which lets the
    // result be compared with the pack's hashes position by position.
    for (const auto &[key, bytes] : folder_files(folder)) {
        if (key.ends_with(".js")) hashes.push_back(hash_source(bytes));
    }
    return hashes;
}

std::vector<std::string> script_hashes(const PackedAssets &assets) {
    return {assets.script_hashes.begin(), assets.script_hashes.end()};
}

struct Packed {
    const char *name;
    const PackedAssets &assets;
    fs::path folder;
};

TEST(PackedPages, EveryFileUnpacksToItsBytesAndEveryScriptHasItsHash) {
    const Packed packs[] = {
        {"fixture", fixture::pages(), kFixture},
        {"changed fixture", fixture::changed_pages(), kChanged},
        {"shipped", quorix::config::shipped_pages(), kShipped},
    };
    for (const Packed &pack : packs) {
        SCOPED_TRACE(pack.name);
        std::map<std::string, std::string> files = folder_files(pack.folder);
        // Together with the key check in the loop this catches both directions: a file left out of
        // the pack changes the count, an extra one has no match in the folder.
        ASSERT_EQ(pack.assets.assets.size(), files.size());
        for (const auto &asset : pack.assets.assets) {
            // Has to stop the test here, since files[...] below would insert an empty entry for an
            // unknown key.
            ASSERT_TRUE(files.contains(std::string(asset.key))) << asset.key;
            auto plain = quorix::config::unpack(asset);
            ASSERT_TRUE(plain.ok()) << plain.error();
            EXPECT_EQ(*plain, files[std::string(asset.key)]) << asset.key;
            // Packing may add a little to tiny files but never 16 bytes or more: a 10-byte file
            // may take at most 25.
            EXPECT_LT(asset.stored.size(), asset.plain_size + 16) << asset.key;
        }
        std::vector<std::string> hashes = script_hashes(pack.assets);
        EXPECT_EQ(hashes, expected_script_hashes(pack.folder));
        // "'sha256-" is 8 characters, the base64 digest 44 and the closing quote 1.
        for (const std::string &hash : hashes) EXPECT_EQ(hash.size(), 53u) << hash;
    }
}

TEST(PackedPages, OneChangedByteChangesOnlyThatScriptsEntry) {
    const std::string before = read_bytes(kFixture / "app.js");
    const std::string after = read_bytes(kChanged / "app.js");
    // Equal sizes keep the loop below within both strings.
    ASSERT_EQ(before.size(), after.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
    ASSERT_EQ(differing, 1u);

    // Keys sort "/app.js" before "/util.js".
    const std::vector<std::string> old_hashes = script_hashes(fixture::pages());
    const std::vector<std::string> new_hashes = script_hashes(fixture::changed_pages());
    ASSERT_EQ(old_hashes.size(), 2u);
    ASSERT_EQ(new_hashes.size(), 2u);
    EXPECT_NE(old_hashes[0], new_hashes[0]);
    EXPECT_EQ(new_hashes[0], hash_source(after));
    EXPECT_EQ(old_hashes[1], new_hashes[1]);
}

TEST(PackedPages, InlineScriptsOfAPageGetHashesOfTheirOwn) {
    // The fixture's index.html has one inline script that runs, one data block and one external script.
    const PageTable table(fixture::pages(), kMediaOrigin);
    const std::string inline_hash = hash_source("document.title = \"inline\";");
    // The hash covers the script's exact text, so this fails first if the fixture page is edited
    // and the literal above is not.
    ASSERT_NE(read_bytes(kFixture / "index.html").find("document.title = \"inline\";"), std::string::npos);

    // The page's own hashes come before those of the whole pack. The views point into inline_hash,
    // which must outlive them.
    std::vector<std::string_view> expected = {inline_hash};
    expected.insert(expected.end(), fixture::pages().script_hashes.begin(), fixture::pages().script_hashes.end());
    EXPECT_EQ(table.script_hashes("/index.html"), expected);

    std::vector<std::string_view> globals(fixture::pages().script_hashes.begin(),
                                          fixture::pages().script_hashes.end());
    EXPECT_EQ(table.script_hashes("/recorder.html"), globals);
    // Takes a key, not a request path: an unknown one yields nothing, with no fallback to
    // /index.html and not even the pack's hashes.
    EXPECT_TRUE(table.script_hashes("/missing.html").empty());
}

TEST(PageTable, RequestPathsReachPagesInFourSteps) {
    const PageTable table(fixture::pages(), kMediaOrigin);
    struct Case {
        const char *path;
        const char *key;
    };
    // "/recorder" gains ".html", "/docs" gains "/index.html", and what still matches nothing ends
    // at "/index.html". "/docs/" does not reach the folder's page, and "/recorder.js" shows that
    // an extension is not swapped for another.
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/recorder", "/recorder.html"},
        {"recorder.html", "/recorder.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/index.html"},
        {"/app.js", "/app.js"},
        {"/types.d.ts", "/types.d.ts"},
        {"/nope", "/index.html"},
        {"/.hidden", "/index.html"},
        {"/recorder.js", "/index.html"},
    };
    for (const Case &c : cases) {
        const auto *asset = table.resolve(c.path);
        ASSERT_NE(asset, nullptr) << c.path;
        EXPECT_EQ(asset->key, c.key) << "request " << c.path;
    }
    EXPECT_EQ(table.lookup("/styles.css"), read_bytes(kFixture / "styles.css"));
    // Unlike resolve, lookup does not fall back to the index page for the same path.
    EXPECT_EQ(table.lookup("/nope"), std::nullopt);
}

TEST(PageTable, WithoutAnIndexPageUnknownPathsAreNotFound) {
    // A pack of one script and no hashes, which takes away the page that unknown paths otherwise
    // end at.
    const quorix::config::PackedAsset only_script[] = {*fixture::pages().find("/app.js")};
    const PackedAssets assets{only_script, {}};
    const PageTable table(assets, kMediaOrigin);
    EXPECT_EQ(table.resolve("/"), nullptr);
    auto page = table.serve("/elsewhere");
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error(), "No page answers /elsewhere");
    auto script = table.serve("/app.js");
    ASSERT_TRUE(script.ok()) << script.error();
    EXPECT_EQ(script->key, "/app.js");
    EXPECT_EQ(script->body, read_bytes(kFixture / "app.js"));
}

TEST(PageTable, HtmlAnswersCarryThePolicyWithTheHashesAndTheMediaOrigin) {
    const PageTable table(fixture::pages(), kMediaOrigin);
    const auto hashes = fixture::pages().script_hashes;
    auto page = table.serve("/");
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->key, "/index.html");
    EXPECT_EQ(page->body, read_bytes(kFixture / "index.html"));
    EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
    EXPECT_EQ(page->content_security_policy,
              "default-src 'self'; script-src 'self' " + hash_source("document.title = \"inline\";") + " " +
                  std::string(hashes[0]) + " " + std::string(hashes[1]) +
                  "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                  "media-src 'self' asset: http://127.0.0.1:4711; connect-src 'self' ipc:");

    struct Case {
        const char *path;
        const char *content_type;
    };
    // Only HTML carries a policy; these answers leave it empty. "/types.d.ts" is served as plain
    // text, not as a script.
    const Case others[] = {
        {"/app.js", "text/javascript; charset=utf-8"},
        {"/styles.css", "text/css; charset=utf-8"},
        {"/types.d.ts", "text/plain; charset=utf-8"},
    };
    for (const Case &c : others) {
        auto asset = table.serve(c.path);
        ASSERT_TRUE(asset.ok()) << asset.error();
        EXPECT_EQ(asset->content_type, c.content_type) << c.path;
        EXPECT_EQ(asset->content_security_policy, "") << c.path;
    }
}

TEST(PageTable, ShippedPagesCarryEveryShippedScriptHash) {
    const PageTable table(quorix::config::shipped_pages(), kMediaOrigin);
    for (const auto &[key, bytes] : folder_files(kShipped)) {
        if (!key.ends_with(".html")) continue;
        SCOPED_TRACE(key);
        auto page = table.serve(key);
        ASSERT_TRUE(page.ok()) << page.error();
        EXPECT_EQ(page->body, bytes);
        const std::string &policy = page->content_security_policy;
        // A page must allow every shipped script, including those it does not load itself.
        // Searching for each hash leaves room for inline hashes that differ from page to page.
        for (const std::string &hash : expected_script_hashes(kShipped)) {
            EXPECT_NE(policy.find(hash), std::string::npos) << hash;
        }
        // The closing semicolon pins the origin as the last media source.
        EXPECT_NE(policy.find("media-src 'self' asset: http://127.0.0.1:4711;"), std::string::npos) << policy;
    }
}

TEST(PackedAssets, DamagedOrMismeasuredStreamsDoNotUnpack) {
    const auto &index = *fixture::pages().find("/index.html");
    quorix::config::PackedAsset truncated = index;
    // Shortens only this copy's view of the stream; the key and the stated size stay right, so the
    // damage alone must be noticed.
    truncated.stored = index.stored.first(index.stored.size() / 2);
    quorix::config::PackedAsset longer = index;
    // The stream is intact here and only the stated size is wrong, by one byte in each direction,
    // so unpacking must match it exactly rather than treat it as an upper limit.
    longer.plain_size = index.plain_size + 1;
    quorix::config::PackedAsset shorter = index;
    shorter.plain_size = index.plain_size - 1;
    for (const auto &asset : {truncated, longer, shorter}) {
        auto plain = quorix::config::unpack(asset);
        ASSERT_FALSE(plain.ok());
        // All three failures give the same message, which names the asset by its unchanged key.
        EXPECT_EQ(plain.error(), "Could not unpack the page asset /index.html");
    }
}

}  // namespace
