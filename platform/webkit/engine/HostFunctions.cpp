// The host functions a page's DOM script calls (its `native` object). Content thread.
#include "platform/webkit/engine/Page.h"

#include <js/Array.h>

#include "platform/foundation/Clock.h"
#include "platform/network/URLSession.h"
#include "platform/webkit/engine/CORS.h"
#include "platform/webkit/engine/HTMLTree.h"
#include "platform/webkit/engine/Layout.h"

namespace tvx::engine {

namespace {

// A missing, undefined or null argument reads as an empty string. A caller that must tell "absent"
// from "empty" tests the argument itself first, as nativeFrameNavigate does for srcdoc.
std::string argString(JSContext* cx, const JS::CallArgs& args, unsigned i) {
  if (i >= args.length() || args[i].isNullOrUndefined()) return {};
  return toUTF8(cx, args[i]);
}

// False goes back to the engine as a failed call, so a host function can return this result
// directly.
bool returnString(JSContext* cx, const JS::CallArgs& args, std::string_view text) {
  JSString* s = newString(cx, text);
  if (!s) return false;
  args.rval().setString(s);
  return true;
}

// Nothing is converted: a missing argument or a numeric string such as "5" reads as 0, also for
// ids read through argId. NaN is a number to the engine and passes through.
double argNumber(const JS::CallArgs& args, unsigned i) {
  if (i >= args.length() || !args[i].isNumber()) return 0;
  return args[i].toNumber();
}

// An id the DOM layer handed out; anything that is not one is -1.
int64_t argId(const JS::CallArgs& args, unsigned i) {
  // NaN fails both comparisons and so becomes -1. The upper bound is 2^53, below which a double
  // holds each integer exactly, and it keeps the cast in range; a fraction is cut off, so 7.9
  // gives 7.
  double d = argNumber(args, i);
  return d >= 0 && d < 9007199254740992.0 ? static_cast<int64_t>(d) : -1;
}

// Declares `args` and `frame` in the calling function, so it has to come before any use of them.
// The result is set to undefined first: a call with no current frame then returns undefined
// without raising an exception, and so does a function that sets no result of its own.
#define TVX_FRAME_OR_RETURN()                       \
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp); \
  args.rval().setUndefined();                       \
  Frame* frame = currentFrame(cx);                  \
  if (!frame) return true;

bool nativeLog(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  reportConsole(argString(cx, args, 0), argString(cx, args, 1));
  return true;
}

// defineHidden(object, key, value, key, value, ...): each key becomes a writable, configurable,
// non-enumerable data property of the object (the DOM's own state on its objects).
bool nativeDefineHidden(JSContext* cx, unsigned argc, JS::Value* vp) {
  // No frame is looked up, since the work concerns just the objects passed in.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.get(0).isObject()) {
    JS_ReportErrorASCII(cx, "defineHidden: not an object");
    return false;
  }
  // Rooted because the calls in the loop can allocate or run script, and a garbage collection may
  // then move the object.
  JS::RootedObject object(cx, &args[0].toObject());
  JS::RootedId id(cx);
  // Keys sit at odd indexes, and a last key without a value is ignored: with (object, "a", 1, "b")
  // the length is 4, i = 1 defines "a", and i = 3 fails 4 < 4.
  for (unsigned i = 1; i + 1 < args.length(); i += 2) {
    // Flags of 0 leave out enumerable, read-only and permanent. On failure the pairs already
    // defined stay on the object.
    if (!JS_ValueToId(cx, args[i], &id) || !JS_DefinePropertyById(cx, object, id, args[i + 1], 0)) return false;
  }
  args.rval().setObject(*object);
  return true;
}

// defineHiddenFrom(object, source): the same for each own enumerable property of source.
bool nativeDefineHiddenFrom(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.get(0).isObject() || !args.get(1).isObject()) {
    JS_ReportErrorASCII(cx, "defineHiddenFrom: not an object");
    return false;
  }
  JS::RootedObject object(cx, &args[0].toObject());
  JS::RootedObject source(cx, &args[1].toObject());
  JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
  // Symbol keys are not listed, so they are not copied.
  if (!JS_Enumerate(cx, source, &ids)) return false;
  JS::RootedValue value(cx);
  for (size_t i = 0; i < ids.length(); ++i) {
    // Reading through the property runs a getter if there is one; the target receives the value it
    // returned as plain data, not the getter.
    if (!JS_GetPropertyById(cx, source, ids[i], &value) || !JS_DefinePropertyById(cx, object, ids[i], value, 0)) return false;
  }
  args.rval().setObject(*object);
  return true;
}

