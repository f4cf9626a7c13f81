/*
 * Installs and lists cookies through WebKit's cookie manager, translating between the shell's
 * Cookie and libsoup's SoupCookie. Both calls follow one path: a lambda given to start_on_main
 * starts the WebKit operation with a heap copy of the completion callback as user data, and
 * on_added or on_listed takes that copy back, finishes the operation and passes on the outcome.
 * The awaiting coroutine then flattens two layers of result into one. Without a manager, neither
 * call gets as far as the main thread.
 */
#include "gtk_shell/webkit_cookie_store.h"

#include "shell/main_thread.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

namespace quorix::shell {

namespace {

using Done = std::function<void(Result<std::vector<Cookie>>)>;
using InstallDone = std::function<void(Status)>;

SoupSameSitePolicy soup_policy(SameSite same_site) {
    switch (same_site) {
    case SameSite::none: return SOUP_SAME_SITE_POLICY_NONE;
    case SameSite::lax: return SOUP_SAME_SITE_POLICY_LAX;
    case SameSite::strict: return SOUP_SAME_SITE_POLICY_STRICT;
    case SameSite::unspecified: break;
    }
    return SOUP_SAME_SITE_POLICY_LAX;
}

// The caller owns the returned cookie and must release it with soup_cookie_free. The max-age of -1
// makes it a session cookie, which it stays unless an expiry is set below.
SoupCookie *to_soup(const Cookie &cookie) {
    SoupCookie *soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                       cookie.path.c_str(), -1);
    if (cookie.expires) {
        // Fractions of a second are dropped: an expiry 1000.9 s after the epoch becomes 1000.
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(cookie.expires->time_since_epoch());
        GDateTime *expires = g_date_time_new_from_unix_utc(seconds.count());
        soup_cookie_set_expires(soup, expires);
        g_date_time_unref(expires);
    }
    soup_cookie_set_http_only(soup, cookie.http_only);
    soup_cookie_set_secure(soup, cookie.secure);
    if (cookie.same_site != SameSite::unspecified) soup_cookie_set_same_site_policy(soup, soup_policy(cookie.same_site));
    return soup;
}

Cookie from_soup(SoupCookie *soup) {
    Cookie cookie;
    cookie.name = soup_cookie_get_name(soup);
    cookie.value = soup_cookie_get_value(soup);
    cookie.domain = soup_cookie_get_domain(soup);
    cookie.path = soup_cookie_get_path(soup);
    if (GDateTime *expires = soup_cookie_get_expires(soup))
        cookie.expires = std::chrono::system_clock::time_point(std::chrono::seconds(g_date_time_to_unix(expires)));
    cookie.http_only = soup_cookie_get_http_only(soup);
    cookie.secure = soup_cookie_get_secure(soup);
    switch (soup_cookie_get_same_site_policy(soup)) {
    case SOUP_SAME_SITE_POLICY_NONE: cookie.same_site = SameSite::none; break;
    case SOUP_SAME_SITE_POLICY_LAX: cookie.same_site = SameSite::lax; break;
    case SOUP_SAME_SITE_POLICY_STRICT: cookie.same_site = SameSite::strict; break;
    }
    return cookie;
}

// Consumes the error: the message is copied out before g_error_free, so the caller must not touch
// the pointer afterwards. Null gives a fixed text.
std::string error_text(GError *error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

void on_added(GObject *source, GAsyncResult *result, gpointer data) {
    // Takes back the callback that install allocated with new, so it is freed on either outcome.
    std::unique_ptr<InstallDone> done(static_cast<InstallDone *>(data));
    GError *error = nullptr;
    if (webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error))
        (*done)(Status{});
    else
        (*done)(fail(error_text(error)));
}

void on_listed(GObject *source, GAsyncResult *result, gpointer data) {
    std::unique_ptr<Done> done(static_cast<Done *>(data));
    GError *error = nullptr;
    GList *list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    // The error decides, not the list: an empty store gives a null list, which is a success with
    // no cookies.
    if (error) {
        (*done)(fail(error_text(error)));
        return;
    }
    std::vector<Cookie> cookies;
    for (GList *entry = list; entry; entry = entry->next) cookies.push_back(from_soup(static_cast<SoupCookie *>(entry->data)));
    // from_soup has copied the strings, so the list and its cookies can go before the vector is
    // handed over.
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    (*done)(std::move(cookies));
}

}  // namespace

constexpr const char *kNoStore = "the cookie store belongs to the primary instance";

// The work for the main thread is a named local, not a temporary inside the co_await expression: GCC 12
// destroys such temporaries twice.
async::Task<Status> WebKitCookieStore::install(Cookie cookie) {
    WebKitCookieManager *manager = manager_;
    if (!manager) co_return fail(kNoStore);
    auto start = [manager, cookie = std::move(cookie)](InstallDone done) {
        SoupCookie *soup = to_soup(cookie);
        webkit_cookie_manager_add_cookie(manager, soup, nullptr, on_added, new InstallDone(std::move(done)));
        soup_cookie_free(soup);
    };
    // Two layers: the outer Result fails when start_on_main reports an error, the inner Status is
    // what on_added passed on.
    Result<Status> outcome = co_await start_on_main<Status>(std::move(start));
    if (!outcome) co_return fail(outcome.error());
    co_return outcome.value();
}

async::Task<Result<std::vector<Cookie>>> WebKitCookieStore::all() {
    WebKitCookieManager *manager = manager_;
    if (!manager) co_return fail(kNoStore);
    auto start = [manager](Done done) {
        webkit_cookie_manager_get_all_cookies(manager, nullptr, on_listed, new Done(std::move(done)));
    };
    Result<Result<std::vector<Cookie>>> outcome = co_await start_on_main<Result<std::vector<Cookie>>>(std::move(start));
    if (!outcome) co_return fail(outcome.error());
    co_return std::move(outcome).value();
}

}  // namespace quorix::shell
