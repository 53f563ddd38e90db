/*
 * Builds the dictionary of default settings and holds the JavaScript texts that go into it. A
 * script goes from its raw string through scriptText, which fills the fixed placeholders, to
 * deflateRaw; compressedScripts keeps the packed bytes for the life of the process, and script
 * inflates them again on each call. TVXSettingsDefaults expands the key declarations and turns
 * each value into a Value through the defaultValue overload for its type. Two scripts still hold a
 * quoted placeholder, which TVXScriptByReplacingStringPlaceholder fills later.
 */
#include "settings/TVXSettingsDefaults.h"

#include <zlib.h>

#include <array>
#include <type_traits>
#include <vector>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "foundation/TVXInflation.h"
#include "foundation/TVXJSON.h"
#include "settings/TVXSettingsCompression.h"

namespace {

// The built-in scripts. Each is kept raw-deflate compressed and inflated whenever the defaults
// are built.
constexpr char kViewportScriptTemplate[] = R"~((function() {
  var content = '@CONTENT@';
  var meta = document.querySelector('meta[name=viewport]');
  if (meta) {
    meta.setAttribute('content', content);
    return;
  }
  meta = document.createElement('meta');
  meta.setAttribute('name', 'viewport');
  meta.setAttribute('content', content);
  var head = document.getElementsByTagName('head')[0];
  if (!head) {
    head = document.createElement('head');
    (document.documentElement || document).appendChild(head);
  }
  head.appendChild(meta);
})();)~";

// Measures the lowest bottom edge among the body's descendants and navigates a hidden iframe when
// it changes. Fixed and absolute elements are skipped with their subtrees. The gap adds the space
// below the body: with the document ending at 108 and the body at 100, a child ending at 100
// counts as 108. ZEPH_GetContentHeight also stores what it returns, so a height already fetched is
// not sent again. The iframe's id doubles as the guard against running twice.
constexpr char kDynamicContentSizeScriptTemplate[] = R"~((function() {
  if (document.getElementById('TVXReflowMessenger')) return;
  var lastHeight = 0;
  function positionOf(element) { return window.getComputedStyle(element).position; }
  function measure() {
    var body = document.body;
    if (!body) return 0;
    var gap = document.documentElement.getBoundingClientRect().bottom - body.getBoundingClientRect().bottom;
    var height = 0, found = false, queue = [];
    for (var c = body.firstElementChild; c; c = c.nextElementSibling) queue.push({element: c, relative: null});
    while (queue.length) {
      var item = queue.shift(), element = item.element, position = positionOf(element);
      if (position === 'fixed' || position === 'absolute') continue;
      var relative = position === 'relative' ? element : item.relative;
      var bottom = element.getBoundingClientRect().bottom;
      if (relative) {
        bottom = Math.max(bottom - (parseFloat(window.getComputedStyle(relative).top) || 0) + gap, bottom);
      } else {
        bottom = bottom + gap;
      }
      if (!found || bottom > height) { height = bottom; found = true; }
      for (var d = element.firstElementChild; d; d = d.nextElementSibling) queue.push({element: d, relative: relative});
    }
    return found ? height : 0;
  }
  window.ZEPH_GetContentHeight = function() { lastHeight = measure(); return lastHeight; };
  var messenger = document.createElement('iframe');
  messenger.id = 'TVXReflowMessenger';
  messenger.style.display = 'none';
  document.body.appendChild(messenger);
  function check() {
    var height = measure();
    if (height !== lastHeight) {
      lastHeight = height;
      messenger.src = '@MESSAGE_URL@' + height;
    }
  }
  var events = ['load', 'webkitTransitionEnd', 'webkitAnimationEnd'];
  function listen(node) {
    if (!node || !node.addEventListener) return;
    for (var i = 0; i < events.length; i++) node.addEventListener(events[i], check, false);
  }
  var present = document.getElementsByTagName('*');
  for (var i = 0; i < present.length; i++) listen(present[i]);
  new MutationObserver(check).observe(document.body, {attributes: true, characterData: true, subtree: true});
  new MutationObserver(function(mutations) {
    for (var i = 0; i < mutations.length; i++) {
      var added = mutations[i].addedNodes;
      for (var j = 0; j < added.length; j++) listen(added[j]);
    }
    check();
  }).observe(document.documentElement, {childList: true, subtree: true});
})();)~";

