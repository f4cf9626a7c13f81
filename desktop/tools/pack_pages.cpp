// pack_pages PAGES_DIR QUALIFIED_FUNCTION OUTPUT_CPP
//
// Packs every file below PAGES_DIR (names beginning with "." left out) into a generated C++ source that
// defines `const quorix::config::PackedAssets &QUALIFIED_FUNCTION()` (config/packed_assets.h): each file
// Brotli-compressed at the highest quality, its plain size, and the content security policy's hash sources
// computed here from the exact bytes that ship: one per ".js" file, and one per inline script of an HTML
// page. Run by the build (cmake/PackPages.cmake) whenever a page changes.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "generated_source.h"

namespace fs = std::filesystem;

namespace {

struct Asset {
    std::string key;
    std::string plain;
    std::string stored;
    std::vector<std::string> page_script_hashes;
};

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "'sha256-" + Base64 (padded) of the SHA-256 of `bytes` + "'": 53 characters.
std::string hash_source(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), digest);
    unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char *>(base64), static_cast<std::size_t>(length)) + "'";
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The attributes of a start tag, from just after its name to its closing ">" (quotes respected).
struct Tag {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t end = std::string_view::npos;  // just after ">"
};

Tag read_tag(std::string_view html, std::size_t at) {
    Tag tag;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/'; };
    while (at < html.size()) {
        while (at < html.size() && space(html[at])) ++at;
        if (at >= html.size()) break;
        if (html[at] == '>') {
            tag.end = at + 1;
            return tag;
        }
        std::size_t name_start = at;
        while (at < html.size() && !space(html[at]) && html[at] != '=' && html[at] != '>') ++at;
        std::string name = lower(html.substr(name_start, at - name_start));
        std::string value;
        while (at < html.size() && (html[at] == ' ' || html[at] == '\t' || html[at] == '\n' || html[at] == '\r')) ++at;
        if (at < html.size() && html[at] == '=') {
            ++at;
            while (at < html.size() && (html[at] == ' ' || html[at] == '\t' || html[at] == '\n' || html[at] == '\r')) ++at;
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                char quote = html[at++];
                std::size_t close = html.find(quote, at);
                if (close == std::string_view::npos) break;
                value = html.substr(at, close - at);
                at = close + 1;
            } else {
                std::size_t value_start = at;
                while (at < html.size() && !space(html[at]) && html[at] != '>') ++at;
                value = html.substr(value_start, at - value_start);
            }
        }
        tag.attributes.emplace_back(std::move(name), std::move(value));
    }
    return tag;
}

bool runs_as_script(const Tag &tag) {
    for (const auto &[name, value] : tag.attributes) {
        if (name == "src") return false;
        if (name == "type") {
            std::string type = lower(value);
            if (!type.empty() && type != "module" && type != "text/javascript" && type != "application/javascript") {
                return false;  // a data block, never run
            }
        }
    }
    return true;
}

// The hash sources of a page's inline scripts, in document order. The browser hashes a script's text after
// its parser has turned CR LF and lone CR into LF, so the same is done here.
std::vector<std::string> inline_script_hashes(std::string_view html) {
    std::vector<std::string> hashes;
    const std::string folded = lower(html);
    std::size_t at = 0;
    while ((at = folded.find("<script", at)) != std::string::npos) {
        std::size_t after_name = at + 7;
        at = after_name;
        if (after_name < folded.size() && !std::strchr(" \t\n\r\f/>", folded[after_name])) continue;  // <scripts>
        Tag tag = read_tag(html, after_name);
        if (tag.end == std::string_view::npos) break;
        std::size_t close = folded.find("</script", tag.end);
        if (close == std::string::npos) break;
        if (runs_as_script(tag)) {
            std::string text;
            std::string_view body = html.substr(tag.end, close - tag.end);
            for (std::size_t i = 0; i < body.size(); ++i) {
                if (body[i] == '\r') {
                    text += '\n';
                    if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
                } else {
                    text += body[i];
                }
            }
            hashes.push_back(hash_source(text));
        }
        at = close;
    }
    return hashes;
}

