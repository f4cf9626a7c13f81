// The embedded pages as the shell serves them on the own origin (quorix://localhost/...).
//
// A request path is looked up in four steps: the path itself, the path with ".html", the path with
// "/index.html", and last "index.html", so "/", "/recorder" and any unknown path all reach a page. The
// answer is unpacked anew each time. HTML answers carry the content security policy with the page's own
// inline-script hashes and every shipped script's hash; other assets carry none.
//
// A table is built once at start-up, when the media server's origin is known, and is read-only afterwards:
// any thread may serve from it without locks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/packed_assets.h"

namespace quorix::config {

struct ServedPage {
    std::string key;                      // the asset that answered, e.g. "/index.html"
    std::string body;
    std::string_view content_type;
    std::string content_security_policy;  // empty for anything but HTML
};

// The Content-Type of an asset, from its extension; unknown extensions are binary.
std::string_view content_type_for(std::string_view key);

class PageTable {
public:
    PageTable(const PackedAssets &assets, std::string media_origin);

    // The asset that answers `request_path` (with or without its leading "/"), or none.
    const PackedAsset *resolve(std::string_view request_path) const;

    // The plain bytes of the asset with this key, or none (also when its stored stream is damaged, which
    // is reported on standard error).
    std::optional<std::string> lookup(std::string_view key) const;

    // The page's own hash sources followed by the script hash list; empty for an unknown key.
    std::vector<std::string_view> script_hashes(std::string_view key) const;

    // The answer to a request path. Fails when no asset answers it (the shell's not found) or when the
    // asset cannot be unpacked.
    Result<ServedPage> serve(std::string_view request_path) const;

    const std::string &media_origin() const { return media_origin_; }

private:
    const PackedAssets &assets_;
    std::string media_origin_;
};

}  // namespace quorix::config