bool nativeNow(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Script time is in milliseconds; as a double, the result keeps any fraction.
  args.rval().setDouble(Clock::shared().secondsSince1970() * 1000.0);
  return true;
}

bool nativeViewport(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  double w = frame->page->viewport.width, h = frame->page->viewport.height;
  // A child frame is told 300 by 150, the default size of an iframe in CSS, whatever its element's
  // real size; the page's viewport is reported to the main frame alone.
  if (frame->parent) {
    w = 300;
    h = 150;
  }
  JS::RootedValueArray<2> values(cx);
  values[0].setDouble(w);
  values[1].setDouble(h);
  JS::RootedObject array(cx, JS::NewArrayObject(cx, values));
  if (!array) return false;
  args.rval().setObject(*array);
  return true;
}

bool nativeSetTimer(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  // The id is chosen by the script, so none is returned. Repeating needs the literal true; a
  // truthy value such as 1 does not count.
  frame->scheduleTimer(argId(args, 0), argNumber(args, 1), args.get(2).isTrue());
  return true;
}

bool nativeClearTimer(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  frame->cancelTimer(argId(args, 0));
  return true;
}

bool nativeHasHandler(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  auto& controller = frame->page->controller;
  // Without a controller the answer is false, and the name is not even converted.
  args.rval().setBoolean(controller && controller->hasHandlerNamed(argString(cx, args, 0)));
  return true;
}

// Bytes of a message body, counted until past `limit` (then some number above it): its strings'
// and keys' lengths and a few bytes for each other value. The JS form reads own data properties
// only, so that none of the page's getters runs before the body is known to fit.
constexpr size_t kScalarBytes = 16;

// Each value costs 16 bytes plus its string length, so {a: "hello"} comes to 16 + 1 + (16 + 5) =
// 38. Lengths are in UTF-16 units, which makes this an estimate for text past ASCII. The depth
// bound ends the walk of an object that contains itself: below level 64 an object counts as a
// scalar.
size_t bodyBytes(JSContext* cx, JS::HandleValue v, size_t limit, int depth = 0) {
  if (v.isString()) return kScalarBytes + JS_GetStringLength(v.toString());
  if (!v.isObject() || depth > 64) return kScalarBytes;
  JS::RootedObject obj(cx, &v.toObject());
  if (JS_ObjectIsFunction(obj)) return kScalarBytes;
  JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
  // A proxy's trap can throw here. The exception is cleared because this is just a count, and the
  // caller goes on with the message.
  if (!JS_Enumerate(cx, obj, &ids)) {
    JS_ClearPendingException(cx);
    return kScalarBytes;
  }
  size_t total = kScalarBytes;
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  JS::RootedValue item(cx);
  for (size_t i = 0; i < ids.length() && total <= limit; ++i) {
    // Array indexes are integer ids, not strings, and add nothing for the key.
    if (ids[i].isString()) total += JS_GetStringLength(ids[i].toString());
    if (!JS_GetOwnPropertyDescriptorById(cx, obj, ids[i], &desc)) {
      JS_ClearPendingException(cx);
      continue;
    }
    // An accessor is counted as a scalar without being called. What it really returns is measured
    // after the conversion, by the other overload.
    if (desc.isNothing() || !desc->hasValue()) {
      total += kScalarBytes;
      continue;
    }
    item = desc->value();
    // The child gets what is left of the budget. The min keeps the unsigned subtraction from
    // wrapping when the key has already taken the total past the limit: with limit 100 and total
    // 110 the child gets 0.
    total += bodyBytes(cx, item, limit - std::min(limit, total), depth + 1);
  }
  return total;
}

// The same count for the converted copy, where values that came from getters are present in full.
// It stops soon after the limit is passed, so a result above the limit means "too large", not the
// exact size.
size_t bodyBytes(const Value& value, size_t limit) {
  switch (value.kind()) {
    case Value::Kind::String: return kScalarBytes + value.stringValue().size();
    case Value::Kind::Data: return kScalarBytes + value.dataValue().length();
    case Value::Kind::Array: {
      size_t total = kScalarBytes;
      for (const auto& element : value.arrayValue()) {
        if (total > limit) break;
        // Cannot wrap: the check just above has left the loop if the total exceeds the limit.
        total += bodyBytes(element, limit - total);
      }
      return total;
    }
    case Value::Kind::Dictionary: {
      size_t total = kScalarBytes;
      for (const auto& [key, element] : value.dictionaryValue()) {
        if (total > limit) break;
        total += key.size() + bodyBytes(element, limit - total);
      }
      return total;
    }
    default: return kScalarBytes;
  }
}

