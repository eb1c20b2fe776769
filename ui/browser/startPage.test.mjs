// The built start page in Debian's chromium, served on loopback: the first paint follows the cached
// theme before any module runs, nothing is fetched from another origin, and under a desktop bridge
// the page reaches the sign-in screen, switches language and tells the window its colour.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { preview } from "vite";

const root = fileURLToPath(new URL("..", import.meta.url));
const dist = process.env.KORVALEN_UI_DIST ?? `${root}dist`;
let server;
let browser;
let origin;

before(async () => {
  server = await preview({
    root,
    configFile: false,
    logLevel: "silent",
    build: { outDir: dist },
    preview: { host: "127.0.0.1", port: 0, strictPort: false },
  });
  origin = new URL(server.resolvedUrls.local[0]).origin;
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--headless", "--no-sandbox", "--disable-gpu"] });
});

after(async () => {
  await browser?.close();
  await new Promise((done) => server?.httpServer.close(done));
});

async function openPage({ cache, blockModules = false, bridge = false, colorScheme = "light" } = {}) {
  const context = await browser.newContext({ colorScheme });
  const page = await context.newPage();
  const foreign = [];
  page.on("request", (r) => {
    if (!r.url().startsWith(origin) && !r.url().startsWith("data:")) foreign.push(r.url());
  });
  if (cache) await page.addInitScript((c) => localStorage.setItem("prefs.cache", c), JSON.stringify(cache));
  if (blockModules) await page.route("**/assets/*.js", (route) => route.abort());
  if (bridge) await page.addInitScript(installScriptedBridge);
  await page.goto(`${origin}/`);
  return { page, context, foreign };
}

// Runs in the page: a stand-in for the desktop host's bridge with a signed-out engine.
function installScriptedBridge() {
  const listeners = new Set();
  window.__calls = [];
  const answers = {
    "session.state": () => ({
      gate: "signIn",
      loading: false,
      recovery: false,
      mfa: false,
      user: null,
      status: null,
      update: { required: false, available: false, latest: null, version: "0.9.77" },
    }),
    "prefs.all": () => ({ data: null, ready: false, heldSections: [] }),
    "prefs.environment": () => null,
    set_window_bg: () => null,
  };
  window.korvalenIpc = {
    invoke: async (command, args) => {
      window.__calls.push([command, args]);
      if (!answers[command]) throw new Error(`NOT_FOUND:${command}`);
      return answers[command](args);
    },
    listen: (handler) => (listeners.add(handler), () => listeners.delete(handler)),
  };
}

const background = (page) => page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);

describe("start page", () => {
  const first = [
    ["no cache paints dark", undefined, "rgb(15, 21, 28)", "#e6eaf0"],
    ["a cached light theme paints light", { "ui.mode": "light" }, "rgb(247, 249, 252)", "#22272e"],
    ["a cached dark theme paints dark", { "ui.mode": "dark" }, "rgb(15, 21, 28)", "#e6eaf0"],
  ];
  for (const [name, cache, colour, mono] of first) {
    it(`${name} before any module runs`, async () => {
      const { page, context } = await openPage({ cache, blockModules: true });
      assert.equal(await background(page), colour);
      assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue("--boot-mono")), mono);
      assert.equal(await page.locator(".boot-splash").count(), 1);
      await context.close();
    });
  }

  it("draws the sign-in screen with bundled fonts and no request to another origin", async () => {
    const { page, context, foreign } = await openPage();
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    assert.ok(await page.evaluate(() => document.fonts.check("12px Inter")));
    assert.deepEqual(foreign, []);
    await context.close();
  });

  it("under the desktop bridge switches language at once and sets the window colour", async () => {
    const { page, context } = await openPage({ bridge: true, colorScheme: "dark" });
    await page.getByRole("button", { name: "RU" }).click();
    await page.getByRole("button", { name: "Войти" }).waitFor();
    const calls = await page.evaluate(() => window.__calls.filter(([c]) => c === "set_window_bg").map(([, a]) => a));
    assert.deepEqual(calls.at(-1), { r: 26, g: 33, b: 43 });
    await context.close();
  });
});
