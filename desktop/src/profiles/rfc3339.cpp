/*
 * Parses RFC 3339 timestamps into UTC instants of whole seconds plus nanoseconds, and splits
 * system clock times the same way so the two can be compared. parse_rfc3339() walks the text once
 * from left to right with a Scanner, then checks the ranges of the date and time, and last applies
 * the offset. Any mismatch gives an empty result.
 */
#include "profiles/rfc3339.h"

#include <cstdint>

#include <date/date.h>

namespace quorix::profiles {
namespace {

// A cursor over the text. The single-character steps move only on a match, while digits() and
// fraction() may already have moved when they fail, so the parser gives up after a failure of
// theirs and does not try an alternative.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // Exactly count decimal digits.
    bool digits(int count, int &out) {
        out = 0;
        for (int i = 0; i < count; ++i) {
            if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return false;
            out = out * 10 + (text_[at_++] - '0');
        }
        return true;
    }
    bool take(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool take_either(char a, char b) { return take(a) || take(b); }
    bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
    // One or more digits as nanoseconds; digits past the ninth are dropped.
    bool fraction(std::int64_t &nanos) {
        nanos = 0;
        int count = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            // ".5" becomes 5 here and is scaled by the loop below to 500000000; ".1234567899"
            // stops at 123456789, cut and not rounded.
            if (count < 9) nanos = nanos * 10 + (text_[at_] - '0');
            ++count;
            ++at_;
        }
        for (int i = count; i < 9; ++i) nanos *= 10;
        return count > 0;
    }
    bool done() const { return at_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<Instant> parse_rfc3339(std::string_view text) {
    using namespace std::chrono;
    Scanner in(text);
    int year, month, day, hour, minute, second;
    if (!in.digits(4, year) || !in.take('-') || !in.digits(2, month) || !in.take('-') || !in.digits(2, day))
        return std::nullopt;
    if (!in.take_either('T', 't')) return std::nullopt;
    if (!in.digits(2, hour) || !in.take(':') || !in.digits(2, minute) || !in.take(':') || !in.digits(2, second))
        return std::nullopt;
    std::int64_t nanos = 0;
    // The fraction is optional, but a point must be followed by at least one digit.
    if (in.take('.') && !in.fraction(nanos)) return std::nullopt;

    int offset_minutes = 0;
    if (!in.take_either('Z', 'z')) {
        // Looked at before take_either() consumes the character, since that call does not tell
        // which of the two it matched.
        int sign = in.peek('-') ? -1 : 1;
        if (!in.take_either('+', '-')) return std::nullopt;
        int offset_hour, offset_minute;
        if (!in.digits(2, offset_hour) || !in.take(':') || !in.digits(2, offset_minute)) return std::nullopt;
        if (offset_hour > 23 || offset_minute > 59) return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" gives -330.
        offset_minutes = sign * (offset_hour * 60 + offset_minute);
    }
    // Refuses anything left after the offset, trailing spaces included.
    if (!in.done()) return std::nullopt;

    const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                   date::day{static_cast<unsigned>(day)}};
    // Second 60 is a leap second; it counts as the first instant of the next minute.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;

    const sys_seconds local = date::sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second};
    // The offset is how far local time is ahead of UTC, so it is subtracted: 12:00:00+02:00
    // becomes 10:00:00 UTC.
    return Instant{local - minutes{offset_minutes}, static_cast<std::int32_t>(nanos)};
}

Instant instant_of(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor rounds towards the past, which keeps the nanoseconds from going negative before 1970:
    // -0.25 s becomes second -1 plus 750000000 ns.
    const auto whole = floor<seconds>(time);
    return Instant{whole, static_cast<std::int32_t>(duration_cast<nanoseconds>(time - whole).count())};
}

}  // namespace quorix::profiles
