// The bridge's script in the page's own world, run in the top document of the page's scheme
// before any page script. It holds nothing a page script could misuse: it turns a call into a
// request event on the top document and settles the call on its answer event, the one place
// where the answer's JSON text is parsed. The built-ins it keeps are the browser's own even if
// the page replaces them later. The shell fills in each placeholder, a name between two at signs.
(function () {
  "use strict";
  const REQUEST = @REQUEST@;
  const ANSWER = @ANSWER@;
  const top = document;
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
  const PromiseRef = Promise;
  const ErrorRef = Error;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const BufferRef = ArrayBuffer;
  const BytesRef = Uint8Array;
  const bytesFrom = Array.from;
  const WordsRef = Uint32Array;
  const cryptoRef = crypto;
  const fillRandom = Crypto.prototype.getRandomValues;
  const pending = Object.create(null);

  // A call's id, and the id after it, name its success and its error callbacks to the shell. Fresh
  // random ids keep a call recognisable when it is sent again, and keep a call of a new page load
  // from being taken for one of the last: an even whole number below 2^53, so both stay exact.
  function newId() {
    const words = new WordsRef(2);
    apply(fillRandom, cryptoRef, [words]);
    return (words[0] % 0x100000) * 0x200000000 + words[1] * 2;
  }

  function payloadOf(args) {
    if (args instanceof BufferRef) return { bytes: bytesFrom(new BytesRef(args)) };
    if (isView(args)) return { bytes: bytesFrom(new BytesRef(args.buffer, args.byteOffset, args.byteLength)) };
    if (isArray(args)) return { bytes: bytesFrom(apply(BytesRef.from, BytesRef, [args])) };
    return { json: stringify(args === undefined ? {} : args) };
  }

  apply(listen, top, [ANSWER, (event) => {
    let answer;
    try {
      answer = parse(event.detail);
    } catch (notJson) {
      return;
    }
    const call = answer && pending[answer.id];
    if (!call) return;
    delete pending[answer.id];
    const outcome = answer.outcome || {};
    if (answer.failure !== undefined) call.reject(new ErrorRef(answer.failure));
    else if (outcome.ok) call.resolve(outcome.value);
    else call.reject(outcome.value);
  }]);

  const internals = Object.freeze({
    invoke(cmd, args = {}) {
      return new PromiseRef((resolve, reject) => {
        const id = newId();
        const request = payloadOf(args);
        request.id = id;
        request.cmd = String(cmd);
        pending[id] = { resolve, reject };
        apply(dispatch, top, [new Custom(REQUEST, { detail: stringify(request) })]);
      });
    },
    toLocalFileUrl(path, scheme = "asset") {
      return scheme + "://localhost/" + encodeURIComponent(path);
    },
  });
  Object.defineProperty(window, "__SHELL_INTERNALS__", { value: internals, configurable: false, writable: false });
})();
