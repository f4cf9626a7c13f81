// application/x-www-form-urlencoded: the WHATWG serialiser and parser.
#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>

#include "text/utf8.h"
#include "url/url.h"

namespace quorix::url {
namespace {

// '+' is not in the set, so a literal plus becomes "%2B" and stays distinct from the '+' that
// stands for a space.
constexpr boost::urls::grammar::lut_chars kFormKeep =
    boost::urls::grammar::lut_chars("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") + "*-._";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" as a space, then WHATWG's lenient percent-decoding, then UTF-8 with replacement characters.
std::string decode_component(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            // Only a raw '+' becomes a space; "%2B" takes the next branch and stays a plus.
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // For "%4a" this gives 4 * 16 + 10 = 74, the letter 'J'. A cut-off or malformed
            // escape, as in "100%" or "%zz", fails the condition above and is copied literally.
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // Repair waits until all bytes are decoded, since one character can span several escapes, as
    // "%C3%A9" does.
    return text::lossy_utf8(bytes);
}

}  // namespace

std::string form_urlencode(std::string_view bytes) {
    boost::urls::encoding_opts options;
    options.space_as_plus = true;
    return boost::urls::encode(bytes, kFormKeep, options);
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>> &pairs) {
    std::string out;
    for (const auto &[name, value] : pairs) {
        // Every pair writes at least "=", so `out` is non-empty after the first one even when its
        // name and value are empty.
        if (!out.empty()) out += '&';
        out += form_urlencode(name);
        out += '=';
        out += form_urlencode(value);
    }
    return out;
}

// Splits on '&' and '=' before decoding, so an escaped "%26" or "%3D" stays inside its component.
// Order and duplicates are kept: "a=1&&b" gives ("a", "1") and ("b", "").
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (;;) {
        const std::size_t amp = query.find('&');
        const std::string_view sequence = query.substr(0, amp);
        if (!sequence.empty()) {
            // Only the first '=' separates: "a=b=c" has the value "b=c". Without one, the whole
            // sequence is the name.
            const std::size_t equals = sequence.find('=');
            std::string_view value;
            if (equals != std::string_view::npos) value = sequence.substr(equals + 1);
            pairs.emplace_back(decode_component(sequence.substr(0, equals)), decode_component(value));
        }
        if (amp == std::string_view::npos) return pairs;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace quorix::url