// A message that does not fit in what the page may have on its way to the main thread is
// dropped here, before its body is copied out of the page.
bool nativePostMessage(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  Page* page = frame->page;
  ScriptMessage message;
  message.name = argString(cx, args, 0);
  size_t room = page->messageRoom();
  // An exact fit is accepted. Testing for no room first saves walking the body, and the script
  // sees no error when its message is dropped.
  if (room == 0 || message.name.size() + bodyBytes(cx, args.get(1), room) > room) {
    page->dropMessage(message.name);
    return true;
  }
  // A body that cannot be converted does not stop the message; it goes out with an empty value.
  if (!toValue(cx, args.get(1), &message.body)) message.body = Value();
  // The page's getters may have made the body larger than it looked.
  room = page->messageRoom();
  // A getter counted as 16 bytes before may have returned a huge string, so the copy is measured
  // too. The room is read afresh because such a getter can itself post messages.
  size_t bytes = message.name.size() + bodyBytes(message.body, room);
  if (bytes > room) {
    page->dropMessage(message.name);
    return true;
  }
  message.frameInfo = frame->info();
  message.webView = page->view;
  // The size measured on the copy goes along with the message, as that is what it really occupies;
  // it was taken before the move empties the body.
  page->postMessage(std::move(message), bytes);
  return true;
}

bool nativeNavigate(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  std::string url = argString(cx, args, 0);
  std::string kind = argString(cx, args, 1);
  std::string target = argString(cx, args, 2);
  // Any target other than "top" or "parent" means the calling frame. So does "parent" in the main
  // frame, which has no parent.
  Frame* targetFrame = frame;
  if (target == "top") targetFrame = frame->top();
  if (target == "parent" && frame->parent) targetFrame = frame->parent;
  NavigationType type = kind == "link" ? NavigationType::LinkActivated
                        : kind == "reload" ? NavigationType::Reload
                                           : NavigationType::Other;
  Page* page = frame->page;
  if (targetFrame->isMain()) {
    // The frame whose script asked: an iframe's script that assigns top.location is the source.
    auto initiator = entryFrame();
    // The entry frame counts as the source if it belongs to this page; otherwise the calling frame
    // does. `initiator` has to outlive this raw pointer.
    Frame* source = initiator && initiator->page == page ? initiator.get() : frame;
    // Navigations start after the script that asked for them.
    page->toMain([url, type, info = source->info()](WebView::Impl& impl) {
      impl.startMainNavigation(WebRequest(url), std::nullopt, type, info, type == NavigationType::Reload ? 2 : 0);
    });
  } else {
    // A frame that is not the main one has a parent, which loads its children by element id. This
    // stays on the content thread, and the navigation type plays no part in it.
    targetFrame->parent->navigateChild(targetFrame->elementNid, url, std::nullopt);
  }
  return true;
}

bool nativeSameDocument(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  // The new URL is stored for child frames too, since cookie access below goes by it. The web view
  // hears of it for the main frame alone.
  frame->url = argString(cx, args, 0);
  if (frame->isMain()) frame->page->toMain([url = frame->url](WebView::Impl& impl) { impl.sameDocument(url); });
  return true;
}

bool nativeOpenWindow(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  std::string url = argString(cx, args, 0);
  bool fromLink = args.get(3).isTrue();
  NavigationAction action;
  action.request = frame->page->prepareRequest(WebRequest(url), frame);
  // Set after prepareRequest, so that this value stands: the new window's page is its own main
  // document, not part of the opener's.
  action.request.mainDocumentURL = url;
  action.navigationType = fromLink ? NavigationType::LinkActivated : NavigationType::Other;
  action.sourceFrame = frame->info();
  frame->page->toMain([action, fromLink](WebView::Impl& impl) { impl.openWindow(action, fromLink); });
  return true;
}

bool nativeCloseWindow(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  // A child frame's request to close is ignored without an error.
  if (frame->isMain()) frame->page->toMain([](WebView::Impl& impl) { impl.closeWindow(); });
  return true;
}

bool nativeLoadScript(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  frame->fetchScript(argId(args, 0), argString(cx, args, 1), false);
  return true;
}

bool nativeLoadResource(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  frame->fetchResource(argId(args, 0), argString(cx, args, 1));
  return true;
}