// Replaces dialogs, geolocation and media capture with a function that does nothing and returns
// undefined, so a page's confirm call reads as a refusal. The two navigator objects are tested
// first because they may not exist.
constexpr char kOverrideWebViewPermissionAPIScript[] = R"~((function() {
  var ignore = function() {};
  window.alert = ignore;
  window.prompt = ignore;
  window.confirm = ignore;
  if (navigator.geolocation) {
    navigator.geolocation.getCurrentPosition = ignore;
    navigator.geolocation.watchPosition = ignore;
    navigator.geolocation.clearWatch = ignore;
  }
  if (navigator.mediaDevices) {
    navigator.mediaDevices.getUserMedia = ignore;
    navigator.mediaDevices.getDisplayMedia = ignore;
  }
})();)~";

// After a resize or orientation event, polls the window size every 50 ms and sends the event again
// if the size still moves. The repeated event starts a new watch with the new size; a steady size
// ends the polling at the eleventh tick, after about 550 ms. The prefix keeps the two watches'
// state on window apart.
constexpr char kWebViewResizeScript[] = R"~((function() {
  function watch(type, prefix) {
    function stop() {
      if (window[prefix + 'Poll']) {
        clearInterval(window[prefix + 'Poll']);
        window[prefix + 'Poll'] = null;
      }
    }
    window.addEventListener(type, function() {
      window[prefix + 'Width'] = window.innerWidth;
      window[prefix + 'Height'] = window.innerHeight;
      stop();
      window[prefix + 'Ticks'] = 0;
      window[prefix + 'Poll'] = setInterval(function() {
        window[prefix + 'Ticks']++;
        if (window[prefix + 'Ticks'] > 10) stop();
        if (window.innerWidth !== window[prefix + 'Width'] || window.innerHeight !== window[prefix + 'Height']) {
          stop();
          window.dispatchEvent(new Event(type));
        }
      }, 50);
    });
  }
  watch('resize', 'TVXResize');
  watch('orientationchange', 'TVXOrientation');
  window.TVXInitialWidth = window.innerWidth;
  window.TVXInitialHeight = window.innerHeight;
  setTimeout(function() {
    if (window.innerWidth !== window.TVXInitialWidth || window.innerHeight !== window.TVXInitialHeight) {
      window.dispatchEvent(new Event('resize'));
    }
  }, 50);
})();)~";

// The MRAID URL arrives as a string literal (TVXScriptByReplacingStringPlaceholder).
constexpr char kMRAIDRedirectScript[] = R"~((function() {
  var url = "@MRAID_URL@";
  var done = false, observer = null, observedPasses = 0;
  function redirect(script, elementMode) {
    if (!elementMode) {
      script.src = url;
      return;
    }
    var replacement = document.createElement('script');
    replacement.type = 'text/javascript';
    replacement.src = url;
    replacement.onload = script.onload;
    replacement.onerror = script.onerror;
    script.onload = null;
    script.onerror = null;
    if (script.parentNode) {
      script.parentNode.insertBefore(replacement, script);
      script.parentNode.removeChild(script);
    }
  }
  function pass(elementMode) {
    if (done) return;
    var scripts = Array.prototype.slice.call(document.getElementsByTagName('script'));
    for (var i = 0; i < scripts.length; i++) {
      // The source as the DOM resolves it against the document, so "mraid.js" and
      // "./mraid.js" end in "/mraid.js" too.
      var source = scripts[i].src || '';
      if (source === url) {
        done = true;
      } else if (/\/mraid\.js$/.test(source)) {
        redirect(scripts[i], elementMode);
        done = true;
      }
    }
    if (done && observer) {
      observer.disconnect();
      observer = null;
    }
  }
  pass(false);
  if (done) return;
  observer = new MutationObserver(function() { pass(observedPasses++ > 0); });
  observer.observe(document, {attributes: true, childList: true, subtree: true});
})();)~";

