#include <array>

#include <openssl/evp.h>

#include "profiles/profiles.h"

namespace quorix::profiles {
namespace {

std::array<unsigned char, 32> sha256(std::string_view text) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    // One-shot SHA-256 cannot fail short of an allocation failure inside OpenSSL.
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

std::string hex_prefix(std::string_view text, std::size_t bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto digest = sha256(text);
    std::string out;
    out.reserve(bytes * 2);
    for (std::size_t i = 0; i < bytes; ++i) {
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 0x0F];
    }
    return out;
}

// ASCII letters (lowered) and digits stay, every other byte is a separator; separators fold into single
// hyphens between pieces. Multi-byte characters become separators byte by byte, which folds the same way.
std::string fold_slug(std::string_view slug) {
    std::string out;
    bool pending_hyphen = false;
    for (char c : slug) {
        const bool digit = c >= '0' && c <= '9';
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (!digit && !lower && !upper) {
            pending_hyphen = true;
            continue;
        }
        if (pending_hyphen && !out.empty()) out += '-';
        pending_hyphen = false;
        out += upper ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

}  // namespace

std::string profile_id(std::string_view workspace_slug, std::string_view user_id) {
    std::string slug = fold_slug(workspace_slug);
    if (slug.empty()) slug = "workspace";
    return slug + "-" + hex_prefix(user_id, 4);
}

std::string personal_token_id(std::string_view user_id) { return "personal-" + hex_prefix(user_id, 12); }

}  // namespace quorix::profiles
