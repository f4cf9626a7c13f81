/*
 * Builds the JavaScript for both script worlds and converts between JSON text and the C++ call,
 * result and event values. A page's call goes from `invoke` through a DOM event to the bridge
 * script, which posts its text to the native handler; `parse_call` reads that text, and
 * `reply_text` makes the answer, which the bridge tags with the call's id and dispatches back.
 * Native events come in another way: `event_script` yields a statement calling the function that
 * the bridge script put on its own window.
 */
#include "gtk_shell/bridge.h"

#include "json/strict_reader.h"

namespace quorix::shell::bridge {

namespace {

// The call's id stays in this script: it is read from the message and merged into the reply, so
// native code never handles it. A call whose detail is not a string or not JSON is dropped without
// a reply, since there is no id to answer to.
const char kBridgeScript[] = R"JS((() => {
  'use strict';
  if (window.top !== window || location.protocol !== 'quorix:' || location.host !== 'localhost') return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.quorix;
  if (!handler) return;
  const doc = document;
  const send = (type, detail) => doc.dispatchEvent(new CustomEvent(type, { detail }));
  doc.addEventListener('@CALL@', (event) => {
    if (typeof event.detail !== 'string') return;
    let id;
    try { id = JSON.parse(event.detail).id; } catch (_) { return; }
    const answer = (reply) => send('@REPLY@', JSON.stringify(Object.assign({ id }, reply)));
    handler.postMessage(event.detail).then(
      (text) => answer(JSON.parse(text)),
      (error) => answer({ ok: false, error: String(error && error.message ? error.message : error) }));
  });
  window.__quorixDeliver = (text) => send('@EVENT@', text);
})();
)JS";

// JSON, CustomEvent and encodeURIComponent are captured up front, so a page that later replaces
// them does not change this code. A pending entry is deleted before it settles, so a second reply
// with the same id is ignored. Handlers run from a copy of the list because one may unlisten
// meanwhile, and a handler's exception is rethrown from a timer so that the others still run.
const char kPageScript[] = R"JS((() => {
  'use strict';
  const doc = document;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const Custom = CustomEvent;
  const encode = encodeURIComponent;
  const assetBase = @ASSET_BASE@;
  const pending = new Map();
  const listeners = new Map();
  let next = 1;
  doc.addEventListener('@REPLY@', (event) => {
    let reply;
    try { reply = parse(event.detail); } catch (_) { return; }
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if (reply.ok) waiting.resolve(reply.value); else waiting.reject(reply.error);
  });
  doc.addEventListener('@EVENT@', (event) => {
    let message;
    try { message = parse(event.detail); } catch (_) { return; }
    const handlers = listeners.get(message.event);
    if (!handlers) return;
    for (const handler of [...handlers.values()]) {
      try { handler({ event: message.event, payload: message.payload }); }
      catch (error) { setTimeout(() => { throw error; }); }
    }
  });
  const quorix = Object.freeze({
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        const id = next++;
        let detail;
        try { detail = stringify({ id, name: String(name), args: args === undefined ? {} : args }); }
        catch (error) { reject(String(error)); return; }
        pending.set(id, { resolve, reject });
        doc.dispatchEvent(new Custom('@CALL@', { detail }));
      });
    },
    listen(event, handler) {
      if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
      const name = String(event);
      const id = next++;
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name).set(id, handler);
      return Promise.resolve(() => {
        const handlers = listeners.get(name);
        if (handlers) handlers.delete(id);
      });
    },
    assetUrl(path) {
      if (assetBase === null) throw new Error('this window has no asset protocol');
      return assetBase + encode(String(path));
    },
  });
  Object.defineProperty(window, 'quorix', { value: quorix, enumerable: true });
})();
)JS";

constexpr const char *kBadCall = "invalid command call";

std::string dump(const nlohmann::json &value) {
    // Text from outside (a file name, a device name) may not be valid UTF-8: replace, never throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The scripts name the DOM event types through placeholders, so the types are written once, in bridge.h.
std::string with_event_types(std::string script) {
    const std::pair<std::string_view, std::string_view> kTypes[] = {
        {"@CALL@", kCallEvent}, {"@REPLY@", kReplyEvent}, {"@EVENT@", kEventEvent}};
    for (const auto &[placeholder, type] : kTypes) {
        // The search resumes at the text just inserted; it ends because no event type contains a
        // placeholder.
        for (std::size_t at = script.find(placeholder); at != std::string::npos; at = script.find(placeholder, at))
            script.replace(at, placeholder.size(), type);
    }
    return script;
}

}  // namespace

const std::string &bridge_script() {
    static const std::string script = with_event_types(kBridgeScript);
    return script;
}

std::string page_script(std::string_view asset_base_url) {
    std::string script = with_event_types(kPageScript);
    constexpr std::string_view placeholder = "@ASSET_BASE@";
    // The dump supplies the quotes and escapes that make the address a JavaScript string literal.
    // The template must contain the placeholder, or `replace` throws on the missing position.
    script.replace(script.find(placeholder), placeholder.size(),
                   asset_base_url.empty() ? "null" : dump(std::string(asset_base_url)));
    return script;
}

Result<CallMessage> parse_call(std::string_view text) {
    std::optional<json::Value> message = json::parse(text);
    if (!message || !message->is_object()) return fail(kBadCall);
    const json::Value *name = message->last("name");
    if (!name || !name->as_string()) return fail(kBadCall);
    const json::Value *args = message->last("args");
    // The args may be any JSON value here; their shape is left to the command.
    return CallMessage{*name->as_string(), args ? args->to_json() : nlohmann::json::object()};
}

std::string reply_text(const CommandResult &result) {
    if (result) return dump({{"ok", true}, {"value", result.value()}});
    return dump({{"ok", false}, {"error", result.error()}});
}

std::string event_script(std::string_view event, const nlohmann::json &payload) {
    // The message is dumped twice: first to JSON text, then that text to a quoted literal, as
    // `__quorixDeliver` takes a string. Event x with payload 1 gives {"event":"x","payload":1},
    // then "{\"event\":\"x\",\"payload\":1}".
    std::string message = dump({{"event", std::string(event)}, {"payload", payload}});
    return "window.__quorixDeliver && window.__quorixDeliver(" + dump(message) + ");";
}

}  // namespace quorix::shell::bridge
