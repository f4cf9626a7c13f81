#include "config/page_table.h"

#include <cstdio>
#include <utility>

#include "config/content_security_policy.h"

namespace quorix::config {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

struct ContentType {
    std::string_view extension;
    std::string_view type;
};

constexpr ContentType kContentTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    // TypeScript declarations ship as text; they are never run.
    {".ts", "text/plain; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain; charset=utf-8"},
};

bool is_html(std::string_view key) { return ends_with(key, ".html"); }

}  // namespace

std::string_view content_type_for(std::string_view key) {
    for (const ContentType &entry : kContentTypes) {
        if (ends_with(key, entry.extension)) return entry.type;
    }
    return "application/octet-stream";
}

PageTable::PageTable(const PackedAssets &assets, std::string media_origin)
    : assets_(assets), media_origin_(std::move(media_origin)) {}

const PackedAsset *PageTable::resolve(std::string_view request_path) const {
    std::string_view path = request_path;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (path.empty()) path = "index.html";
    const std::string key = "/" + std::string(path);
    for (const std::string &candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        if (const PackedAsset *asset = assets_.find(candidate)) return asset;
    }
    return nullptr;
}

std::optional<std::string> PageTable::lookup(std::string_view key) const {
    const PackedAsset *asset = assets_.find(key);
    if (asset == nullptr) return std::nullopt;
    Result<std::string> plain = unpack(*asset);
    if (!plain) {
        std::fprintf(stderr, "quorix: %s\n", plain.error().c_str());
        return std::nullopt;
    }
    return std::move(plain).value();
}

std::vector<std::string_view> PageTable::script_hashes(std::string_view key) const {
    const PackedAsset *asset = assets_.find(key);
    if (asset == nullptr) return {};
    std::vector<std::string_view> hashes(asset->page_script_hashes.begin(), asset->page_script_hashes.end());
    hashes.insert(hashes.end(), assets_.script_hashes.begin(), assets_.script_hashes.end());
    return hashes;
}

Result<ServedPage> PageTable::serve(std::string_view request_path) const {
    const PackedAsset *asset = resolve(request_path);
    if (asset == nullptr) return fail("No page answers " + std::string(request_path));
    Result<std::string> plain = unpack(*asset);
    if (!plain) return fail(plain.error());
    ServedPage page{std::string(asset->key), std::move(plain).value(), content_type_for(asset->key), {}};
    if (is_html(asset->key)) {
        page.content_security_policy = content_security_policy(script_hashes(asset->key), media_origin_);
    }
    return page;
}

}  // namespace quorix::config
