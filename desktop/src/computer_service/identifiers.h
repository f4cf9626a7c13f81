// Identifiers the service makes (the bearer token of a start, later lease ids): random version 4 UUIDs
// written as 32 lower-case hexadecimal digits without hyphens, from the system's secure random source.
#pragma once

#include <string>

#include "base/result.h"

namespace quorix::computer {

// A new identifier, or an error text when the secure random source fails.
Result<std::string> new_identifier();

}  // namespace quorix::computer
