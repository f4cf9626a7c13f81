// Values drawn from the system's secure random source (OpenSSL's generator): the identifiers and secrets the
// programs make for themselves, such as bearer tokens and pairing tokens.
#pragma once

#include <string>

#include "base/result.h"

namespace quorix::random {

// A new version-4 UUID written as 32 lower-case hexadecimal digits without hyphens; the error text "the
// system's secure random source failed" when no secure random bytes can be had.
Result<std::string> uuid_v4_hex();

}  // namespace quorix::random