bool nativeParseHTML(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  Page* page = frame->page;
  // The parse runs to its end within this call, under the default memory limit. The second
  // argument has to be the literal true for a fragment; otherwise the text is parsed as a whole
  // document.
  auto nodes = parseHTMLToNodeList(argString(cx, args, 0), args.get(1).isTrue());
  if (!nodes) {
    // Past the web view's budget: the content ends after this script.
    page->endAfterTask("needs more memory for its markup than a web view may use");
    // Returning false needs an exception to go with it. The page's end is already arranged above,
    // so a script that catches this one does not undo it.
    JS_ReportOutOfMemory(cx);
    return false;
  }
  return returnString(cx, args, *nodes);
}

bool nativeFrameNavigate(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  std::optional<std::string> srcdoc;
  // An empty string is still a srcdoc and gives an empty document, whereas no string at all leaves
  // the URL to decide.
  if (args.get(2).isString()) srcdoc = argString(cx, args, 2);
  frame->navigateChild(argId(args, 0), argString(cx, args, 1), srcdoc);
  return true;
}

bool nativeFrameDetach(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  auto it = frame->children.find(argId(args, 0));
  if (it == frame->children.end()) return true;
  // This copy keeps the child alive once its map entry is erased, until teardown is done.
  auto child = it->second;
  frame->children.erase(it);
  // A child still loading holds up its parent's load event, so its share of the count is given
  // back, or the parent would wait for it forever. Clearing the flag keeps the same child from
  // being subtracted twice.
  if (child->countedInParent && !child->loadFired) {
    child->countedInParent = false;
    frame->pendingLoads--;
    // Posted as a separate task, so that finishing the parent's load does not happen in the middle
    // of the script that removes the iframe.
    frame->page->thread->post(frame->weakTask([](Frame& f) { f.maybeFinishLoad(); }));
  }
  child->teardown();
  return true;
}

bool nativeFrameWindow(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  auto it = frame->children.find(argId(args, 0));
  // An unknown id and a child that is no longer alive both give null; `global` is read only after
  // that check.
  if (it == frame->children.end() || !it->second->alive()) {
    args.rval().setNull();
    return true;
  }
  args.rval().setObject(*it->second->global);
  return true;
}

bool nativeParentWindow(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  // For the main frame, or when the parent is no longer alive, the result stays undefined.
  if (frame->parent && frame->parent->alive()) args.rval().setObject(*frame->parent->global);
  return true;
}

bool nativeTopWindow(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  Frame* top = frame->top();
  // The top frame itself gets undefined here, not its own window.
  if (top != frame && top->alive()) args.rval().setObject(*top->global);
  return true;
}

bool isHTTPURL(const std::string& url) {
  // rfind at position 0 can match just at the start, which makes each of these a prefix test.
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 || url.rfind("HTTP://", 0) == 0 ||
         url.rfind("HTTPS://", 0) == 0;
}

bool nativeGetCookies(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  auto& jar = frame->page->jar;
  // Without a cookie jar, or in a frame whose URL is not HTTP, such as about:blank, the script
  // reads an empty string.
  return returnString(cx, args, jar && isHTTPURL(frame->url) ? jar->cookieHeaderForURL(frame->url, true) : std::string());
}

bool nativeSetCookie(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  auto& jar = frame->page->jar;
  if (jar && isHTTPURL(frame->url)) jar->setCookiesFromLines({argString(cx, args, 0)}, frame->url, true);
  return true;
}

bool nativeAsyncDone(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  // An invalid id of -1 becomes 18446744073709551615 here.
  uint64_t id = static_cast<uint64_t>(argId(args, 0));
  Value result;
  ErrorRef error;
  if (args.get(1).isTrue()) {
    // A call that succeeded in script still completes with an error when its result has no native
    // form.
    if (!toValue(cx, args.get(2), &result)) error = unsupportedResultError();
  } else {
    std::string message = toUTF8(cx, args.get(2));
    error = webKitError(kWebKitErrorJavaScriptExceptionOccurred, "A JavaScript exception occurred",
                        Value::dictionary({{kJavaScriptExceptionMessageKey, message}}));
  }
  // Everything was converted beforehand because script values belong to the content thread; the
  // closure carries native copies.
  frame->page->toMain([id, result, error](WebView::Impl& impl) { impl.completeCall(id, result, error); });
  return true;
}

