// Which hosts the HTTP clients reach without the environment's proxy.
//
// libcurl takes its proxy from `http_proxy`/`https_proxy` and its exceptions from `no_proxy`; setting
// CURLOPT_NOPROXY replaces the environment's list instead of adding to it. Requests to this machine must never
// leave it through a proxy (a test's loopback service, a local runtime), so the loopback names are appended to
// whatever the environment lists.
#pragma once

#include <string>

namespace quorix::net {

// `no_proxy` (else `NO_PROXY`) followed by "localhost,127.0.0.1,::1"; "*" stays "*".
std::string no_proxy_with_loopback();

}  // namespace quorix::net
