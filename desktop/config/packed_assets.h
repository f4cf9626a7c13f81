// The embedded pages as the program carries them: every file of desktop/pages, Brotli-compressed at build
// time by the pack_pages tool (cmake/PackPages.cmake) into a generated source that fills these structs, with
// the script hash sources computed there from the exact shipped bytes.
//
// Assets are kept compressed and unpacked anew on every request (no cache): the pages are read rarely and
// the program stays small. Everything here is constant data, read from any thread without locks.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorix::config {

struct PackedAsset {
    std::string_view key;                    // "/" and the path below the pages folder, e.g. "/index.html"
    std::span<const unsigned char> stored;   // Brotli stream
    std::size_t plain_size = 0;
    // Hash sources of the inline scripts of an HTML page, in document order; empty for other assets.
    std::span<const std::string_view> page_script_hashes;
};

struct PackedAssets {
    std::span<const PackedAsset> assets;              // sorted by key
    // "'sha256-<Base64 of the SHA-256 of the file>'" for every asset whose key ends in ".js", in key order.
    std::span<const std::string_view> script_hashes;

    const PackedAsset *find(std::string_view key) const;
};

// The asset's plain bytes. Fails only when the stored stream is damaged or of another size than recorded.
Result<std::string> unpack(const PackedAsset &asset);

// The pages of desktop/pages, packed when the program was built.
const PackedAssets &shipped_pages();

}  // namespace quorix::config
