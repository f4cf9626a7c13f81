#include "devices/utf8.h"

#include <cstddef>

namespace veska::devices {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Range {
    unsigned char low;
    unsigned char high;
};

// The length of a well-formed sequence with this lead byte, and the range allowed for its second byte (the
// later bytes are always 80..BF). Length 0: the byte cannot start a sequence.
struct Lead {
    std::size_t length;
    Range second;
};

Lead lead_of(unsigned char byte) {
    if (byte < 0x80) return {1, {0, 0}};
    if (byte >= 0xC2 && byte <= 0xDF) return {2, {0x80, 0xBF}};
    if (byte == 0xE0) return {3, {0xA0, 0xBF}};
    if (byte == 0xED) return {3, {0x80, 0x9F}};  // no surrogates
    if (byte >= 0xE1 && byte <= 0xEF) return {3, {0x80, 0xBF}};
    if (byte == 0xF0) return {4, {0x90, 0xBF}};
    if (byte >= 0xF1 && byte <= 0xF3) return {4, {0x80, 0xBF}};
    if (byte == 0xF4) return {4, {0x80, 0x8F}};  // nothing above U+10FFFF
    return {0, {0, 0}};
}

}  // namespace

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const Lead lead = lead_of(static_cast<unsigned char>(text[at]));
        if (lead.length == 0) {
            out += kReplacement;
            ++at;
            continue;
        }
        // Count the bytes that continue the sequence correctly; stop at the first that does not.
        std::size_t good = 1;
        while (good < lead.length && at + good < text.size()) {
            const auto byte = static_cast<unsigned char>(text[at + good]);
            const Range allowed = good == 1 ? lead.second : Range{0x80, 0xBF};
            if (byte < allowed.low || byte > allowed.high) break;
            ++good;
        }
        if (good == lead.length) {
            out.append(text.substr(at, good));
        } else {
            out += kReplacement;
        }
        at += good;
    }
    return out;
}

}  // namespace veska::devices
