// The bearer-token check of every route but /health.
//
// The first Authorization header must read exactly "Bearer {token}": no other scheme spelling, no extra or
// trailing blanks, no other header. A value with a byte outside visible ASCII and tab counts as no value.
// The comparison takes the same time wherever the values differ, so the token cannot be guessed byte by byte.
#pragma once

#include "computer_service/answer.h"
#include "computer_service/state.h"

namespace quorix::computer {

// Success, or ApiError 401 "unauthorized".
Result<void, ApiError> authorize(const RequestHead &request, const ComputerState &state);

}  // namespace quorix::computer