// Hands a finished request to the page's script.
void requestDone(Frame& f, int64_t id, const WebResponse& response, const std::string& body, const ErrorRef& error) {
  // Erased before the hook runs, so that script called from it finds the request finished and
  // cannot cancel it.
  f.fetches.erase(id);
  JSContext* cx = context();
  // This is reached from a load's callback rather than from script, so the page's realm is entered
  // before any string or array is made in it.
  JSAutoRealm inPage(cx, f.global);
  // The slots start as undefined, and the second keeps that value when there is no error, which is
  // how the hook can tell success from failure.
  JS::RootedValueArray<6> a(cx);
  a[0].setDouble(static_cast<double>(id));
  if (error) {
    std::string text = error->localizedDescription();
    a[1].setString(newString(cx, text));
  }
  a[2].setInt32(static_cast<int32_t>(response.statusCode));
  a[3].setString(newString(cx, response.url));
  JS::RootedValueVector fields(cx);
  for (const auto& [name, value] : response.headers.fields()) {
    // Names and values alternate in one flat list, the form in which nativeFetch takes request
    // headers. Each string is appended, and thereby rooted, before the next is made, since making
    // one can start a garbage collection.
    if (!fields.append(JS::StringValue(newString(cx, name))) || !fields.append(JS::StringValue(newString(cx, value)))) {
      return;
    }
  }
  JSObject* list = JS::NewArrayObject(cx, fields);
  if (!list) return;
  a[4].setObject(*list);
  a[5].setString(newString(cx, body));
  f.callHook("requestDone", a);
}

// What the page learns of a cross-origin answer that it may not read: a network error.
ErrorRef corsRefused(const std::string& url) {
  return makeURLError(kURLErrorUnknown, url, "The cross-origin response is not readable by the page.");
}

// Sends the request, after its preflight when it needs one.
void sendFetch(Frame& frame, int64_t id, const WebRequest& request, const std::string& origin, bool crossOrigin,
               bool credentials) {
  auto done = frame.weakTask([id, origin, crossOrigin, credentials](Frame& f, const WebResponse& response, std::string body,
                                                                     ErrorRef error) {
    // A failed load goes through with its own error. The credentials flag matters only here, so
    // same-origin requests are unaffected by it.
    if (!error && crossOrigin && !cors::responseAllowed(response.headers, origin, credentials)) {
      // A blank response takes the place of the real one, which keeps its status, headers and body
      // from the script. The hook is still called, so the script's request does not stay pending.
      requestDone(f, id, WebResponse{}, std::string(), corsRefused(response.url));  // not readable by the page
      return;
    }
    requestDone(f, id, response, body, error);
  });
  // Stored so that nativeCancelFetch can find the load. After a preflight this replaces the
  // preflight's entry under the same id.
  frame.fetches[id] = frame.page->load(request, done);
}

bool nativeFetch(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  int64_t id = argId(args, 0);
  WebRequest request = frame->subresourceRequest(argString(cx, args, 2));
  request.setHTTPMethod(argString(cx, args, 1));
  std::vector<std::pair<std::string, std::string>> headers;
  if (args.get(3).isObject()) {
    JS::RootedObject list(cx, &args[3].toObject());
    uint32_t length = 0;
    JS::GetArrayLength(cx, list, &length);
    JS::RootedValue name(cx), value(cx);
    for (uint32_t i = 0; i + 1 < length; i += 2) {
      if (!JS_GetElement(cx, list, i, &name) || !JS_GetElement(cx, list, i + 1, &value)) return false;
      // The page's headers are also kept in their own list, because the CORS checks below must
      // judge those and not the ones subresourceRequest may have added.
      headers.emplace_back(toUTF8(cx, name), toUTF8(cx, value));
      request.setValueForHTTPHeaderField(headers.back().second, headers.back().first);
    }
  }
  // A body that is not a string is left out; an empty string still sets one.
  if (args.get(4).isString()) request.setHTTPBody(Data::fromString(argString(cx, args, 4)));
  bool includeCredentials = args.get(5).isTrue();
  std::string origin = frame->origin();
  // A data: URL carries its own content and contacts no server, so it is treated as same-origin.
  bool crossOrigin = request.url().rfind("data:", 0) != 0 && cors::originOf(request.url()) != origin;
  if (!crossOrigin) {
    sendFetch(*frame, id, request, origin, false, true);
    return true;
  }
  // Cross-origin: the request says where it comes from, carries cookies only when the page
  // asked for credentials, and the answer is the page's only when the server allows it.
  request.setValueForHTTPHeaderField(origin, "Origin");
  request.setHTTPShouldHandleCookies(includeCredentials);
  // Under CORS a simple request may be sent without asking first; its response is still checked in
  // sendFetch.
  if (cors::isSimpleRequest(request.httpMethod(), headers)) {
    sendFetch(*frame, id, request, origin, true, includeCredentials);
    return true;
  }
  // Built afresh rather than copied, so the page's headers and body do not reach the server before
  // it has agreed to them.
  WebRequest preflight = frame->subresourceRequest(request.url());
  preflight.setHTTPMethod("OPTIONS");
  // A preflight carries no cookies even when the real request will; whether credentials are
  // allowed is judged from its answer.
  preflight.setHTTPShouldHandleCookies(false);
  preflight.setValueForHTTPHeaderField(origin, "Origin");
  preflight.setValueForHTTPHeaderField(request.httpMethod(), "Access-Control-Request-Method");
  std::string names = cors::nonSimpleHeaderNames(headers);
  // The list is empty when the method alone called for a preflight, and the header is then
  // omitted.
  if (!names.empty()) preflight.setValueForHTTPHeaderField(names, "Access-Control-Request-Headers");
  // Registered under the fetch's own id, so a cancel during the preflight stops it and the real
  // request is not sent.
  frame->fetches[id] = frame->page->load(
      preflight, frame->weakTask([id, request, origin, headers, includeCredentials](Frame& f, const WebResponse& response, std::string,
                                                                                     ErrorRef error) {
        // A preflight that failed to load is reported just like one that was refused, so the
        // script cannot tell the two apart.
        if (error || !cors::preflightAllowed(response, origin, request.httpMethod(), headers, includeCredentials)) {
          requestDone(f, id, WebResponse{}, std::string(), corsRefused(request.url()));
          return;
        }
        sendFetch(f, id, request, origin, true, includeCredentials);
      }));
  return true;
}

