// The capabilities a connection asks the workspace service for, and the most it may be granted.
//
// A new connection sends its list, in this order, when it starts an authorization; every granted or renewed
// credential is then held against the same list. Scopes are compared as exact byte strings: no case folding,
// no trimming.
#pragma once

#include <array>
#include <string_view>

namespace quorix::auth {

// A personal connection: exactly these three.
inline constexpr std::array<std::string_view, 3> kPersonalScopes = {"assistant:read", "assistant:write", "voice:read"};

// A workspace connection: asked for, and the only ones it may hold.
inline constexpr std::array<std::string_view, 9> kWorkspaceScopes = {
    "travel:read", "tasks:read",  "emf:read",   "emf:draft",     "emf:approve",
    "tasks:write", "memory:read", "voice:read", "meetings:write",
};

}  // namespace quorix::auth
