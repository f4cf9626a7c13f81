#include "computer_service/router.h"

#include "computer_service/actions.h"
#include "computer_service/launch.h"
#include "computer_service/leases.h"
#include "computer_service/observation.h"
#include "computer_service/requests.h"
#include "computer_service/targets.h"

namespace quorix::computer {

namespace {

template <class T>
using Handler = async::Task<ApiResult<Json>> (*)(const ComputerState &, const RequestHead &, T);

// A POST route: the JSON body reader, then the handler.
template <class T, BodyReader<T> Read, Handler<T> Handle>
async::Task<Answer> with_json_body(const ComputerState &state, const RequestHead &request, std::string body) {
    auto parsed = read_json_body(body, Read);
    if (!parsed) co_return parsed.error();
    auto outcome = co_await Handle(state, request, std::move(parsed.value()));
    co_return handler_answer(outcome);
}

async::Task<Answer> health_route(const ComputerState &, const RequestHead &, std::string) {
    Json health = Json::object();
    health["ok"] = true;
    health["platform"] = "macos";
    co_return json_answer(health);
}

async::Task<Answer> targets_route(const ComputerState &state, const RequestHead &request, std::string) {
    auto outcome = co_await targets(state, request);
    co_return handler_answer(outcome);
}

std::vector<Route> route_table() {
    return {
        {"GET", "/health", false, health_route},
        {"GET", "/v1/targets", false, targets_route},
        {"POST", "/v1/leases", true, with_json_body<LeaseRequest, read_lease_request, create_lease>},
        {"POST", "/v1/observe", true, with_json_body<LeaseUseRequest, read_lease_use_request, observe>},
        {"POST", "/v1/act", true, with_json_body<ActRequest, read_act_request, act>},
        {"POST", "/v1/launch", true, with_json_body<LaunchRequest, read_launch_request, launch>},
        {"POST", "/v1/release", true, with_json_body<LeaseUseRequest, read_lease_use_request, release>},
    };
}

}  // namespace

Router::Router(std::shared_ptr<const ComputerState> state) : state_(std::move(state)), routes_(route_table()) {}

std::variant<const Route *, Answer> Router::route(const RequestHead &request) const {
    std::string allow;
    for (const auto &route : routes_) {
        if (route.path != request.path) continue;
        if (route.method == request.method) {
            if (route.reads_body && !is_json_content_type(request.content_type)) return unsupported_content_type();
            return &route;
        }
        if (!allow.empty()) allow += ",";
        allow += route.method;
    }
    if (allow.empty()) return empty_answer(404);
    Answer refused = empty_answer(405);
    refused.allow = std::move(allow);
    return refused;
}

async::Task<Answer> Router::handle(const Route &route, const RequestHead &request, std::string body) const {
    Answer answer = co_await route.handle(*state_, request, std::move(body));
    co_return answer;
}

}  // namespace quorix::computer
