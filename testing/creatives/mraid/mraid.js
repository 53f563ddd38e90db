// The local ad server's MRAID 3.0 script. It turns the creative's mraid calls into vmsg actions
// for the framework and the framework's events (ZEPH_ReceiveMessage) into the MRAID interface.
// The same file is served for banners and, behind a line that marks it, for expanded ads.
(function () {
  'use strict';
  if (window.mraid && window.mraid.__tvx) return;

  var EVENTS = ['ready', 'error', 'stateChange', 'sizeChange', 'viewableChange', 'exposureChange', 'audioVolumeChange'];
  var listeners = {};
  EVENTS.forEach(function (e) { listeners[e] = []; });

  var state = 'loading';
  var viewable = false;
  var features = { sms: false, tel: false, inlineVideo: false, calendar: false, storePicture: false, vpaid: false, location: false };
  var screenSize = { width: 0, height: 0 };
  var maxSize = { width: 0, height: 0 };
  var currentPosition = { x: 0, y: 0, width: 0, height: 0 };
  var defaultPosition = { x: 0, y: 0, width: 0, height: 0 };
  var resizeProperties = null;
  var expandProperties = { width: -1, height: -1, useCustomClose: false, isModal: true };
  var orientationProperties = { allowOrientationChange: true, forceOrientation: 'none' };
  var customClose = false;
  var volume = null;

  function post(action, params) {
    var url = 'vmsg://tvx/' + action;
    var query = [];
    Object.keys(params || {}).forEach(function (k) {
      if (params[k] === undefined || params[k] === null) return;
      query.push(encodeURIComponent(k) + '=' + encodeURIComponent(String(params[k])));
    });
    if (query.length) url += '?' + query.join('&');
    window.webkit.messageHandlers.tvxVMSGHandler.postMessage(url);
  }

  function fire(event, args) {
    listeners[event].slice().forEach(function (listener) {
      try { listener.apply(null, args); } catch (e) { /* a listener's fault stays its own */ }
    });
  }

  function error(message, action) { fire('error', [message, action]); }

  function setState(next) {
    if (next === state) return;
    state = next;
    fire('stateChange', [state]);
  }

  function number(v) { var n = Number(v); return isFinite(n) ? n : 0; }

  var handlers = {
    onReadyEventReceived: function () {
      if (state !== 'loading') return;
      state = window.__tvxMRAIDExpanded ? 'expanded' : 'default';
      fire('ready', []);
    },
    onDeviceFeaturesReceived: function (p) {
      features.sms = !!p.sms; features.tel = !!p.tel; features.inlineVideo = !!p.inlineVideo;
    },
    onScreenInfoChanged: function (p) {
      screenSize = { width: number(p.width), height: number(p.height) };
      maxSize = { width: number(p.maxSizeWidth), height: number(p.maxSizeHeight) };
    },
    onSizeChanged: function (p) {
      var before = currentPosition;
      currentPosition = {
        x: p.x === undefined ? before.x : number(p.x),
        y: p.y === undefined ? before.y : number(p.y),
        width: number(p.width), height: number(p.height)
      };
      if (state !== 'loading' && (before.width !== currentPosition.width || before.height !== currentPosition.height)) {
        fire('sizeChange', [currentPosition.width, currentPosition.height]);
      }
    },
    onDefaultPositionReceived: function (p) {
      defaultPosition = { x: number(p.x), y: number(p.y), width: number(p.width), height: number(p.height) };
    },
    onStateChanged: function (p) {
      if (p.state === 'default' || p.state === 'resized' || p.state === 'expanded') setState(p.state);
    },
    onError: function (p) { error(String(p.message), String(p.action)); },
    onAdVisibilityChanged: function (p) {
      var now = p.visible === true || p.visible === '1' || p.visible === 1;
      if (now === viewable) return;
      viewable = now;
      fire('viewableChange', [viewable]);
    },
    onExposureChanged: function (p) {
      var r = p.visibleRectangle;
      fire('exposureChange', [number(p.exposedPercentage),
        r ? { x: number(r.x), y: number(r.y), width: number(r.width), height: number(r.height) } : null, null]);
    },
    volume: function (p) {
      var muted = p.app_muted === 1 || p.app_muted === true;
      var next = muted ? 0 : Math.round(number(p.device_volume) * number(p.app_volume === undefined ? 1 : p.app_volume) * 100);
      if (next === volume) return;
      volume = next;
      fire('audioVolumeChange', [volume]);
    }
  };

  var previous = window.ZEPH_ReceiveMessage;
  window.ZEPH_ReceiveMessage = function (name, parameters) {
    if (typeof previous === 'function') previous(name, parameters);
    var handler = handlers[name];
    if (handler) handler(parameters || {});
  };

  function checkListener(event, listener, action) {
    if (EVENTS.indexOf(event) < 0) { error('Unknown event ' + event, action); return false; }
    if (typeof listener !== 'function') { error('The listener is not a function', action); return false; }
    return true;
  }

  function copy(o) { return o ? JSON.parse(JSON.stringify(o)) : o; }

  window.mraid = {
    __tvx: true,
    getVersion: function () { return '3.0'; },
    getState: function () { return state; },
    getPlacementType: function () { return 'inline'; },
    isViewable: function () { return viewable; },
    supports: function (feature) { return features[feature] === true; },
    getMaxSize: function () { return copy(maxSize); },
    getScreenSize: function () { return copy(screenSize); },
    getCurrentPosition: function () { return copy(currentPosition); },
    getDefaultPosition: function () { return copy(defaultPosition); },
    getAudioVolume: function () { return volume; },
    addEventListener: function (event, listener) {
      if (!checkListener(event, listener, 'addEventListener')) return;
      if (listeners[event].indexOf(listener) < 0) listeners[event].push(listener);
    },
    removeEventListener: function (event, listener) {
      if (EVENTS.indexOf(event) < 0) { error('Unknown event ' + event, 'removeEventListener'); return; }
      if (listener === undefined) { listeners[event] = []; return; }
      var at = listeners[event].indexOf(listener);
      if (at >= 0) listeners[event].splice(at, 1);
    },
    getResizeProperties: function () { return copy(resizeProperties); },
    setResizeProperties: function (p) {
      if (!p || !isFinite(Number(p.width)) || !isFinite(Number(p.height)) || !isFinite(Number(p.offsetX)) || !isFinite(Number(p.offsetY))) {
        error('width, height, offsetX and offsetY are required numbers', 'setResizeProperties');
        return;
      }
      resizeProperties = {
        width: Number(p.width), height: Number(p.height), offsetX: Number(p.offsetX), offsetY: Number(p.offsetY),
        customClosePosition: p.customClosePosition || 'top-right',
        allowOffscreen: p.allowOffscreen === undefined ? true : !!p.allowOffscreen
      };
    },
    resize: function () {
      if (!resizeProperties) { error('setResizeProperties must come before resize', 'resize'); return; }
      if (state === 'expanded') { error('An expanded ad cannot resize', 'resize'); return; }
      var p = resizeProperties;
      post('mraid', { a: 'resize', width: p.width, height: p.height, offsetX: p.offsetX, offsetY: p.offsetY,
                      customClosePosition: p.customClosePosition, allowOffscreen: p.allowOffscreen });
    },
    getExpandProperties: function () { return copy(expandProperties); },
    setExpandProperties: function (p) {
      if (!p) return;
      if (p.width !== undefined) expandProperties.width = number(p.width);
      if (p.height !== undefined) expandProperties.height = number(p.height);
      if (p.useCustomClose !== undefined) expandProperties.useCustomClose = !!p.useCustomClose;
    },
    expand: function (url) {
      if (state !== 'default' && state !== 'resized') { error('Only an ad in the default or resized state can expand', 'expand'); return; }
      var params = { custom_close: (customClose || expandProperties.useCustomClose) ? 1 : 0 };
      var force = orientationProperties.forceOrientation;
      if (force === 'portrait' || force === 'landscape') params.o = force;
      if (url) { params.a = 'webapp'; params.u = url; } else { params.a = 'expand'; }
      post('open', params);
    },
    close: function () {
      if (state === 'hidden' || state === 'loading') return;
      post('close', {});
    },
    unload: function () { post('mraid', { a: 'unload' }); },
    useCustomClose: function (use) {
      customClose = !!use;
      expandProperties.useCustomClose = customClose;
      post('customClose', { custom_close: customClose ? 1 : 0 });
    },
    getOrientationProperties: function () { return copy(orientationProperties); },
    setOrientationProperties: function (p) {
      if (!p) { error('Orientation properties are required', 'setOrientationProperties'); return; }
      if (p.allowOrientationChange !== undefined) orientationProperties.allowOrientationChange = !!p.allowOrientationChange;
      if (p.forceOrientation !== undefined) orientationProperties.forceOrientation = String(p.forceOrientation);
      post('mraid', { a: 'setOrientationProperties', allowOrientationChange: orientationProperties.allowOrientationChange,
                      forceOrientation: orientationProperties.forceOrientation });
    },
    open: function (url) {
      if (!url) { error('open needs a URL', 'open'); return; }
      post('open', { a: 'browser', u: url });
    },
    storePicture: function () { error('storePicture is not supported', 'storePicture'); },
    createCalendarEvent: function () { error('createCalendarEvent is not supported', 'createCalendarEvent'); },
    playVideo: function (url) { if (url) post('open', { a: 'browser', u: url }); }
  };

  post('mraidLoaded', {});
})();
