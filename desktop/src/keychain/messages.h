// Every sentence of the keychain module, in one place: for each kind of item its service and the four
// sentences of its reads, stores and deletes, then the sentences of the personal-connection lookup. The
// small differences between kinds are deliberate: callers and pages show them unchanged.
#pragma once

#include <string>
#include <string_view>

#include "base/sentence.h"

namespace quorix::keychain::messages {

struct ItemKind {
    std::string_view service;
    std::string_view read;      // followed by ": {error}"
    std::string_view not_utf8;  // complete sentence
    std::string_view store;     // followed by ": {error}"
    std::string_view remove;    // followed by ": {error}"
};

inline constexpr ItemKind kWorkspaceToken{
    "ai.quorix.desktop.workspace-token",
    "Could not read the Quorix credential from Keychain",
    "The Quorix Keychain credential is not valid UTF-8",
    "Could not store the Quorix credential in Keychain",
    "Could not remove the Quorix credential from Keychain",
};

inline constexpr ItemKind kWorkspaceRefreshToken{
    "ai.quorix.desktop.workspace-refresh-token",
    "Could not read the Quorix refresh credential from Keychain",
    "The Quorix refresh credential is not valid UTF-8",
    "Could not store the Quorix refresh credential in Keychain",
    "Could not remove the Quorix refresh credential from Keychain",
};

inline constexpr ItemKind kPersonalToken{
    "ai.quorix.desktop.personal-token",
    "Could not read the Quorix personal credential from Keychain",
    "The Quorix personal Keychain credential is not valid UTF-8",
    "Could not store the Quorix personal credential in Keychain",
    "Could not remove the Quorix personal credential from Keychain",
};

// Read and stored only by the browser link; never deleted.
inline constexpr ItemKind kBrowserLinkToken{
    "ai.quorix.desktop.browser-link-token",
    "Could not read the Quorix Link credential from Keychain",
    "The Quorix Link Keychain credential is not valid UTF-8",
    "Could not store the Quorix Link credential in Keychain",
    {},
};
inline constexpr std::string_view kBrowserLinkAccount = "device";

using quorix::with_cause;

inline constexpr std::string_view kNoIdentity = "Connect this Quorix account before managing its assistant";
inline constexpr std::string_view kIdentityExpired =
    "This Quorix account connection expired and needs to be connected again";
inline constexpr std::string_view kNoPersonalToken = "This Quorix account needs to be connected again";

}  // namespace quorix::keychain::messages
