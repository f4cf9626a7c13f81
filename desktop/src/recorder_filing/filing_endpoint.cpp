/*
 * Parses the saved address, refuses one unfit for the token and rewrites the rest.
 */
#include "recorder_filing/filing_endpoint.h"

#include "recorder_filing/messages.h"
#include "url/url.h"

namespace quorix::recorder_filing {

Result<std::string> filing_endpoint(std::string_view api_base) {
    auto parsed = url::parse(api_base);
    if (!parsed) return fail(messages::invalid_api_address(parsed.error()));
    url::Url address = std::move(parsed).value();
    // Judges the parsed parts, not the raw text, so the scheme and host tested are those href
    // writes out.
    if (address.scheme != "https" || !address.host || !address.username.empty() || !address.password.empty())
        return fail(std::string(messages::kInsecureApiAddress));
    address.path = std::string(kMeetingsPath);
    address.query.reset();
    address.fragment.reset();
    return address.href();
}

}  // namespace quorix::recorder_filing
