// Defines window.korvalenIpc, the page's one door to the desktop app, before any page script
// runs. The same wire (docs/ipc.md) runs over the window's script message handler "korvalen" or,
// in `korvalen --serve`, over a WebSocket on the serving origin.
(function () {
  "use strict";
  if (window.korvalenIpc) return;

  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvalen;
  // The window replaces this with its per-launch channel key; only this script knows it, so
  // frames of other origins cannot speak for the page.
  var channelKey = "@KORVALEN_CHANNEL_KEY@";
  var nextId = 1;
  var pending = new Map();
  var listeners = new Set();

  function deliverEvent(message) {
    listeners.forEach(function (listener) {
      try {
        listener(message.event, message.data);
      } catch (e) {
        console.warn("[ipc] обработчик события упал", e);
      }
    });
  }

  function settle(reply) {
    var call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) return call.resolve(reply.result);
    // The text the user reads travels with the code (docs/ipc.md).
    var error = new Error(reply.error);
    if (reply.text) error.text = reply.text;
    call.reject(error);
  }

  function failAll(text) {
    pending.forEach(function (call) {
      call.reject(new Error(text));
    });
    pending.clear();
  }

  // A raw-bytes call: request id (u32), command name length (u16), name (UTF-8), then the body;
  // big-endian.
  function frame(id, command, body) {
    var name = new TextEncoder().encode(command);
    var out = new Uint8Array(6 + name.length + body.length);
    var view = new DataView(out.buffer);
    view.setUint32(0, id);
    view.setUint16(4, name.length);
    out.set(name, 6);
    out.set(body, 6 + name.length);
    return out;
  }

  var send;
  if (handler) {
    // Each message gets its own reply. Text goes to the script message handler; raw bytes are
    // posted to the app's own scheme, because script messages cannot carry a byte array as such.
    send = function (id, payload) {
      var reply =
        typeof payload === "string"
          ? handler.postMessage(JSON.stringify({ key: channelKey, message: payload }))
          : fetch("/__korvalen/ipc", {
              method: "POST",
              headers: { "X-Korvalen-Key": channelKey },
              body: payload,
            }).then(function (response) {
              return response.text();
            });
      reply.then(
        function (text) {
          var message = JSON.parse(text);
          message.id = id;
          settle(message);
        },
        function (error) {
          settle({ id: id, ok: false, error: String((error && error.message) || error) });
        }
      );
    };
    window.addEventListener("korvalen-ipc-event", function (ev) {
      deliverEvent(ev.detail);
    });
  } else {
    var socket = null;
    var queue = [];
    var connect = function () {
      socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/__korvalen/ipc");
      socket.binaryType = "arraybuffer";
      socket.onopen = function () {
        queue.splice(0).forEach(function (payload) {
          socket.send(payload);
        });
      };
      socket.onmessage = function (ev) {
        var message = JSON.parse(ev.data);
        if (typeof message.event === "string") deliverEvent(message);
        else settle(message);
      };
      socket.onclose = function () {
        socket = null;
        queue = [];
        failAll("нет связи с приложением");
      };
    };
    connect();
    send = function (id, payload) {
      if (socket === null) connect();
      if (socket.readyState === WebSocket.OPEN) socket.send(payload);
      else queue.push(payload);
    };
  }

  var ipc = Object.freeze({
    invoke: function (command, args) {
      return new Promise(function (resolve, reject) {
        var id = nextId++;
        pending.set(id, { resolve: resolve, reject: reject });
        var bytes = args instanceof ArrayBuffer ? new Uint8Array(args) : args instanceof Uint8Array ? args : null;
        var payload = bytes
          ? frame(id, String(command), bytes)
          : JSON.stringify({ id: id, command: String(command), arguments: args === undefined ? {} : args });
        send(id, payload);
      });
    },
    listen: function (listener) {
      listeners.add(listener);
      return function () {
        listeners.delete(listener);
      };
    },
  });
  Object.defineProperty(window, "korvalenIpc", { value: ipc, writable: false, configurable: false, enumerable: false });
})();