// Keeps an existing qrxSdk object and sets only its "as" member. The placeholder must be filled
// before the script runs: "@" is not a base64 character, so atob would throw.
constexpr char kAppLevelSignalsScript[] = R"~((function() {
  'use strict';
  if (window.qrxSdk === null || window.qrxSdk === undefined) window.qrxSdk = {};
  window.qrxSdk.as = JSON.parse(atob("@PAW_APP_LEVEL_SIGNALS_BASE_64@"));
})();)~";

// Replaces each occurrence of from, which must not be empty.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains from is not
  // expanded again and the loop ends.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// These values index the compressed array and the key list in settingsCompressedScripts, so both
// must keep this order. kScriptCount stays last because it gives the array sizes.
enum Script {
  kViewportScript,
  kDynamicContentSizeScript,
  kPermissionAPIScript,
  kResizeScript,
  kMRAIDRedirectScriptIndex,
  kZoomableViewportScript,
  kAppLevelSignalsScriptIndex,
  kScriptCount,
};

std::string scriptText(int index) {
  switch (index) {
    case kViewportScript:
      return replaceAll(kViewportScriptTemplate, "@CONTENT@",
                        "width=device-width,initial-scale=1,minimum-scale=1,maximum-scale=1,user-scalable=no,viewport-fit=cover");
    // Shares the template with kViewportScript; only the content string differs, here allowing
    // zoom from 0.25 to 5.
    case kZoomableViewportScript:
      return replaceAll(kViewportScriptTemplate, "@CONTENT@",
                        "width=device-width,initial-scale=1.0,minimum-scale=0.25,maximum-scale=5.0,user-scalable=yes");
    case kDynamicContentSizeScript:
      return replaceAll(kDynamicContentSizeScriptTemplate, "@MESSAGE_URL@", tvx::kSettingsContentSizeMessageURLPrefix);
    case kPermissionAPIScript: return kOverrideWebViewPermissionAPIScript;
    case kResizeScript: return kWebViewResizeScript;
    case kMRAIDRedirectScriptIndex: return kMRAIDRedirectScript;
    case kAppLevelSignalsScriptIndex: return kAppLevelSignalsScript;
  }
  return {};
}

// Packs the text as raw deflate, without zlib header or checksum; a reader must also ask for raw
// data with negative window bits. Returns an empty vector on failure.
std::vector<uint8_t> deflateRaw(const std::string& text) {
  z_stream stream{};
  std::vector<uint8_t> out;
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return out;
  // deflateBound needs the initialised stream. Its upper limit leaves room for the whole result,
  // so the single Z_FINISH call below can complete.
  out.resize(deflateBound(&stream, text.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&stream, Z_FINISH);
  // Cuts the buffer from the upper limit to the bytes really written, or to nothing if the stream
  // did not finish.
  out.resize(status == Z_STREAM_END ? stream.total_out : 0);
  deflateEnd(&stream);
  return out;
}

// The compressed scripts, made once per process.
const std::array<std::vector<uint8_t>, kScriptCount>& compressedScripts() {
  // The static's initialiser runs once even when threads race to it. The array is never deleted,
  // so references to it stay valid until the process ends.
  static const auto* scripts = [] {
    auto* all = new std::array<std::vector<uint8_t>, kScriptCount>();
    for (int i = 0; i < kScriptCount; ++i) (*all)[i] = deflateRaw(scriptText(i));
    return all;
  }();
  return *scripts;
}

std::string script(int index) {
  const auto& bytes = compressedScripts()[index];
  auto data = TVXInflatedDataFromBytes(bytes.data(), bytes.size());
  // A failed inflation becomes an empty script instead of an error.
  return data ? data->toString() : std::string();
}

std::string jsonText(const tvx::Value& value) { return TVXJSONSerialize(value).value_or(std::string()); }

// JSON defaults are written as literals and serialised again when the defaults are built.
std::string json(std::string_view literal) { return jsonText(tvx::parseJSON(literal).value_or(tvx::Value())); }

std::string url(std::string_view host, std::string_view pathAndQuery) {
  return "https://" + std::string(host) + std::string(pathAndQuery);
}

std::string sdkCoreURL() {
  return url(tvx::kSettingsAdServerHost, "/mads/static/sdk/native/sdk-core-v40.html?sdk=") + TVXSDKVersionString;
}

// A declared default as the value the defaults hold for its type. Numbers keep the kind of their
// literal (an interval declared as 10 is the integer 10; reads convert).
template <class T, class V>
tvx::Value defaultValue(V value) requires(std::is_arithmetic_v<T> && std::is_arithmetic_v<V>) {
  // Makes a boolean key declared as 1, or a numeric key declared as true, a compile error.
  static_assert(std::is_same_v<T, bool> == std::is_same_v<V, bool>, "a boolean key takes true or false");
  // Stops a fraction such as 0.5 from being declared for an integer key.
  static_assert(!std::is_same_v<T, int64_t> || std::is_integral_v<V>, "an integer key takes an integer");
  return value;
}
template <class T>
tvx::Value defaultValue(std::string value) requires std::is_same_v<T, std::string> {
  return value;
}
// Arrays and dictionaries: a JSON literal, serialised again, or text made already.
template <class T>
tvx::Value defaultValue(const char* literal) requires(std::is_same_v<T, tvx::Array> || std::is_same_v<T, tvx::Dictionary>) {
  // A plain literal picks this overload because it needs no conversion to std::string; text
  // already held in a std::string takes the one below and is not parsed again.
  return json(literal);
}
template <class T>
tvx::Value defaultValue(std::string text) requires(std::is_same_v<T, tvx::Array> || std::is_same_v<T, tvx::Dictionary>) {
  return text;
}

}  // namespace

