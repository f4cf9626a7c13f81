#include "config/content_security_policy.h"

#include <initializer_list>

namespace quorix::config {

namespace {

void add_directive(std::string &policy, std::string_view name, std::initializer_list<std::string_view> fixed,
                   std::span<const std::string_view> extra = {}) {
    if (!policy.empty()) policy += "; ";
    policy += name;
    for (std::string_view source : fixed) {
        policy += ' ';
        policy += source;
    }
    for (std::string_view source : extra) {
        if (source.empty()) continue;
        policy += ' ';
        policy += source;
    }
}

}  // namespace

std::string content_security_policy(std::span<const std::string_view> script_sources,
                                    std::string_view media_origin) {
    std::string policy;
    add_directive(policy, "default-src", {"'self'"});
    add_directive(policy, "script-src", {"'self'"}, script_sources);
    add_directive(policy, "style-src", {"'self'", "'unsafe-inline'"});
    add_directive(policy, "img-src", {"'self'", "data:"});
    add_directive(policy, "media-src", {"'self'", "asset:"}, std::span<const std::string_view>(&media_origin, 1));
    add_directive(policy, "connect-src", {"'self'", "ipc:"});
    return policy;
}

}  // namespace quorix::config
