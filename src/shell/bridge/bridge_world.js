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

  // Answers JSON text of {ok, value}: the answer's own JSON, or a refusal's plain text as a string.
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
    if (type.startsWith("application/json")) return '{"ok":' + (response.status === 200) + ',"value":' + text + "}";
    return '{"ok":false,"value":' + JSON.stringify(text) + "}";
  }

  // The shell replies with the same JSON text, as a string.
  function overChannel(cmd, payload, callback, error) {
    const message = { cmd: cmd, callback: callback, error: error, key: KEY };
    if (payload.json !== undefined) message.json = payload.json;
    else message.bytes = Array.from(payload.bytes);
    return channel.postMessage(message);
  }

  // The shell reads a call's ids back exactly only as whole numbers below 2^53.
  function isCallId(id) {
    return Number.isSafeInteger(id) && id >= 0 && Number.isSafeInteger(id + 1);
  }

  // The call's id names its success callback and the next id its error callback; a call sent
  // again over the channel keeps both, so the shell answers it from its first run.
  async function send(id, cmd, payload) {
    const callback = id;
    const error = id + 1;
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

  // The outcome's text goes on unread inside the answer's JSON text; only the page's world parses it.
  function answer(id, outcome) {
    document.dispatchEvent(new CustomEvent(ANSWER, { detail: '{"id":' + id + ',"outcome":' + outcome + "}" }));
  }

  function fail(id, failure) {
    document.dispatchEvent(new CustomEvent(ANSWER, { detail: JSON.stringify({ id: id, failure: failure }) }));
  }

  document.addEventListener(REQUEST, (event) => {
    let request;
    try {
      request = JSON.parse(event.detail);
    } catch (notJson) {
      return;
    }
    if (!request || !isCallId(request.id) || typeof request.cmd !== "string") return;
    const id = request.id;
    let payload;
    if (typeof request.json === "string") payload = { json: request.json };
    else if (Array.isArray(request.bytes)) payload = { bytes: Uint8Array.from(request.bytes) };
    else return;
    send(id, request.cmd, payload).then(
      (outcome) => answer(id, outcome),
      (failure) => fail(id, String(failure && failure.message ? failure.message : failure)),
    );
  });
})();
