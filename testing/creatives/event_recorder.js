// Records what the SDK sends the creative, and navigates on request.
window.received = [];
window.orientations = [];
function ZEPH_ReceiveMessage(name, parameters) {
  window.received.push({ name: name, parameters: parameters === undefined ? null : parameters });
}
window.addEventListener('orientationchange', function () {
  window.orientations.push(window.orientation);
});
function go(url) { window.location.href = url; }
function openTab(url) { window.open(url); }
function sendVMSG(url) { window.webkit.messageHandlers.tvxVMSGHandler.postMessage(url); }
