// The bridge's script in its own script world, whose globals and built-ins no page script can see
// or replace. Only this world holds the invoke key and reaches the message channel: it sends the
// calls the page's world hands it in request events and hands back each answer in an answer
// event. The shell fills in each placeholder, a name between two at signs.
(function () {
  "use strict";
  const KEY = @KEY@;
  const BASE = @BASE@;
  const HANDLER = @HANDLER@;
  const REQUEST = @REQUEST@;
  const ANSWER = @ANSWER@;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[HANDLER];
  let useChannel = false;

  function newIds() {
    const words = new Uint32Array(2);
    crypto.getRandomValues(words);
    // Fresh ids per call keep a retried request recognisable to the shell across page loads.
    return [words[0] * 2 + 1, words[1] * 2];
  }

  async function overScheme(cmd, payload, callback, error) {
    const isJson = payload.json !== undefined;
    const response = await fetch(BASE + encodeURIComponent(cmd), {
      method: "POST",
      // Byte payloads go as an ArrayBuffer: the shell reads no Blob body.
      body: isJson ? payload.json : payload.bytes.buffer,
      headers: {
        "Content-Type": isJson ? "application/json" : "application/octet-stream",
        "Zarvo-Callback": String(callback),
        "Zarvo-Error": String(error),
        "Zarvo-Invoke-Key": KEY,
      },
    });
    const type = response.headers.get("content-type") || "";
    const text = await response.text();
    if (type.startsWith("application/json")) return { ok: response.status === 200, value: JSON.parse(text) };
    return { ok: false, value: text };
  }

  function overChannel(cmd, payload, callback, error) {
    const message = { cmd: cmd, callback: callback, error: error, key: KEY };
    if (payload.json !== undefined) message.json = payload.json;
    else message.bytes = Array.from(payload.bytes);
    return channel.postMessage(message);
  }

  async function send(cmd, payload) {
    const [callback, error] = newIds();
    if (!useChannel) {
      try {
        return await overScheme(cmd, payload, callback, error);
      } catch (transportFailure) {
        if (!channel) throw transportFailure;
        useChannel = true;
      }
    }
    return await overChannel(cmd, payload, callback, error);
  }

  function answer(id, outcome) {
    outcome.id = id;
    document.dispatchEvent(new CustomEvent(ANSWER, { detail: JSON.stringify(outcome) }));
  }

  document.addEventListener(REQUEST, (event) => {
    let request;
    try {
      request = JSON.parse(event.detail);
    } catch (notJson) {
      return;
    }
    if (!request || typeof request.id !== "number" || typeof request.cmd !== "string") return;
    let payload;
    if (typeof request.json === "string") payload = { json: request.json };
    else if (Array.isArray(request.bytes)) payload = { bytes: Uint8Array.from(request.bytes) };
    else return;
    send(request.cmd, payload).then(
      (outcome) => answer(request.id, { ok: outcome.ok, value: outcome.value }),
      (failure) => answer(request.id, { failure: String(failure && failure.message ? failure.message : failure) }),
    );
  });
})();
