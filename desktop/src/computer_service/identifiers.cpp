#include "computer_service/identifiers.h"

#include "random/random.h"

namespace quorix::computer {

Result<std::string> new_identifier() { return random::uuid_v4_hex(); }

}  // namespace quorix::computer