bool hidden(const fs::path &relative) {
    for (const fs::path &part : relative) {
        if (!part.empty() && part.string().front() == '.') return true;
    }
    return false;
}

std::string compress(const std::string &plain) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    if (size == 0) size = plain.size() + 1024;
    std::string stored(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, plain.size(),
                               reinterpret_cast<const uint8_t *>(plain.data()), &size,
                               reinterpret_cast<uint8_t *>(stored.data()))) {
        return {};
    }
    stored.resize(size);
    return stored;
}

std::string generate(const std::vector<Asset> &assets, const std::string &qualified, const fs::path &folder) {
    using quorix::tools::string_literal;
    std::ostringstream out;
    out << "// Generated by pack_pages from " << folder.string() << "; do not edit.\n"
        << "#include \"config/packed_assets.h\"\n\n#include <span>\n#include <string_view>\n\nnamespace {\n\n";
    std::vector<std::string> script_hashes;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const Asset &asset = assets[i];
        quorix::tools::write_byte_array(out, "kStored" + std::to_string(i), asset.stored);
        if (!asset.page_script_hashes.empty()) {
            out << "constexpr std::string_view kPageHashes" << i << "[] = {";
            for (const std::string &hash : asset.page_script_hashes) out << string_literal(hash) << ", ";
            out << "};\n";
        }
        if (ends_with(asset.key, ".js")) script_hashes.push_back(hash_source(asset.plain));
        out << '\n';
    }
    if (!assets.empty()) {
        out << "constexpr quorix::config::PackedAsset kAssets[] = {\n";
        for (std::size_t i = 0; i < assets.size(); ++i) {
            const Asset &asset = assets[i];
            out << "    {" << string_literal(asset.key) << ", {kStored" << i << ", " << asset.stored.size() << "}, "
                << asset.plain.size() << ", ";
            if (asset.page_script_hashes.empty()) {
                out << "{}";
            } else {
                out << "kPageHashes" << i;
            }
            out << "},\n";
        }
        out << "};\n";
    }
    if (!script_hashes.empty()) {
        out << "constexpr std::string_view kScriptHashes[] = {\n";
        for (const std::string &hash : script_hashes) out << "    " << string_literal(hash) << ",\n";
        out << "};\n";
    }
    auto [space, name] = quorix::tools::split_qualified(qualified);
    out << "\n}  // namespace\n\n";
    if (!space.empty()) out << "namespace " << space << " {\n\n";
    out << "const quorix::config::PackedAssets &" << name << "() {\n"
        << "    static constexpr quorix::config::PackedAssets assets{"
        << (assets.empty() ? "{}" : "kAssets") << ", " << (script_hashes.empty() ? "{}" : "kScriptHashes")
        << "};\n    return assets;\n}\n";
    if (!space.empty()) out << "\n}  // namespace " << space << '\n';
    return out.str();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pack_pages PAGES_DIR QUALIFIED_FUNCTION OUTPUT_CPP\n");
        return 2;
    }
    const fs::path folder = argv[1];
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        std::fprintf(stderr, "pack_pages: %s is not a folder\n", folder.c_str());
        return 1;
    }
    std::vector<Asset> assets;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path relative = it->path().lexically_relative(folder);
        if (hidden(relative) || !it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        Asset asset;
        asset.key = "/" + relative.generic_string();
        asset.plain.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "pack_pages: cannot read %s\n", it->path().c_str());
            return 1;
        }
        asset.stored = compress(asset.plain);
        if (asset.stored.empty()) {
            std::fprintf(stderr, "pack_pages: cannot compress %s\n", it->path().c_str());
            return 1;
        }
        if (ends_with(asset.key, ".html")) asset.page_script_hashes = inline_script_hashes(asset.plain);
        assets.push_back(std::move(asset));
    }
    if (error) {
        std::fprintf(stderr, "pack_pages: cannot list %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    std::sort(assets.begin(), assets.end(), [](const Asset &a, const Asset &b) { return a.key < b.key; });
    if (!quorix::tools::write_if_changed(argv[3], generate(assets, argv[2], folder))) {
        std::fprintf(stderr, "pack_pages: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
