#include "config/packed_assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace quorix::config {

const PackedAsset *PackedAssets::find(std::string_view key) const {
    auto it = std::lower_bound(assets.begin(), assets.end(), key,
                               [](const PackedAsset &asset, std::string_view k) { return asset.key < k; });
    if (it == assets.end() || it->key != key) return nullptr;
    return &*it;
}

Result<std::string> unpack(const PackedAsset &asset) {
    std::string plain(asset.plain_size, '\0');
    std::size_t size = plain.size();
    // A stream longer than recorded runs out of room (an error); a shorter one shows in the size.
    BrotliDecoderResult result = BrotliDecoderDecompress(
        asset.stored.size(), asset.stored.data(), &size, reinterpret_cast<uint8_t *>(plain.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size) {
        return fail("Could not unpack the page asset " + std::string(asset.key));
    }
    return plain;
}

}  // namespace quorix::config
