// Page scripts that call the DOM with hostile arguments: values that throw when read, proxies,
// symbols, huge numbers and strings, detached and foreign nodes, and writes over the nodes'
// hidden state, each reaching the host calls under the DOM (selection, layout, timers,
// parsing, frames, navigation, cookies, loads). Input: three bytes a call (which call, its two
// arguments); a first byte 0xff makes the rest a script of its own. What must hold: no crash,
// and the page either finishes the script or ends as a dead content process.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzWebPage.h"

namespace {

constexpr size_t kMaxCalls = 64;

const char* const kDocument = R"HTML(<!DOCTYPE html><html><body><div id="root" class="a b"><p id="p">text
<span class="s">inner</span></p><ul><li>1</li><li>2</li></ul><iframe srcdoc="<p id=f>frame</p>"></iframe></div>
<style>#root { display: block; width: 100px }</style></body></html>)HTML";

const char* const kValues[] = {
    "undefined", "null", "-1", "2 ** 53", "NaN", "Infinity", "''", "'x'.repeat(1 << 16)",
    "({ toString() { throw 1; } })", "({ valueOf() { return 2 ** 31; }, toString() { return '#p'; } })",
    "new Proxy({}, { get() { throw 2; } })", "Symbol('s')", "[[[]]]", "document", "document.body", "el",
    "detached", "'<div id=a><p>x</p><script>1</script></div>'", "'#root > p, .s:not(li)'",
    "'data:text/html,<p>f</p>'", "() => {}", "function () { el.remove(); }", "'*'", "({ length: -1 })", "window",
    "(frames[0] || window)", "'\\u0000'", "0", "1e-7", "'javascript:void 0'", "({})", "Object.create(null)",
    "'_children'", "'_parent'", "'_attrs'", "'_tag'", "'_doc'", "'beforeend'", "'afterbegin'", "'click'",
    "(frames[0] && frames[0].document.body)", "[el, detached, 3]", "'width: 1e309px; display: none'", "'a=b; path=/'",
};
constexpr size_t kValueCount = sizeof(kValues) / sizeof(kValues[0]);

// $A and $B are the arguments.
const char* const kCalls[] = {
    "el.setAttribute($A, $B)", "el.getAttribute($A)", "el.innerHTML = $A", "el.insertAdjacentHTML($A, $B)",
    "el.appendChild($A)", "el.insertBefore($A, $B)", "el.removeChild($A)", "el.replaceWith($A)",
    "document.querySelectorAll($A)", "el.matches($A)", "el.closest($A)", "document.getElementById($A)",
    "document.getElementsByClassName($A)", "document.createElement($A)", "document.createTextNode($A)",
    "el.style.cssText = $A", "el.style.setProperty($A, $B)", "el.getBoundingClientRect()", "getComputedStyle($A)",
    "setTimeout($A, $B)", "clearTimeout($A)", "clearInterval(setInterval($A, $B))", "document.cookie = $A",
    "fetch($A).catch(() => {})", "new XMLHttpRequest().open($A, $B)", "window.open($A, $B)", "location.hash = $A",
    "history.pushState($A, '', $B)", "el.addEventListener($A, $B)", "el.dispatchEvent(new Event($A))",
    "el.textContent = $A", "el.cloneNode($A)", "el.appendChild(Object.assign(document.createElement('iframe'), { srcdoc: $A }))",
    "el = $A instanceof Node ? $A : el", "document.write($A)", "Object.defineProperty(el, $A, { get() { throw 3; } })",
    "el[$A] = $B", "Object.getPrototypeOf(el)[$A] = $B", "el.children[$A]", "el.offsetHeight + el.clientWidth",
    "document.body.appendChild(el)", "detached.appendChild($A)", "el.querySelector($A)", "Promise.resolve($A).then($B)",
    "el.click()", "document.createElement('script').src = $A", "el.append($A, $B)", "new Image().src = $A",
    "el.parentNode && el.parentNode.replaceChild($A, el)", "frames[0] && frames[0].location.replace($A)",
};
constexpr size_t kCallCount = sizeof(kCalls) / sizeof(kCalls[0]);

std::string substitute(std::string call, const std::string& a, const std::string& b) {
  for (size_t at; (at = call.find("$A")) != std::string::npos;) call.replace(at, 2, "(" + a + ")");
  for (size_t at; (at = call.find("$B")) != std::string::npos;) call.replace(at, 2, "(" + b + ")");
  return call;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::FuzzPage::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string script = "let el = document.getElementById('root'); const detached = document.createElement('div');\n";
  if (size > 0 && data[0] == 0xff) {
    script += "try { eval(" + tvx::fuzz::jsStringLiteral(data + 1, size - 1) + "); } catch (e) {}\n";
  } else {
    for (size_t i = 0; i + 3 <= size && i / 3 < kMaxCalls; i += 3) {
      script += "try { " +
                substitute(kCalls[data[i] % kCallCount], kValues[data[i + 1] % kValueCount], kValues[data[i + 2] % kValueCount]) +
                "; } catch (e) {}\n";
    }
  }
  script += "'done'";
  auto result = tvx::fuzz::FuzzPage::shared().run(kDocument, script);
  // The page finished the script or ended; what ended it (a stopped loop, the memory budget)
  // is the engine's bound at work.
  if (result && !(result->isString() || result->isNull())) std::abort();
  return 0;
}
