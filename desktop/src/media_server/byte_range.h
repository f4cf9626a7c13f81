// Choosing what part of a file answers a request, from its Range header.
//
// One range is served: "bytes=a-b", "bytes=a-" and "bytes=-n". A header that is malformed or asks for
// several ranges is ignored and the whole file answers, as HTTP allows; a range that starts past the end,
// or a suffix of zero bytes, is unsatisfiable (416).
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

namespace quorix::media {

struct WholeFile {};
struct Unsatisfiable {};
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive, always below the file size
    bool operator==(const ByteRange &) const = default;
};

using RangeChoice = std::variant<WholeFile, ByteRange, Unsatisfiable>;

// `header` is the Range header's value, empty when there is none.
RangeChoice choose_range(std::string_view header, std::uint64_t size);

}  // namespace quorix::media
