// The own origin's scheme handler: quorix://localhost/<path> answers the page the resolver gives for the
// path, with its content type and, as a response header, its content security policy. Any other host, a
// method other than GET, or a path the resolver does not know is answered 404.
//
// The scheme is registered as secure (pages are a secure context and keep their local storage).
// `frame-ancestors` and X-Frame-Options are not enforced by WebKitGTK on custom-scheme responses, so nothing
// may rely on them to keep own pages out of foreign frames.
#pragma once

#include "shell/shell.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace quorix::shell {

// `pages` must outlive the context.
void register_page_scheme(WebKitWebContext *context, const PageResolver *pages);

}  // namespace quorix::shell