namespace tvx {

std::vector<std::pair<std::string, std::vector<uint8_t>>> settingsCompressedScripts() {
  static constexpr const char* keys[kScriptCount] = {
      TVXSettingsKeyWebViewViewportScript, TVXSettingsKeyDynamicContentSizeScript,
      TVXSettingsKeyOverrideWebViewPermissionAPIScript, TVXSettingsKeyWebViewResizeScript,
      TVXSettingsKeyMRAIDRedirectScript, TVXSettingsKeyWebViewZoomableViewportScript,
      TVXSettingsKeyPAWAppLevelSignalsScript};
  std::vector<std::pair<std::string, std::vector<uint8_t>>> all;
  // The bytes are copied, so callers may change their list without touching the shared one.
  for (int i = 0; i < kScriptCount; ++i) all.emplace_back(keys[i], compressedScripts()[i]);
  return all;
}

}  // namespace tvx

tvx::Dictionary TVXSettingsDefaults() {
  using tvx::Array;
  using tvx::Dictionary;
  tvx::Dictionary d;
// The value expression expands here, inside this function, so a declaration can use this file's
// local helpers and the bare names Array and Dictionary.
#define TVX_SETTINGS_DEFAULT(name, text, type, value) d.emplace(text, defaultValue<type>(value));
  TVX_SETTINGS_KEYS(TVX_SETTINGS_DEFAULT)
#undef TVX_SETTINGS_DEFAULT
  return d;
}

// Works in three steps: encode the value as JSON, escape the two line separators, then swap the
// result for the placeholder and its quotes. A placeholder without quotes around it is left alone.
std::string TVXScriptByReplacingStringPlaceholder(std::string_view script, std::string_view placeholder,
                                                  std::string_view value) {
  std::string quoted = "\"" + std::string(placeholder) + "\"";
  // The value is serialised as a one-element array: a"b becomes ["a\"b"], and dropping the first
  // and last characters leaves "a\"b". If serialisation fails, the text is empty and the line
  // below uses an empty string literal.
  std::string literal = jsonText(tvx::Value::array({tvx::Value(value)}));
  // The array's brackets go; what remains is the string literal.
  literal = literal.size() >= 2 ? literal.substr(1, literal.size() - 2) : "\"\"";
  // U+2028 and U+2029 are legal in JSON strings but ended a line in JavaScript literals before
  // ES2019, so each becomes its six-character escape.
  literal = replaceAll(replaceAll(std::move(literal), "\u2028", "\\u2028"), "\u2029", "\\u2029");
  return replaceAll(std::string(script), quoted, literal);
}
