// `korvalen --serve` driven by a real browser: the start page, its policy, the bridge over the
// WebSocket (JSON calls, raw-byte calls, engine routing) and the token and origin checks.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const binary = process.env.KORVALEN_BIN;
let home, server, address, origin, browser;

function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ["--serve"], {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache") },
      stdio: ["ignore", "pipe", "inherit"],
    });
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const found = out.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
      if (found) resolve({ child, address: found[0] });
    });
    child.on("exit", (code) => reject(new Error(`korvalen --serve ended with ${code}: ${out}`)));
  });
}

// A raw WebSocket upgrade request, to see what the server answers a given Origin and cookie.
function upgradeStatus(headers) {
  const url = new URL(origin);
  return new Promise((resolve, reject) => {
    const req = request({
      host: "127.0.0.1",
      port: url.port,
      path: "/__korvalen/ipc",
      headers: {
        Connection: "Upgrade",
        Upgrade: "websocket",
        "Sec-WebSocket-Version": "13",
        "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
        ...headers,
      },
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolve(res.statusCode);
    });
    req.on("response", (res) => resolve(res.statusCode));
    req.on("error", reject);
    req.end();
  });
}

async function newPage(options = {}) {
  const context = await browser.newContext(options);
  return { context, page: await context.newPage() };
}

before(async () => {
  assert.ok(binary, "KORVALEN_BIN names the korvalen executable");
  home = mkdtempSync(join(tmpdir(), "korvalen-browser-"));
  ({ child: server, address } = await startServer());
  origin = new URL(address).origin;
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    // launch() gives every run a fresh, temporary --user-data-dir of its own.
  });
});

after(async () => {
  await browser?.close();
  server?.kill("SIGTERM");
  if (home) rmSync(home, { recursive: true, force: true });
});

test("the start page loads dark under its policy and carries the bridge", async () => {
  // A system that prefers dark keeps the app dark after the boot script's first paint.
  const { context, page } = await newPage({ colorScheme: "dark" });
  const response = await page.goto(address);
  assert.equal(new URL(page.url()).search, "", "the token leaves the address bar");
  assert.match(response.headers()["content-security-policy"], /script-src 'self' 'sha256-/);
  assert.equal(await page.title(), "korvalen");
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor), "rgb(15, 21, 28)");
  assert.equal(
    await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--boot-size").trim()),
    "135px",
    "the boot script ran under the policy",
  );
  assert.equal(await page.evaluate(() => typeof window.korvalenIpc.invoke), "function");

  await page.goto(origin + "/tasks/42");
  assert.equal(await page.title(), "korvalen", "client routes serve the start page");
  await context.close();
});

test("calls cross the WebSocket: native commands, raw bytes and the engine", async () => {
  const { context, page } = await newPage();
  await page.goto(address);
  const exportPath = join(home, "export.zip");
  const result = await page.evaluate(async (exportPath) => {
    const ipc = window.korvalenIpc;
    const failure = (promise) => promise.then(() => "", (e) => e.message);
    const bytes = new Uint8Array(5 * 1024 * 1024).map((_, i) => i % 251);
    await ipc.invoke("export_begin", { path: exportPath });
    await ipc.invoke("export_chunk", bytes);
    await ipc.invoke("export_chunk", new Uint8Array([1, 2, 3]).buffer);
    await ipc.invoke("export_end");
    return {
      deviceName: await ipc.invoke("device_name"),
      secret: await failure(ipc.invoke("secret_get", { name: "offline.key.ab" })),
      jsonChunk: await failure(ipc.invoke("export_chunk", { data: "AAAA" })),
      unknown: await failure(ipc.invoke("open_devtools")),
      mapLink: await failure(ipc.invoke("resolve_map_link", { url: "http://maps.google.com/x" })),
      engine: await failure(ipc.invoke("nothing.here", {})),
    };
  }, exportPath);
  assert.equal(typeof result.deviceName, "string");
  assert.equal(result.secret, "неизвестная команда: secret_get");
  assert.equal(result.jsonChunk, "ожидались байты");
  assert.equal(result.unknown, "неизвестная команда: open_devtools");
  assert.equal(result.mapLink, "не ссылка на Google Карты");
  assert.match(result.engine, /^UNKNOWN_OPERATION/);

  const written = readFileSync(exportPath);
  assert.equal(written.length, 5 * 1024 * 1024 + 3);
  assert.equal(written[1000], 1000 % 251);
  assert.deepEqual([...written.subarray(-3)], [1, 2, 3]);
  await context.close();
});

test("without the token nothing is served, and the bridge admits only its own origin", async () => {
  const { context, page } = await newPage();
  const refused = await page.goto(origin + "/");
  assert.equal(refused.status(), 403);
  const wrongToken = await page.goto(origin + "/?token=" + "0".repeat(64));
  assert.equal(wrongToken.status(), 403);
  await context.close();

  const token = new URL(address).searchParams.get("token");
  const cookie = `korvalen_token_${new URL(origin).port}=${token}`;
  assert.equal(await upgradeStatus({ Origin: origin, Cookie: cookie }), 101);
  assert.equal(await upgradeStatus({ Origin: "http://evil.example", Cookie: cookie }), 403);
  assert.equal(await upgradeStatus({ Origin: origin }), 403);
  assert.equal(await upgradeStatus({ Cookie: cookie }), 403);
});
