// Shared by the MRAID test creatives: report(o) sends what the creative observed to the test as
// a "creativeReport" action; window.tvxSeen lists the framework's messages in arrival order.
// Load it before mraid.js so that the MRAID script hands every message on to it.
window.tvxSeen = [];
window.ZEPH_ReceiveMessage = function (name) { window.tvxSeen.push(name); };
function report(o) {
  window.webkit.messageHandlers.tvxVMSGHandler.postMessage(
    'vmsg://tvx/creativeReport?json=' + encodeURIComponent(JSON.stringify(o)));
}
// The creative's options: the JSON after '#' in its URL (empty object when none).
function options() {
  try { return JSON.parse(decodeURIComponent(location.hash.slice(1)) || '{}'); } catch (e) { return {}; }
}
// Reports every MRAID event once the script is there.
function reportEvents() {
  mraid.addEventListener('stateChange', function (s) { report({ event: 'stateChange', state: s }); });
  mraid.addEventListener('sizeChange', function (w, h) { report({ event: 'sizeChange', width: w, height: h }); });
  mraid.addEventListener('error', function (m, a) { report({ event: 'error', message: m, action: a }); });
}
