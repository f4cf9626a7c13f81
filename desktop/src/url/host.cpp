// The WHATWG host parser: IPv6 literals, opaque hosts of other schemes, and domains with their IDNA mapping
// and the IPv4 forms a domain ending in a number is read as.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>
#include <boost/url/pct_string_view.hpp>
#include <idn2.h>

#include "text/utf8.h"
#include "url/detail.h"

namespace quorix::url::detail {
namespace {

constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
constexpr std::string_view kInvalidIdna = "invalid international domain name";
constexpr std::string_view kEmptyHost = "empty host";

// NUL is added on its own because the string constructor stops at the terminator.
constexpr lut_chars kForbiddenHost = lut_chars("\t\n\r #/:<>?@[\\]^|") + '\0';
// '%' is forbidden here because domains are checked after decoding: "%2541" decodes once to "%41"
// and is then refused.
constexpr lut_chars kForbiddenDomain =
    kForbiddenHost + lut_chars([](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; }) + '%';

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

bool contains_any(std::string_view text, const lut_chars &set) {
    return std::any_of(text.begin(), text.end(), [&](char c) { return set(c); });
}

// Returns views into `text`, which must outlive them. There is always at least one part, so
// callers may use back(); "a." gives "a" and an empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// WHATWG's "ends in a number": the last label (a single trailing dot ignored) is all digits or "0x" and hex.
bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    // A bare "0x" passes too, since all_of is true for an empty range; ipv4_number then reads it
    // as 0.
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
        return std::all_of(last.begin() + 2, last.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    return false;
}

// WHATWG's IPv4 number parser: decimal, "0x" hex or leading-zero octal; an empty "0x" is 0. Values above
// 2^32 are clamped there, which every caller refuses anyway.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    // An empty part is refused, which rejects "1..2".
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        // A lone "0" is too short for this branch and stays decimal, while "010" is 8 and "09"
        // fails on its digit.
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        if (digit >= radix) return std::nullopt;
        // Clamping after each digit keeps the product far below 64 bits however long the input is,
        // and 2^33 still exceeds the largest limit parse_ipv4 accepts.
        value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                                        std::uint64_t{1} << 33);
    }
    return value;
}

// Accepts one to four numbers, where the last fills all the bytes the others leave. The result is
// always written as four decimal bytes.
Result<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail(std::string(kInvalidIpv4));
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto number = ipv4_number(part);
        if (!number) return fail(std::string(kInvalidIpv4));
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return fail(std::string(kInvalidIpv4));
    // Four numbers leave the last one 8 bits, two leave 24 and one leaves 32.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return fail(std::string(kInvalidIpv4));
    std::uint64_t address = numbers.back();
    // For "1.2.772", 1 goes to the top byte and 2 to the next; 772 is 3 * 256 + 4, so the address
    // is 1.2.3.4.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// WHATWG's IPv6 serialiser: lower-case hexadecimal pieces without leading zeros, the first longest run of
// two or more zero pieces written "::", and no embedded IPv4 form.
std::string serialize_ipv6(const boost::urls::ipv6_address::bytes_type &bytes) {
    std::array<unsigned, 8> pieces{};
    for (std::size_t i = 0; i < 8; ++i) pieces[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];
    // Start 8 means no run was found. Beginning with length 1 keeps a single zero piece written
    // out, and the strict comparison below keeps the first of equally long runs.
    std::size_t best_start = 8, best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        // Jumps past a whole zero run, or over one non-zero piece, so the scan always advances.
        i = j == i ? i + 1 : j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            // The piece before the run has already written its own colon, so one more completes
            // "::"; a run at the start must write both.
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        std::string piece;
        unsigned value = pieces[i];
        // The body runs at least once so that a zero piece outside the chosen run prints "0".
        do {
            piece.insert(piece.begin(), kHex[value & 0xF]);
            value >>= 4;
        } while (value != 0);
        out += piece;
        if (i != 7) out += ':';
    }
    return out;
}

// UTS #46 ToASCII as WHATWG asks for it. Plain ASCII without a punycode label only needs lower-casing;
// everything else goes through libidn2, whose output is ASCII.
Result<std::string> domain_to_ascii(const std::string &domain) {
    const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return (c & 0x80) == 0; });
    bool punycode = false;
    // An ASCII domain with an "xn--" label still goes through libidn2, so a malformed punycode
    // label is refused instead of passing through.
    for (std::string_view label : split_dots(domain))
        punycode = punycode || (label.size() >= 4 && lowered(label.substr(0, 4)) == "xn--");
    if (ascii && !punycode) return lowered(domain);
    char *output = nullptr;
    // Non-transitional processing keeps characters such as "ß" distinct instead of mapping them to
    // "ss".
    const int rc = idn2_to_ascii_8z(domain.c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc != IDN2_OK) return fail(std::string(kInvalidIdna));
    // The copy is taken before the library's buffer is freed.
    std::string out = lowered(output);
    idn2_free(output);
    return out;
}

}  // namespace

std::string percent_encode(std::string_view text, const lut_chars &keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // '%' passes through so that existing escapes are not encoded twice: "%20" stays "%20".
        if (c == '%' || keep(c)) {
            out += c;
            continue;
        }
        // The unsigned cast keeps the table index in range for bytes above 0x7F: 0xC3 gives 12 and
        // 3, so "%C3".
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

// Bracketed text is IPv6 for every scheme; other text is an opaque host or a domain, depending on
// `special`. `repaired` is only ever set to true here, so the caller must initialise it.
Result<std::string> parse_host(std::string_view text, bool special, bool &repaired) {
    if (!text.empty() && text.front() == '[') {
        if (text.size() < 2 || text.back() != ']') return fail(std::string(kInvalidIpv6));
        auto address = boost::urls::parse_ipv6_address(text.substr(1, text.size() - 2));
        if (!address) return fail(std::string(kInvalidIpv6));
        return "[" + serialize_ipv6(address->to_bytes()) + "]";
    }
    if (!special) {
        // An opaque host is neither decoded nor lower-cased, and an empty one is accepted as an
        // empty string.
        if (contains_any(text, kForbiddenHost)) return fail(std::string(kInvalidDomainCharacter));
        return percent_encode(text, kKeepC0);
    }
    if (text.empty()) return fail(std::string(kEmptyHost));

    std::string domain(text);
    if (text.find('%') != std::string_view::npos) {
        repaired = true;
        // Decoding is strict here, unlike in forms: a malformed escape such as "%zz" fails the
        // host.
        auto escaped = boost::urls::make_pct_string_view(text);
        if (!escaped) return fail(std::string(kInvalidDomainCharacter));
        domain = escaped->decode();
    }
    if (!text::is_valid_utf8(domain)) return fail(std::string(kInvalidIdna));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return ascii;
    // Checked again because the mapping can drop characters, such as a soft hyphen.
    if (ascii->empty()) return fail(std::string(kEmptyHost));
    // Must follow decoding and mapping, as either can produce a delimiter: "%2F" becomes '/',
    // which would otherwise end up inside the host.
    if (contains_any(*ascii, kForbiddenDomain)) return fail(std::string(kInvalidDomainCharacter));
    // Once the last label looks numeric, the host must be a valid IPv4 address; "example.1" is an
    // error, not a domain.
    if (!ends_in_number(*ascii)) return ascii;

    auto ipv4 = parse_ipv4(*ascii);
    if (ipv4 && !boost::urls::parse_ipv4_address(text)) repaired = true;
    return ipv4;
}

}  // namespace quorix::url::detail
