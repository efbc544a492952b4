(function (serviceOrigin) {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__QOR_DESKTOP__')) return;
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var listeners = new Map();
  var nextListener = 1;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qor;
  var webview = !channel && window.chrome && window.chrome.webview;
  var post = null;
  if (channel) {
    post = channel.postMessage.bind(channel);
  } else if (webview) {
    // WebView2 web messages carry no reply: each call has an id that the host
    // echoes; the prefix keeps a reply meant for an earlier page from matching.
    var pending = new Map();
    var callPrefix = String(Math.random()).slice(2) + ':';
    var nextCall = 1;
    webview.addEventListener('message', function (e) {
      var m = e.data;
      if (!m || typeof m !== 'object') return;
      if (m.qor === 'reply' && pending.has(m.id)) {
        var settle = pending.get(m.id);
        pending.delete(m.id);
        settle(m.reply);
      } else if (m.qor === 'event') {
        deliver(String(m.event), m.payload);
      }
    });
    post = function (text) {
      return new Promise(function (resolve) {
        var id = callPrefix + nextCall++;
        pending.set(id, resolve);
        webview.postMessage(stringify({ id: id, body: text }));
      });
    };
  }

  function send(message) {
    if (!post) return Promise.reject('desktop bridge unavailable');
    var text;
    try {
      text = stringify(message);
    } catch (e) {
      return Promise.reject('arguments are not JSON: ' + String(e && e.message));
    }
    return Promise.resolve(post(text)).then(function (answer) {
      var reply = parse(answer);
      if (reply.ok) return reply.value;
      throw reply.error;
    }, function (e) {
      throw String(e && e.message ? e.message : e);
    });
  }

  function deliver(event, payload) {
    var handlers = listeners.get(event);
    if (!handlers) return;
    Array.from(handlers.values()).forEach(function (handler) {
      try {
        handler(payload);
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  var bridge = {
    invoke: function (command, args) {
      return send({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args });
    },
    listen: function (event, handler) {
      var name = String(event);
      if (typeof handler !== 'function') return Promise.reject('handler is not a function');
      return send({ kind: 'listen', event: name }).then(function () {
        var id = nextListener++;
        if (!listeners.has(name)) listeners.set(name, new Map());
        listeners.get(name).set(id, handler);
        return function () {
          var handlers = listeners.get(name);
          if (handlers) handlers.delete(id);
        };
      });
    },
    appVersion: function () {
      return send({ kind: 'app_version' });
    },
    windowsCommandSet: true
  };
  if (typeof serviceOrigin === 'string') bridge.serviceOrigin = serviceOrigin;
  Object.freeze(bridge);
  Object.defineProperty(window, '__QOR_DESKTOP__', { value: bridge, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__QOR_DESKTOP_DELIVER__', { value: deliver, enumerable: false, configurable: false, writable: false });
})
