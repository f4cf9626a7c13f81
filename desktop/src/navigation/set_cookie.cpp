#include "navigation/set_cookie.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

namespace quorix::navigation {

namespace {

using Clock = std::chrono::system_clock;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

// RFC 9110 token characters.
bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// RFC 6265 cookie-octet: printable ASCII but for the blank, double quote, comma, semicolon and backslash.
bool is_cookie_octet(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F && c != '"' && c != ',' && c != ';' && c != '\\';
}

bool is_cookie_value(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    for (char c : value)
        if (!is_cookie_octet(c)) return false;
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---- The cookie date algorithm -------------------------------------------------------------------------

bool is_date_delimiter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0x09 || (byte >= 0x20 && byte <= 0x2F) || (byte >= 0x3B && byte <= 0x40) ||
           (byte >= 0x5B && byte <= 0x60) || (byte >= 0x7B && byte <= 0x7E);
}

// 1 to `most` digits at the start of `text`, followed by the end or a non-digit; `text` moves past them.
std::optional<int> leading_number(std::string_view &text, std::size_t least, std::size_t most) {
    std::size_t count = 0;
    while (count < text.size() && is_digit(text[count])) ++count;
    if (count < least || count > most) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[i] - '0');
    text.remove_prefix(count);
    return value;
}

struct TimeOfDay {
    int hour, minute, second;
};

// hms-time: 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT, then anything that does not start with a digit.
std::optional<TimeOfDay> time_token(std::string_view token) {
    std::array<int, 3> parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::optional<int> part = leading_number(token, 1, 2);
        if (!part) return std::nullopt;
        parts[i] = *part;
        if (i < 2) {
            if (token.empty() || token.front() != ':') return std::nullopt;
            token.remove_prefix(1);
        }
    }
    return TimeOfDay{parts[0], parts[1], parts[2]};
}

std::optional<int> month_token(std::string_view token) {
    static constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                              "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3) return std::nullopt;
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (equals_ignoring_case(token.substr(0, 3), kMonths[i])) return static_cast<int>(i) + 1;
    return std::nullopt;
}

// Max-Age: an optional "-" and digits, nothing else.
std::optional<std::int64_t> max_age_seconds(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (!is_digit(c)) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) value = std::numeric_limits<std::int64_t>::max();
    (void)end;
    return negative ? -value : value;
}

}  // namespace

std::vector<const CookieAttribute *> SetCookie::find(std::string_view wanted) const {
    std::vector<const CookieAttribute *> found;
    for (const CookieAttribute &attribute : attributes)
        if (equals_ignoring_case(attribute.name, wanted)) found.push_back(&attribute);
    return found;
}

Result<SetCookie> parse_set_cookie(std::string_view text) {
    for (char c : text)
        if (is_control(c)) return fail("a control character");
    const std::size_t pair_end = text.find(';');
    const std::string_view pair = text.substr(0, pair_end);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return fail("no name-value pair");
    SetCookie cookie;
    cookie.name = trim(pair.substr(0, equals));
    cookie.value = trim(pair.substr(equals + 1));
    if (cookie.name.empty()) return fail("an empty name");
    for (char c : cookie.name)
        if (!is_token_char(c)) return fail("a name that is not a token");
    if (!is_cookie_value(cookie.value)) return fail("a value with characters a cookie cannot hold");

    std::string_view rest = pair_end == std::string_view::npos ? std::string_view() : text.substr(pair_end + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string_view part = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (part.empty()) continue;
        const std::size_t at = part.find('=');
        CookieAttribute attribute;
        attribute.name = trim(part.substr(0, at));
        if (at != std::string_view::npos) attribute.value = std::string(trim(part.substr(at + 1)));
        cookie.attributes.push_back(std::move(attribute));
    }
    return cookie;
}

std::optional<Clock::time_point> parse_cookie_date(std::string_view text) {
    std::optional<TimeOfDay> time;
    std::optional<int> day;
    std::optional<int> month;
    std::optional<int> year;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_date_delimiter(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !is_date_delimiter(text[end])) ++end;
        const std::string_view token = text.substr(at, end - at);
        at = end;
        if (token.empty()) continue;
        if (!time) {
            if ((time = time_token(token))) continue;
        }
        std::string_view rest = token;
        if (!day) {
            if ((day = leading_number(rest, 1, 2))) continue;
        }
        if (!month) {
            if ((month = month_token(token))) continue;
        }
        rest = token;
        if (!year) {
            if ((year = leading_number(rest, 2, 4))) continue;
        }
    }
    if (!time || !day || !month || !year) return std::nullopt;
    int full_year = *year;
    if (full_year >= 70 && full_year <= 99) full_year += 1900;
    if (full_year >= 0 && full_year <= 69) full_year += 2000;
    if (*day < 1 || *day > 31 || full_year < 1601 || time->hour > 23 || time->minute > 59 || time->second > 59)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(full_year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;
    return std::chrono::time_point_cast<Clock::duration>(std::chrono::sys_days(date) + std::chrono::hours(time->hour) +
                                                         std::chrono::minutes(time->minute) +
                                                         std::chrono::seconds(time->second));
}

std::optional<Clock::time_point> cookie_expiry(const SetCookie &cookie, Clock::time_point now) {
    std::optional<std::int64_t> max_age;
    for (const CookieAttribute *attribute : cookie.find("Max-Age"))
        if (attribute->value)
            if (auto seconds = max_age_seconds(*attribute->value)) max_age = seconds;
    if (max_age) {
        if (*max_age <= 0) return Clock::time_point{};
        // Far beyond any real expiry; keeps the sum inside the clock's range.
        constexpr std::int64_t kLongest = std::int64_t{400} * 365 * 24 * 3600;
        return now + std::chrono::seconds(std::min(*max_age, kLongest));
    }
    std::optional<Clock::time_point> expires;
    for (const CookieAttribute *attribute : cookie.find("Expires"))
        if (attribute->value)
            if (auto date = parse_cookie_date(*attribute->value)) expires = date;
    return expires;
}

}  // namespace quorix::navigation
