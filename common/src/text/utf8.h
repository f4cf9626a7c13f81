// UTF-8 checks for text that arrives from outside (the engine's standard input).
//
// Validation follows RFC 3629 strictly: no overlong forms, no surrogates, nothing above U+10FFFF, no cut
// sequences. Trimming removes the characters Unicode marks White_Space, the way line-oriented readers of
// the protocol expect "whitespace" to include a carriage return or a no-break space around a line, and as
// the speech-recognition text is trimmed.
#pragma once

#include <string>
#include <string_view>

namespace quorix::text {

bool is_valid_utf8(std::string_view bytes);

// The bytes as valid UTF-8: each maximal ill-formed subsequence becomes one U+FFFD (the Unicode standard's
// recommended practice), so a cut multi-byte character costs one replacement and the next character survives.
// For text from outside (device names, model file headers, speech-recognition tokens).
std::string lossy_utf8(std::string_view bytes);

// text without leading and trailing characters of Unicode's White_Space property (from ICU). An invalid
// sequence counts as U+FFFD, which is not white space.
std::string_view trim_whitespace(std::string_view text);

// Whether the text's first character has the White_Space property.
bool starts_with_whitespace(std::string_view text);

// The first word of the text: leading White_Space characters skipped, then everything up to the next one (or
// the end). Empty when the text holds nothing but white space. An invalid sequence counts as U+FFFD.
std::string_view first_word(std::string_view text);

// The text with its first character upper-cased by Unicode's full case mapping (root locale), which may give
// more than one character ("\u00df" becomes "SS"); the rest is unchanged. A text that does not start with a
// valid UTF-8 sequence is returned as it is.
std::string uppercase_first(std::string_view text);

}  // namespace quorix::text
