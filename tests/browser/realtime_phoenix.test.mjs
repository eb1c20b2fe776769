// The realtime channel of a real `korvalen-server` with the Phoenix JavaScript client from npm,
// in both frame versions it can speak. The client does what the engine does: the publishable key
// in the socket's address, the access token in the join of "user:<id>"; then an item created over
// RPC must arrive as an "item" notice on that channel.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Socket } from "phoenix";
import { createUser, startBackend } from "./support/stack.mjs";

// Node has a WebSocket of its own from version 22 on.
const WebSocketTransport = globalThis.WebSocket ?? (await import("ws")).WebSocket;

const kApiKey = "publishable-test-key";
const kPassword = "Correct-h0rse-battery";

// The client's own serializer writes 2.0.0 arrays; 1.0.0 objects take plain JSON both ways.
const kVersions = [
  { vsn: "2.0.0", layout: "[", codec: {} },
  {
    vsn: "1.0.0",
    layout: "{",
    codec: {
      encode: (message, done) => done(JSON.stringify(message)),
      decode: (text, done) => done(JSON.parse(text)),
    },
  },
];

let backend, user, token;

before(async () => {
  backend = await startBackend({ apiKey: kApiKey });
  const email = "rita@example.org";
  await createUser(backend, { email, password: kPassword, name: "rita.lind" });
  ({ user, access_token: token } = await backend.auth.signIn(email, kPassword));
});

after(async () => {
  await backend?.stop();
});

/** Resolves with what `start(resolve, reject)` settles with, or fails after `ms`. */
function within(ms, what, start) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${what} within ${ms} ms`)), ms);
    start(
      (value) => (clearTimeout(timer), resolve(value)),
      (error) => (clearTimeout(timer), reject(error)),
    );
  });
}

/** Resolves once the channel's join is answered "ok"; fails on any other answer. */
function joined(channel) {
  return within(5000, "reply to the join", (resolve, reject) =>
    channel
      .join()
      .receive("ok", resolve)
      .receive("error", (response) => reject(new Error(`join refused: ${JSON.stringify(response)}`)))
      .receive("timeout", () => reject(new Error("join timed out"))),
  );
}

for (const { vsn, layout, codec } of kVersions) {
  test(`vsn ${vsn}: join, heartbeat, an item notice and leave`, async (t) => {
    const socket = new Socket(`${backend.url.replace(/^http/, "ws")}/realtime/v1`, {
      transport: WebSocketTransport,
      params: { apikey: kApiKey },
      vsn,
      ...codec,
    });
    t.after(() => socket.disconnect());
    // Every message as it arrived, before the client reads it.
    const received = [];
    const decode = socket.decode;
    socket.decode = (text, done) => (received.push(text), decode(text, done));
    socket.connect();

    const channel = socket.channel(`user:${user.id}`, { access_token: token });
    await joined(channel);
    await within(5000, "heartbeat reply", (resolve) => assert.ok(socket.ping(resolve)));

    const notice = within(5000, "item notice", (resolve) =>
      channel.on("broadcast", (message) => message.event === "item" && resolve(message.payload)),
    );
    const id = await backend.rest.rpc(token, "create_item", { p_type: "note", p_title: `Seen over ${vsn}` });
    const { items } = await notice;
    assert.deepEqual(
      items.map(({ id, new: created }) => ({ id, created })),
      [{ id, created: true }],
    );

    // The client takes its leave as done at once; the server answers, then closes the channel.
    const closed = within(5000, "phx_close", (resolve) =>
      socket.onMessage((message) => message.event === "phx_close" && resolve(message.payload)),
    );
    channel.leave();
    assert.deepEqual(await closed, { reason: "leave" });
    assert.equal(received.length, 5, "replies to join, heartbeat and leave, the notice and the close");
    for (const frame of received) assert.equal(frame[0], layout, `a ${vsn} frame: ${frame}`);
  });
}
