#include "json/document.h"

#include "json/tree_builder.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

namespace quorix::json {
namespace {

// An input iterator over the text that publishes how many bytes the parser has taken so far, so that each
// SAX event can be tied to a place in the text.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    CountingIterator(const char *base, const char *at, std::size_t *taken) : base_(base), at_(at), taken_(taken) {}
    reference operator*() const { return *at_; }
    CountingIterator &operator++() {
        ++at_;
        *taken_ = static_cast<std::size_t>(at_ - base_);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator &other) const { return at_ == other.at_; }
    bool operator!=(const CountingIterator &other) const { return at_ != other.at_; }

private:
    const char *base_;
    const char *at_;
    std::size_t *taken_;
};

// Records, in the order values complete (children before their container), how many bytes had been taken
// when each value ended. That is the post-order of the tree that the TreeBuilder beside it builds.
class EndRecorder : public SaxTypes {
public:
    EndRecorder(std::string_view text, const std::size_t *taken) : text_(text), taken_(taken) {}

    bool null() { return ended(); }
    bool boolean(bool) { return ended(); }
    bool number_integer(number_integer_t) { return number_ended(); }
    bool number_unsigned(number_unsigned_t) { return number_ended(); }
    bool number_float(number_float_t, const string_t &) { return number_ended(); }
    bool string(string_t &) { return ended(); }
    bool binary(binary_t &) { return false; }
    bool start_object(std::size_t) { return open(); }
    bool key(string_t &) { return true; }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &error) {
        error_ = error.what();
        if (const auto *parse = dynamic_cast<const nlohmann::json::parse_error *>(&error))
            error_at_ = parse->byte;
        return false;
    }

    std::vector<std::size_t> ends;
    bool too_deep = false;
    std::string error_;
    std::size_t error_at_ = 0;

private:
    bool ended() {
        ends.push_back(*taken_);
        return true;
    }
    // The lexer reads one byte past a number to see where it stops; a number always ends with a digit.
    bool number_ended() {
        std::size_t end = *taken_;
        if (end > 0 && end <= text_.size() && !std::isdigit(static_cast<unsigned char>(text_[end - 1]))) --end;
        ends.push_back(end);
        return true;
    }
    bool open() {
        if (depth_ >= kMaxDepth) {
            too_deep = true;
            return false;
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return ended();
    }

    std::string_view text_;
    const std::size_t *taken_;
    std::size_t depth_ = 0;
};

// Turns byte counts into lines and columns in one sweep over the text; counts must not decrease.
class LineCounter {
public:
    explicit LineCounter(std::string_view text) : text_(text) {}

    Position after(std::size_t taken) {
        taken = std::min(taken, text_.size());
        for (; scanned_ < taken; ++scanned_) {
            if (text_[scanned_] == '\n') {
                ++at_.line;
                line_start_ = scanned_ + 1;
            }
        }
        at_.column = scanned_ - line_start_;
        return at_;
    }

private:
    std::string_view text_;
    Position at_;
    std::size_t scanned_ = 0;
    std::size_t line_start_ = 0;
};

Position position_after(std::string_view text, std::size_t taken) { return LineCounter(text).after(taken); }

// nlohmann's message without its "[json.exception.parse_error.101] parse error at line 1, column 1: "
// prefix, whose position we state ourselves in our own form.
std::string parser_words(const std::string &what) {
    const auto at = what.find("parse error");
    if (at == std::string::npos) return what;
    const auto colon = what.find(": ", at);
    if (colon == std::string::npos) return what;
    return what.substr(colon + 2);
}

// One pass over the text: each event goes to the tree and to the end recorder. Both stop at the same depth.
class PositionedBuilder : public SaxTypes {
public:
    PositionedBuilder(std::string_view text, const std::size_t *taken) : ends(text, taken) {}

    bool null() { return ends.null() && tree.null(); }
    bool boolean(bool v) { return ends.boolean(v) && tree.boolean(v); }
    bool number_integer(number_integer_t v) { return ends.number_integer(v) && tree.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return ends.number_unsigned(v) && tree.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t &s) {
        return ends.number_float(v, s) && tree.number_float(v, s);
    }
    bool string(string_t &v) { return ends.string(v) && tree.string(v); }
    bool binary(binary_t &) { return false; }
    bool start_object(std::size_t n) { return ends.start_object(n) && tree.start_object(n); }
    bool key(string_t &k) { return ends.key(k) && tree.key(k); }
    bool end_object() { return ends.end_object() && tree.end_object(); }
    bool start_array(std::size_t n) { return ends.start_array(n) && tree.start_array(n); }
    bool end_array() { return ends.end_array() && tree.end_array(); }
    bool parse_error(std::size_t position, const std::string &last, const nlohmann::detail::exception &error) {
        return ends.parse_error(position, last, error);
    }

    EndRecorder ends;
    TreeBuilder tree;
};

void assign_ends(const Value &value, const std::vector<Position> &ends, std::size_t &next,
                 std::unordered_map<const Value *, Position> &out) {
    for (const auto &item : value.items()) assign_ends(item, ends, next, out);
    for (const auto &member : value.members()) assign_ends(member.second, ends, next, out);
    if (next < ends.size()) out.emplace(&value, ends[next++]);
}

}  // namespace

std::string describe(Position position) {
    return " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

Result<Document> Document::parse(std::string_view text) {
    std::size_t taken = 0;
    PositionedBuilder builder(text, &taken);
    const EndRecorder &recorder = builder.ends;
    const char *base = text.data();
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(CountingIterator(base, base, &taken),
                                           CountingIterator(base, base + text.size(), &taken), &builder,
                                           nlohmann::json::input_format_t::json, /*strict=*/true,
                                           /*ignore_comments=*/false);
    } catch (const std::exception &error) {
        return fail(std::string(error.what()) + describe(position_after(text, taken)));
    }
    if (!parsed) {
        if (recorder.too_deep)
            return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels" +
                        describe(position_after(text, taken)));
        return fail(parser_words(recorder.error_) + describe(position_after(text, recorder.error_at_)));
    }
    // nlohmann's lexer takes a NUL byte for the end of the input; a raw NUL is never part of JSON text.
    std::optional<Value> tree;
    if (text.find('\0') == std::string_view::npos) tree = builder.tree.take();
    if (!tree) return fail("invalid JSON" + describe(position_after(text, text.size())));

    Document document;
    document.root_ = std::make_unique<Value>(std::move(*tree));
    // Values complete in text order, so one sweep turns the byte counts into lines and columns.
    std::vector<Position> ends;
    ends.reserve(recorder.ends.size());
    LineCounter lines(text);
    for (std::size_t end : recorder.ends) ends.push_back(lines.after(end));
    std::size_t next = 0;
    assign_ends(*document.root_, ends, next, document.ends_);
    return document;
}

Position Document::end_of(const Value &value) const {
    auto found = ends_.find(&value);
    return found == ends_.end() ? Position{} : found->second;
}

}  // namespace quorix::json
