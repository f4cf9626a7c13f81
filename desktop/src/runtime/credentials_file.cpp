#include "runtime/credentials_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include "access_token/access_token.h"
#include "atomic_file/atomic_file.h"
#include "runtime/atomic_write.h"
#include "runtime/messages.h"
#include "text/utf8.h"

namespace quorix::runtime {
namespace {

using Lines = std::vector<std::string>;

constexpr std::string_view kFreshLayout = "version: 1\nrefs:\n";
constexpr std::string_view kApiTokenKey = "QUORIX_API_TOKEN";
constexpr std::string_view kMemoryTokenKey = "QUORIX_MEMORY_READ_TOKEN";

Lines split_lines(std::string_view text) {
    Lines lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

std::string_view body(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

bool in_refs_block(std::string_view line) {
    const std::string_view content = text::trim_whitespace(line);
    return content.empty() || content.front() == '#' || text::starts_with_whitespace(line);
}

// Exactly two spaces of indent, the variable name and a colon.
bool is_token_line(std::string_view line) {
    return line.starts_with("  QUORIX_API_TOKEN:") || line.starts_with("  QUORIX_MEMORY_READ_TOKEN:");
}

// The index just past the refs block that starts after line `refs`.
std::size_t block_end(const Lines &lines, std::size_t refs) {
    std::size_t end = refs + 1;
    while (end < lines.size() && in_refs_block(lines[end])) ++end;
    return end;
}

std::string token_line(std::string_view key, std::string_view token) {
    return "  " + std::string(key) + ": \"" + std::string(token) + "\"\n";
}

}  // namespace

bool is_runtime_credential(std::string_view token) {
    return token.size() >= access_token::kPrefix.size() + 1 && token.starts_with(access_token::kPrefix) &&
           std::all_of(token.begin(), token.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
           });
}

Status update_quorix_credentials(const std::filesystem::path &path, std::string_view token, bool include_memory_token) {
    if (!is_runtime_credential(token)) return fail(std::string(messages::kInvalidCredential));
    auto read = atomic_file::read_text(path);
    if (!read) return fail(messages::could_not_read_credentials(read.error()));
    const std::string text = read->value_or(std::string(kFreshLayout));

    Lines lines = split_lines(text);
    if (lines.empty() || text::trim_whitespace(text) == "{}") {
        lines = split_lines(kFreshLayout);
    } else if (lines.back().back() != '\n') {
        lines.back() += '\n';
    }

    auto refs = std::find_if(lines.begin(), lines.end(), [](const std::string &line) {
        return body(line) == "refs:" || body(line) == "refs: {}";
    });
    if (refs == lines.end()) refs = lines.insert(lines.end(), "refs:\n");
    if (body(*refs) == "refs: {}") *refs = "refs:\n";
    const auto refs_index = static_cast<std::size_t>(refs - lines.begin());

    const auto block_begin = lines.begin() + static_cast<std::ptrdiff_t>(refs_index + 1);
    const auto old_end = lines.begin() + static_cast<std::ptrdiff_t>(block_end(lines, refs_index));
    lines.erase(std::remove_if(block_begin, old_end, [](const std::string &line) { return is_token_line(line); }), old_end);

    Lines tokens = {token_line(kApiTokenKey, token)};
    if (include_memory_token) tokens.push_back(token_line(kMemoryTokenKey, token));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(block_end(lines, refs_index)), tokens.begin(), tokens.end());

    std::string out;
    for (const auto &line : lines) out += line;
    return write_file_atomic(path, out, messages::kCredentialsLabel);
}

}  // namespace quorix::runtime
