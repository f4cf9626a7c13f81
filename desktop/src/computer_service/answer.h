// What the computer-use server sends back, before it becomes HTTP.
//
// Handlers answer JSON: a success object or an `ApiError` as {"error": message}, both with
// "Cache-Control: no-store". The JSON body reader refuses a body in plain text and without Cache-Control,
// and the server's own answers to unknown paths and methods carry neither a body nor Cache-Control.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quorix::computer {

// The error of every handler: an HTTP status and the message shown to the client.
struct ApiError {
    unsigned status = 500;
    std::string message;
};

template <class T>
using ApiResult = Result<T, ApiError>;

// Answer bodies keep their keys in the order they are written.
using Json = nlohmann::ordered_json;

struct Answer {
    unsigned status = 200;
    std::string content_type;  // empty: no body
    std::string body;
    bool no_store = false;     // Cache-Control: no-store
    std::string allow;         // the Allow header of a 405; empty: none
};

// 200 with the object, no-store.
Answer json_answer(const Json &body);
// The error's status with {"error": message}, no-store.
Answer error_answer(const ApiError &error);
// A handler's outcome.
Answer handler_answer(const ApiResult<Json> &outcome);
// status with the text as text/plain, without Cache-Control.
Answer plain_answer(unsigned status, std::string text);
// status without a body or Cache-Control.
Answer empty_answer(unsigned status);

}  // namespace quorix::computer
