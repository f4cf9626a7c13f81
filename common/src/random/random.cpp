/*
 * Draws 16 random bytes, overwrites the six bits that a version-4 UUID fixes, and spells each byte
 * as two digits, high half first, which leaves 122 random bits.
 */
#include "random/random.h"

#include <openssl/rand.h>

#include <array>

namespace quorix::random {

Result<std::string> uuid_v4_hex() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return fail("the system's secure random source failed");
    // A byte of 0xff becomes 0x4f, so the 13th digit is always 4.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    // A byte of 0xff becomes 0xbf; the 17th digit is always 8, 9, a or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0f];
    }
    return out;
}

}  // namespace quorix::random
