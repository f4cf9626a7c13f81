/*
 * Copies a byte string into valid UTF-8 in one forward pass. At each position a helper measures
 * the sequence found there: a valid one is copied whole, otherwise one replacement character is
 * written and the bytes the helper reported are skipped. Every step moves on by at least one byte,
 * so the loop ends.
 */
#include "whisper/utf8.h"

#include <cstdint>

namespace veska::whisper {

namespace {

// Length of the valid sequence starting at `i`, or 0 with `invalid_length` set to the maximal subpart to
// replace (at least 1 byte).
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t &invalid_length) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    invalid_length = 1;
    if (lead < 0x80) return 1;
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xbf;  // range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // The narrowed second-byte ranges shut out overlong forms (e0, f0), the surrogates U+D800
        // to U+DFFF (ed) and values above U+10FFFF (f4).
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= s.size()) {
            invalid_length = k;
            return 0;
        }
        const std::uint8_t b = byte(i + k);
        const bool ok = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xbf);
        if (!ok) {
            // The k bytes before this one are replaced together and this one is looked at again as
            // a possible lead: e2 82 41 gives one U+FFFD, then "A".
            invalid_length = k;
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t invalid = 1;
        const std::size_t n = valid_sequence(bytes, i, invalid);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += "\xef\xbf\xbd";
            i += invalid;
        }
    }
    return out;
}

}  // namespace veska::whisper
