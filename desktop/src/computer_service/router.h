// The route table of the computer-use server and the two steps a connection takes through it.
//
// When a request's head has been read, `route` finds the route by exact path and method: an unknown path
// answers 404, another method on a known path 405, and a POST route whose Content-Type is not JSON 415, all
// before the body is read. Once the body is in, `handle` runs the JSON body reader of a POST route (its
// refusals come before the handler, so before the bearer-token check) and then the handler, which answers
// JSON with Cache-Control "no-store".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "async_runtime/runtime.h"
#include "computer_service/answer.h"
#include "computer_service/state.h"

namespace quorix::computer {

struct Route {
    std::string_view method;
    std::string_view path;
    bool reads_body = false;  // a POST route: its body is a JSON request read before the handler
    std::function<async::Task<Answer>(const ComputerState &, const RequestHead &, std::string body)> handle;
};

class Router {
public:
    explicit Router(std::shared_ptr<const ComputerState> state);

    // The route for a request's head, or the answer given without reading its body (404, 405, 415).
    std::variant<const Route *, Answer> route(const RequestHead &request) const;

    // The route's answer to the whole request.
    async::Task<Answer> handle(const Route &route, const RequestHead &request, std::string body) const;

private:
    std::shared_ptr<const ComputerState> state_;
    std::vector<Route> routes_;
};

}  // namespace quorix::computer
