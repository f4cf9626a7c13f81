// The shape of every error sentence with a lower-level cause: the sentence, a colon, a blank and the cause
// ("Could not stage the Quorix workspace registry: File exists").
#pragma once

#include <string>
#include <string_view>

namespace quorix {

inline std::string with_cause(std::string_view sentence, std::string_view cause) {
    std::string out(sentence);
    out += ": ";
    out += cause;
    return out;
}

}  // namespace quorix
