// A TCP relay on loopback that plays a real connection's latency, which this kernel cannot add
// (it has no netem): every chunk is held for half a round trip on its way in each direction, and a
// new connection's first bytes for one round trip more, the time its handshake would have taken.
// Chunks leave in the order they came. `roundTripMs` may change between runs; 0 relays at once.
import { connect, createServer } from "node:net";

// Writes what `from` sends to `to`, each chunk at the earliest of its arrival plus `delayMs()` and
// `notBefore()`, keeping their order; ends `to` once `from` has ended and everything is written.
function delayedPipe(from, to, delayMs, notBefore = () => 0) {
  const queue = [];
  let timer = null;
  let ended = false;
  const pump = () => {
    timer = null;
    while (queue.length > 0 && queue[0].at <= Date.now()) to.write(queue.shift().chunk);
    if (queue.length > 0) timer = setTimeout(pump, queue[0].at - Date.now());
    else if (ended) to.end();
  };
  from.on("data", (chunk) => {
    queue.push({ at: Math.max(Date.now(), notBefore()) + delayMs(), chunk });
    if (timer === null) pump();
  });
  from.on("end", () => {
    ended = true;
    if (timer === null) pump();
  });
}

// Listens on host:port and relays every connection to target (`{ host, port }`).
export async function startDelayingRelay({ host = "127.0.0.1", port, target, roundTripMs = 0 }) {
  const sockets = new Set();
  const relay = { roundTripMs };
  const half = () => relay.roundTripMs / 2;
  // Half-open connections stay open: a side that has finished sending may still be answered.
  const server = createServer({ allowHalfOpen: true }, (client) => {
    const handshakeDone = Date.now() + relay.roundTripMs;
    const upstream = connect({ port: target.port, host: target.host, allowHalfOpen: true });
    for (const socket of [client, upstream]) {
      sockets.add(socket);
      socket.on("close", () => sockets.delete(socket));
      // One side failing ends the connection on both: a client sees what a dropped link shows.
      socket.on("error", () => {
        client.destroy();
        upstream.destroy();
      });
    }
    delayedPipe(client, upstream, half, () => handshakeDone);
    delayedPipe(upstream, client, half);
  });
  await new Promise((resolveListen, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolveListen();
    });
  });
  relay.url = `http://${host}:${server.address().port}`;
  relay.close = () =>
    new Promise((resolveClose) => {
      server.close(() => resolveClose());
      for (const socket of sockets) socket.destroy();
    });
  return relay;
}
