/*
 * Joins the environment's proxy exceptions and the loopback names into one comma-separated list.
 */
#include "net/no_proxy.h"

#include <cstdlib>

namespace quorix::net {

std::string no_proxy_with_loopback() {
    const char *configured = std::getenv("no_proxy");
    // An empty lower-case variable counts as unset, so the upper-case one still applies.
    if (configured == nullptr || *configured == '\0') configured = std::getenv("NO_PROXY");
    std::string list = configured != nullptr ? configured : "";
    // libcurl treats the star as a wildcard only when it is the whole list, so nothing may be
    // appended to it.
    if (list == "*") return list;
    if (!list.empty()) list += ",";
    return list + "localhost,127.0.0.1,::1";
}

}  // namespace quorix::net
