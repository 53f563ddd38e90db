// Pages for script-context tests and benchmarks, served by the local ad server. Each defines
// the page functions that native code calls and answers through `vmsg` "result" URLs.
#pragma once

namespace tvx::adserver {

// Functions of the page:
//   ZEPH_ReceiveMessage(name, params)  records [name, params] in window.received
//   echo(payload)                      answers {"echo": payload.args} through the script message bridge
//   echoByFrame(payload)               the same through an iframe navigation to the vmsg URL
//   fail(payload)                      answers fail_reason = payload.args.reason
//   reportFailure(payload)             answers {"success": false, "error": payload.args.error}
//   silent(payload)                    keeps payload.id in window.lastId and never answers
//   tavrix.zeph.asyncEcho(x)           async; resolves {"v": x.v}, throws Error(x.fail) when set
//   tavrix.zeph.asyncNumber(x)         async; resolves 7
//   post(url)                          posts the URL through the script message bridge
//   answer(id, text)                   answers id with the result text
//   window.order                       an array the tests push to
inline constexpr const char* kScriptContextTestPage = R"~(<!DOCTYPE html><html><head><script>
window.order = [];
window.received = [];
function ZEPH_ReceiveMessage(name, params) { window.received.push([name, params === undefined ? null : params]); }
function post(url) { window.webkit.messageHandlers.tvxVMSGHandler.postMessage(url); }
function resultURL(id) { return 'vmsg://tvx/result?id=' + encodeURIComponent(id); }
function answer(id, text) { post(resultURL(id) + '&result=' + encodeURIComponent(text)); }
function echo(payload) { answer(payload.id, JSON.stringify({echo: payload.args})); }
function echoByFrame(payload) {
  var f = document.createElement('iframe');
  f.src = resultURL(payload.id) + '&result=' + encodeURIComponent(JSON.stringify({echo: payload.args}));
  document.body.appendChild(f);
}
function fail(payload) { post(resultURL(payload.id) + '&fail_reason=' + encodeURIComponent(payload.args.reason)); }
function reportFailure(payload) { answer(payload.id, JSON.stringify({success: false, error: payload.args.error})); }
function silent(payload) { window.lastId = payload.id; }
function describe(payload) {
  var a = payload.args;
  var types = Object.keys(a).sort().map(function (k) {
    var v = a[k];
    return k + ':' + (Array.isArray(v) ? 'array' : v === null ? 'null' : typeof v) + (typeof v === 'string' ? v.length : '');
  });
  answer(payload.id, JSON.stringify({echo: a, types: types.join(',')}));
}
function oddText(payload) { answer(payload.id, JSON.stringify({nul: 'a\u0000b', lone: 'a\uD800b'})); }
function throwing(payload) { window.lastId = payload.id; throw new Error('thrown by the page'); }
window.tavrix = {zeph: {
  asyncEcho: async function(x) { await null; if (x.fail) { throw new Error(x.fail); } return {v: x.v}; },
  asyncNumber: async function(x) { return 7; },
  asyncOddText: async function(x) { return {nul: 'a\u0000b', lone: 'a\uD800b', echo: x}; }
}};
</script></head><body><p>script context test page</p></body></html>)~";

}  // namespace tvx::adserver
