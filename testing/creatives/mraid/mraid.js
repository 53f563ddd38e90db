// The local ad server's MRAID 3.0 script. It turns the creative's mraid calls into vmsg actions
// for the framework and the framework's events (ZEPH_ReceiveMessage) into the MRAID interface.
// The same file is served for banners and, behind a line that marks it, for expanded ads
// (window.__tvxMRAIDExpanded) and interstitials (window.__tvxMRAIDPlacement = 'interstitial').
//
// Rules kept here, where the framework has no say:
// - Errors are "error" events (message, action) fired on a later turn, never exceptions, and the
//   call that raised one changes nothing.
// - States: "loading" until the framework is ready; "default", "resized", "expanded" as the
//   framework reports them; "hidden" once the ad closes or unloads from its default state, which
//   is final: later state messages are ignored and later calls raise errors.
// - No exposure, viewability or volume event fires before "ready"; the latest value seen while
//   loading fires just after it.
// - What the framework cannot do here (location, calendar, pictures, VPAID) answers as MRAID says
//   an unavailable feature does: supports() is false, getLocation() is -1, calls raise errors.
(function () {
  'use strict';
  if (window.mraid && window.mraid.__tvx) return;

  var EVENTS = ['ready', 'error', 'stateChange', 'sizeChange', 'viewableChange', 'exposureChange', 'audioVolumeChange'];
  var CLOSE_POSITIONS = ['top-left', 'top-center', 'top-right', 'center', 'bottom-left', 'bottom-center', 'bottom-right'];
  var ORIENTATIONS = ['portrait', 'landscape', 'none'];
  var MIN_RESIZE = 50;

  var listeners = {};
  EVENTS.forEach(function (e) { listeners[e] = []; });

  var placement = window.__tvxMRAIDPlacement === 'interstitial' ? 'interstitial' : 'inline';
  var state = 'loading';
  var viewable = false;
  var features = { sms: false, tel: false, inlineVideo: false, calendar: false, storePicture: false, vpaid: false, location: false };
  var screenSize = { width: 0, height: 0 };
  var maxSize = { width: 0, height: 0 };
  var landscape = null;
  var forcedOrientation = null;
  var currentPosition = { x: 0, y: 0, width: 0, height: 0 };
  var defaultPosition = { x: 0, y: 0, width: 0, height: 0 };
  var resizeProperties = null;
  var expandProperties = { width: -1, height: -1, useCustomClose: false, isModal: true };
  var orientationProperties = { allowOrientationChange: true, forceOrientation: 'none' };
  var exposure = null;         // [percentage, rectangle, occlusions] last sent to the page
  var pendingExposure = null;  // makes the latest exposure seen while loading
  var exposureFromSDK = false; // a real exposure message has arrived; visibility no longer makes one
  var volume = null;
  var volumeSent = false;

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
      if (listeners[event].indexOf(listener) < 0) return;  // removed by an earlier listener
      try { listener.apply(null, args); } catch (e) { /* a listener's fault stays its own */ }
    });
  }

  // Errors of the creative's calls reach it on a later turn, so a listener that calls again
  // never nests inside the failed call.
  function error(message, action) {
    setTimeout(function () { fire('error', [message, action]); }, 0);
  }

  function setState(next) {
    if (next === state) return;
    state = next;
    fire('stateChange', [state]);
  }

  function isNumber(v) { return typeof v === 'number' && isFinite(v); }
  function number(v) { var n = Number(v); return isFinite(n) ? n : 0; }
  function numeric(v) { return (typeof v === 'number' || typeof v === 'string') && v !== '' && isFinite(Number(v)); }
  function hasSize(p) { return numeric(p.width) && numeric(p.height); }
  function flag(v) { return v === true || v === 1 || v === '1' || v === 'true'; }
  function rect(p) { return { x: number(p.x), y: number(p.y), width: number(p.width), height: number(p.height) }; }
  function copy(o) { return o === null || o === undefined ? o : JSON.parse(JSON.stringify(o)); }

  // The whole ad, or nothing, as the framework's 0/100 visibility can tell no more.
  function exposureFromVisibility(visible) {
    return visible ? [100, { x: 0, y: 0, width: currentPosition.width, height: currentPosition.height }, null] : [0, null, null];
  }

  // `make` gives [percentage, rectangle, occlusions] when the event may fire, so that one held
  // while loading is made from the values of "ready".
  function sendExposure(make) {
    if (state === 'loading') { pendingExposure = make; return; }
    var next = make();
    var nowViewable = next[0] > 0;
    if (nowViewable !== viewable) {
      viewable = nowViewable;
      fire('viewableChange', [viewable]);
    }
    if (exposure && JSON.stringify(exposure) === JSON.stringify(next)) return;
    exposure = next;
    fire('exposureChange', copy(next));
  }

  function sendVolume() {
    if (state === 'loading' || volume === null || volumeSent === volume) return;
    volumeSent = volume;
    fire('audioVolumeChange', [volume]);
  }

  // The framework's exposure message: "onExposureChanged" with "exposedPercentage" (0 to 100),
  // "visibleRectangle" ({x, y, width, height} in the ad's points, or null when nothing shows; the
  // four keys may also come flat) and "occlusionRectangles" (an array of rectangles, or null).
  // Kept in this one function so that the message's shape is changed in one place.
  function onExposureChanged(p) {
    var percentage = Math.max(0, Math.min(100, number(p.exposedPercentage)));
    var visible = null;
    if (p.visibleRectangle && typeof p.visibleRectangle === 'object') {
      visible = rect(p.visibleRectangle);
    } else if (p.width !== undefined && p.height !== undefined) {
      visible = rect(p);
    }
    if (percentage === 0) visible = null;
    var occlusions = Array.isArray(p.occlusionRectangles) ? p.occlusionRectangles.map(rect) : null;
    exposureFromSDK = true;
    sendExposure(function () { return [percentage, visible, occlusions]; });
  }

  var handlers = {
    onReadyEventReceived: function () {
      if (state !== 'loading') return;
      state = window.__tvxMRAIDExpanded ? 'expanded' : 'default';
      fire('ready', []);
      if (pendingExposure) {
        var held = pendingExposure;
        pendingExposure = null;
        sendExposure(held);
      }
      sendVolume();
    },
    onDeviceFeaturesReceived: function (p) {
      features.sms = flag(p.sms); features.tel = flag(p.tel); features.inlineVideo = flag(p.inlineVideo);
    },
    onScreenInfoChanged: function (p) {
      if (!hasSize(p)) return;
      screenSize = { width: number(p.width), height: number(p.height) };
      maxSize = { width: number(p.maxSizeWidth), height: number(p.maxSizeHeight) };
      landscape = p.isOrientationLandscape === undefined ? null : flag(p.isOrientationLandscape);
      forcedOrientation = p.forcedOrientation === 'p' ? 'portrait' : p.forcedOrientation === 'l' ? 'landscape' : null;
    },
    onSizeChanged: function (p) {
      if (!hasSize(p)) return;
      var before = currentPosition;
      currentPosition = {
        x: p.x === undefined ? before.x : number(p.x),
        y: p.y === undefined ? before.y : number(p.y),
        width: number(p.width), height: number(p.height)
      };
      if (state === 'loading' || state === 'hidden') return;
      if (before.width !== currentPosition.width || before.height !== currentPosition.height) {
        fire('sizeChange', [currentPosition.width, currentPosition.height]);
      }
    },
    onDefaultPositionReceived: function (p) { if (hasSize(p)) defaultPosition = rect(p); },
    onStateChanged: function (p) {
      if (state === 'loading' || state === 'hidden') return;
      if (p.state === 'default' || p.state === 'resized' || p.state === 'expanded') setState(p.state);
    },
    onError: function (p) {
      fire('error', [p.message === undefined ? '' : String(p.message), p.action === undefined ? '' : String(p.action)]);
    },
    onExposureChanged: onExposureChanged,
    onAdVisibilityChanged: function (p) {
      var visible = flag(p.visible);
      if (!exposureFromSDK) sendExposure(function () { return exposureFromVisibility(visible); });
    },
    volume: function (p) {
      var muted = flag(p.app_muted);
      var app = p.app_volume === undefined ? 1 : number(p.app_volume);
      var next = muted ? 0 : Math.round(Math.max(0, Math.min(1, number(p.device_volume) * app)) * 100);
      volume = next;
      sendVolume();
    }
  };

  var previous = window.ZEPH_ReceiveMessage;
  window.ZEPH_ReceiveMessage = function (name, parameters) {
    if (typeof previous === 'function') previous(name, parameters);
    var handler = Object.prototype.hasOwnProperty.call(handlers, name) ? handlers[name] : null;
    if (handler) handler(parameters && typeof parameters === 'object' ? parameters : {});
  };

  // An error for a call that the current state does not allow; false when the call may go on.
  function refusedInState(action, allowed) {
    if (allowed.indexOf(state) >= 0) return false;
    error(action + ' is not allowed in the ' + state + ' state', action);
    return true;
  }

  function validResizeProperties(p) {
    if (!p || typeof p !== 'object') return 'Resize properties are required';
    var keys = ['width', 'height', 'offsetX', 'offsetY'];
    for (var i = 0; i < keys.length; i++) {
      if (!isNumber(p[keys[i]])) return keys[i] + ' is required and must be a number';
    }
    if (p.width < MIN_RESIZE || p.height < MIN_RESIZE) return 'A resized ad must be at least 50 by 50';
    if (p.customClosePosition !== undefined && CLOSE_POSITIONS.indexOf(p.customClosePosition) < 0) {
      return 'Unknown customClosePosition ' + p.customClosePosition;
    }
    if (p.allowOffscreen !== undefined && typeof p.allowOffscreen !== 'boolean') return 'allowOffscreen must be a boolean';
    return null;
  }

  function checkEvent(event, action) {
    if (EVENTS.indexOf(event) >= 0) return true;
    error('Unknown event ' + event, action);
    return false;
  }

  window.mraid = {
    __tvx: true,
    getVersion: function () { return '3.0'; },
    getState: function () { return state; },
    getPlacementType: function () { return placement; },
    isViewable: function () { return viewable; },
    supports: function (feature) { return features[feature] === true; },
    getMaxSize: function () { return copy(maxSize); },
    getScreenSize: function () { return copy(screenSize); },
    getCurrentPosition: function () { return copy(currentPosition); },
    getDefaultPosition: function () { return copy(defaultPosition); },
    getCurrentAppOrientation: function () {
      var isLandscape = landscape === null ? screenSize.width > screenSize.height : landscape;
      return { orientation: forcedOrientation || (isLandscape ? 'landscape' : 'portrait'), locked: forcedOrientation !== null };
    },
    getLocation: function () { return -1; },

    addEventListener: function (event, listener) {
      if (!checkEvent(event, 'addEventListener')) return;
      if (typeof listener !== 'function') { error('The listener is not a function', 'addEventListener'); return; }
      if (listeners[event].indexOf(listener) < 0) listeners[event].push(listener);
    },
    removeEventListener: function (event, listener) {
      if (!checkEvent(event, 'removeEventListener')) return;
      if (listener === undefined || listener === null) { listeners[event] = []; return; }
      var at = listeners[event].indexOf(listener);
      if (at >= 0) listeners[event].splice(at, 1);
    },

    getResizeProperties: function () {
      return copy(resizeProperties) ||
             { width: 0, height: 0, offsetX: 0, offsetY: 0, customClosePosition: 'top-right', allowOffscreen: true };
    },
    setResizeProperties: function (p) {
      var problem = validResizeProperties(p);
      if (problem) { error(problem, 'setResizeProperties'); return; }
      resizeProperties = {
        width: p.width, height: p.height, offsetX: p.offsetX, offsetY: p.offsetY,
        customClosePosition: p.customClosePosition || 'top-right',
        allowOffscreen: p.allowOffscreen === undefined ? true : p.allowOffscreen
      };
    },
    resize: function () {
      if (placement === 'interstitial') { error('An interstitial cannot resize', 'resize'); return; }
      if (refusedInState('resize', ['default', 'resized'])) return;
      if (!resizeProperties) { error('setResizeProperties must come before resize', 'resize'); return; }
      // Whether it fits where the banner is is the framework's to judge; it answers with an error.
      var p = resizeProperties;
      post('mraid', { a: 'resize', width: p.width, height: p.height, offsetX: p.offsetX, offsetY: p.offsetY,
                      customClosePosition: p.customClosePosition, allowOffscreen: p.allowOffscreen });
    },

    getExpandProperties: function () {
      var p = copy(expandProperties);
      if (p.width < 0) p.width = maxSize.width;
      if (p.height < 0) p.height = maxSize.height;
      return p;
    },
    setExpandProperties: function (p) {
      if (!p || typeof p !== 'object') { error('Expand properties are required', 'setExpandProperties'); return; }
      if ((p.width !== undefined && !isNumber(p.width)) || (p.height !== undefined && !isNumber(p.height))) {
        error('width and height must be numbers', 'setExpandProperties');
        return;
      }
      if (p.width !== undefined) expandProperties.width = p.width;
      if (p.height !== undefined) expandProperties.height = p.height;
      if (p.useCustomClose !== undefined) expandProperties.useCustomClose = !!p.useCustomClose;
    },
    expand: function (url) {
      if (placement === 'interstitial') { error('An interstitial cannot expand', 'expand'); return; }
      if (refusedInState('expand', ['default', 'resized'])) return;
      if (url !== undefined && url !== null && (typeof url !== 'string' || !/^https?:\/\//i.test(url))) {
        error('expand needs an http or https URL', 'expand');
        return;
      }
      var params = { custom_close: expandProperties.useCustomClose ? 1 : 0 };
      var force = orientationProperties.forceOrientation;
      if (force === 'portrait' || force === 'landscape') params.o = force;
      if (url) { params.a = 'webapp'; params.u = url; } else { params.a = 'expand'; }
      post('open', params);
    },
    close: function () {
      if (refusedInState('close', ['default', 'resized', 'expanded'])) return;
      post('close', {});
      // Expanded and resized ads hear "default" from the framework; one in its default state is gone.
      if (state === 'default') setTimeout(function () { setState('hidden'); }, 0);
    },
    unload: function () {
      if (state === 'hidden') { error('The ad is already hidden', 'unload'); return; }
      post('mraid', { a: 'unload' });
      // As with close: a resized or expanded ad goes back to default, one in its default state is gone.
      if (state === 'default' || state === 'loading') setTimeout(function () { setState('hidden'); }, 0);
    },
    useCustomClose: function (use) {
      expandProperties.useCustomClose = !!use;
      post('customClose', { custom_close: use ? 1 : 0 });
    },

    getOrientationProperties: function () { return copy(orientationProperties); },
    setOrientationProperties: function (p) {
      if (!p || typeof p !== 'object') { error('Orientation properties are required', 'setOrientationProperties'); return; }
      if (p.allowOrientationChange !== undefined && typeof p.allowOrientationChange !== 'boolean') {
        error('allowOrientationChange must be a boolean', 'setOrientationProperties');
        return;
      }
      if (p.forceOrientation !== undefined && ORIENTATIONS.indexOf(p.forceOrientation) < 0) {
        error('Unknown forceOrientation ' + p.forceOrientation, 'setOrientationProperties');
        return;
      }
      if (p.allowOrientationChange !== undefined) orientationProperties.allowOrientationChange = p.allowOrientationChange;
      if (p.forceOrientation !== undefined) orientationProperties.forceOrientation = p.forceOrientation;
      post('mraid', { a: 'setOrientationProperties', allowOrientationChange: orientationProperties.allowOrientationChange,
                      forceOrientation: orientationProperties.forceOrientation });
    },

    open: function (url) {
      if (refusedInState('open', ['default', 'resized', 'expanded'])) return;
      if (typeof url !== 'string' || !url) { error('open needs a URL', 'open'); return; }
      post('open', { a: 'browser', u: url });
    },
    playVideo: function (url) {
      if (refusedInState('playVideo', ['default', 'resized', 'expanded'])) return;
      if (typeof url !== 'string' || !url) { error('playVideo needs a URL', 'playVideo'); return; }
      post('open', { a: 'video', u: url });
    },
    storePicture: function () { error('storePicture is not supported', 'storePicture'); },
    createCalendarEvent: function () { error('createCalendarEvent is not supported', 'createCalendarEvent'); },
    initVpaid: function () { error('VPAID is not supported', 'initVpaid'); }
  };

  post('mraidLoaded', {});
})();
