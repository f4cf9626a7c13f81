#include "computer_service/answer.h"

#include "json/writer.h"

namespace quorix::computer {

namespace {
Answer json_with_status(unsigned status, const Json &body) {
    Answer answer = empty_answer(status);
    answer.content_type = "application/json";
    answer.body = json::dump(body);
    answer.no_store = true;
    return answer;
}
}  // namespace

Answer json_answer(const Json &body) { return json_with_status(200, body); }

Answer error_answer(const ApiError &error) { return json_with_status(error.status, Json{{"error", error.message}}); }

Answer handler_answer(const ApiResult<Json> &outcome) {
    return outcome ? json_answer(*outcome) : error_answer(outcome.error());
}

Answer plain_answer(unsigned status, std::string text) {
    Answer answer = empty_answer(status);
    answer.content_type = "text/plain; charset=utf-8";
    answer.body = std::move(text);
    return answer;
}

Answer empty_answer(unsigned status) {
    Answer answer;
    answer.status = status;
    return answer;
}

}  // namespace quorix::computer
