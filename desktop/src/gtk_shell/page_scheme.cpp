/*
 * Answers WebKit's requests for the own scheme from the page resolver. serve checks method and
 * host, asks the resolver for the path, and passes either the page or a plain 404 to respond,
 * which finishes the request before serve returns.
 */
#include "gtk_shell/page_scheme.h"

#include "gtk_shell/gobject_ptr.h"

#include <webkit2/webkit2.h>

#include <cstring>

namespace quorix::shell {

namespace {

// g_bytes_new copies the body, so the page may be gone by the time WebKit reads the stream. The
// stream holds its own reference to the bytes.
void respond(WebKitURISchemeRequest *request, int status, const Page &page) {
    GBytes *bytes = g_bytes_new(page.body.data(), page.body.size());
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(page.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), page.content_type.c_str());
    SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!page.content_security_policy.empty())
        soup_message_headers_append(headers, "Content-Security-Policy", page.content_security_policy.c_str());
    // The response takes over the headers.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

bool on_own_host(WebKitURISchemeRequest *request) {
    GUri *uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char *host = g_uri_get_host(uri);
    bool own = host && std::string_view(host) == kPageHost && g_uri_get_port(uri) == -1 && !g_uri_get_userinfo(uri);
    g_uri_unref(uri);
    return own;
}

void serve(WebKitURISchemeRequest *request, gpointer data) {
    const PageResolver &pages = *static_cast<const PageResolver *>(data);
    const char *method = webkit_uri_scheme_request_get_http_method(request);
    std::optional<Page> page;
    // A missing method counts as GET. An empty resolver is tested here because calling an empty
    // std::function throws.
    if ((!method || std::strcmp(method, "GET") == 0) && on_own_host(request) && pages) {
        const char *path = webkit_uri_scheme_request_get_path(request);
        page = pages(path && *path ? path : "/");
    }
    if (page)
        respond(request, 200, *page);
    else
        respond(request, 404, Page{"not found", "text/plain", ""});
}

}  // namespace

void register_page_scheme(WebKitWebContext *context, const PageResolver *pages) {
    // WebKit keeps the bare pointer and gets no destroy function, so ownership stays with the
    // caller. The const_cast only fits the gpointer parameter; serve restores the const.
    webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), serve,
                                           const_cast<PageResolver *>(pages), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          std::string(kPageScheme).c_str());
}

}  // namespace quorix::shell
