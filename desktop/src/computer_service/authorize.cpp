#include "computer_service/authorize.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <string_view>

namespace quorix::computer {

namespace {
bool visible_or_tab(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}
}  // namespace

Result<void, ApiError> authorize(const RequestHead &request, const ComputerState &state) {
    std::string_view value;
    if (request.authorization && visible_or_tab(*request.authorization)) value = *request.authorization;
    const std::string expected = "Bearer " + state.token;
    if (value.size() != expected.size() || CRYPTO_memcmp(value.data(), expected.data(), expected.size()) != 0)
        return fail(ApiError{401, "unauthorized"});
    return {};
}

}  // namespace quorix::computer