bool nativeCancelFetch(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  auto it = frame->fetches.find(argId(args, 0));
  if (it == frame->fetches.end()) return true;
  // The load is cancelled before its entry is erased, since the iterator is invalid afterwards. An
  // id that has finished was already removed by requestDone and is ignored above.
  frame->page->cancelLoad(it->second);
  frame->fetches.erase(it);
  return true;
}

}  // namespace

// The number after each function is just its `length` in script and is not enforced: fetch called
// with two arguments still runs, which is why the functions check for missing ones. The closing
// entry marks the end of the table and has to stay last.
const JSFunctionSpec kNativeFunctions[] = {
    JS_FN("log", nativeLog, 2, 0),
    JS_FN("now", nativeNow, 0, 0),
    JS_FN("defineHidden", nativeDefineHidden, 3, 0),
    JS_FN("defineHiddenFrom", nativeDefineHiddenFrom, 2, 0),
    JS_FN("viewport", nativeViewport, 0, 0),
    JS_FN("setTimer", nativeSetTimer, 3, 0),
    JS_FN("clearTimer", nativeClearTimer, 1, 0),
    JS_FN("hasHandler", nativeHasHandler, 1, 0),
    JS_FN("postMessage", nativePostMessage, 2, 0),
    JS_FN("navigate", nativeNavigate, 3, 0),
    JS_FN("sameDocument", nativeSameDocument, 1, 0),
    JS_FN("openWindow", nativeOpenWindow, 4, 0),
    JS_FN("closeWindow", nativeCloseWindow, 0, 0),
    JS_FN("loadScript", nativeLoadScript, 2, 0),
    JS_FN("loadResource", nativeLoadResource, 2, 0),
    JS_FN("parseHTML", nativeParseHTML, 2, 0),
    JS_FN("frameNavigate", nativeFrameNavigate, 3, 0),
    JS_FN("frameDetach", nativeFrameDetach, 1, 0),
    JS_FN("frameWindow", nativeFrameWindow, 1, 0),
    JS_FN("parentWindow", nativeParentWindow, 0, 0),
    JS_FN("topWindow", nativeTopWindow, 0, 0),
    JS_FN("getCookies", nativeGetCookies, 0, 0),
    JS_FN("setCookie", nativeSetCookie, 1, 0),
    JS_FN("asyncDone", nativeAsyncDone, 3, 0),
    JS_FN("fetch", nativeFetch, 6, 0),
    JS_FN("cancelFetch", nativeCancelFetch, 1, 0),
    JS_FN("select", nativeSelect, 3, 0),
    JS_FN("matches", nativeMatches, 2, 0),
    JS_FN("layout", nativeLayout, 6, 0),
    JS_FS_END};

}  // namespace tvx::engine
