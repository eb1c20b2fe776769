// A section of 10 000 items end to end: Debian's chromium on `korvalen --serve` with a real
// `korvalen-server` on loopback. The items come from another device; the app loads them into its
// device copy, and the notes section opens and is scrolled to its end. The time from the engine's
// answer to the first frame that shows the list and the gaps between frames while scrolling are
// reported; speed targets live in the benchmarks, not here.
// Run inside a private session bus with gnome-keyring (the engine keeps its keys there).
import { after, before, describe, it } from "node:test";
import { chromium } from "playwright-core";
import { createUser, freePort, scratchFolder, startBackend, startServedApp } from "./support/stack.mjs";
import { waitInPage } from "./support/wait.mjs";

const kBea = { email: "bea@example.org", name: "bea.lopez", password: "Abcdef1!" };
const kLongList = 10_000;

let home, backend, app, browser;

before(async () => {
  home = scratchFolder("korvalen-e2e-scale-");
  backend = await startBackend();
  const token = await createUser(backend, kBea);
  // The items arrive from another device, a few calls at a time.
  const titles = Array.from({ length: kLongList }, (_, i) => `Note ${String(i).padStart(5, "0")}`);
  for (let i = 0; i < titles.length; i += 50) {
    await Promise.all(
      titles.slice(i, i + 50).map((title) => backend.rest.rpc(token, "create_item", { p_type: "note", p_title: title })),
    );
  }
  app = await startServedApp({ port: await freePort(), backendUrl: backend.url, home: home.path });
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await backend?.stop();
  home?.remove();
});

const row = (page) => page.getByRole("listitem").filter({ hasText: /^Note \d{5}/ });

describe("a section of 10 000 items", () => {
  let context, page;
  before(async () => {
    context = await browser.newContext({ locale: "en-US", viewport: { width: 1280, height: 800 } });
    page = await context.newPage();
    await page.goto(app.address);
    await page.getByLabel("Email").fill(kBea.email);
    await page.getByLabel("Password").fill(kBea.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("navigation", { name: "Menu" }).waitFor();
  });
  after(() => context?.close());

  it("opens soon after the engine answers and scrolls to its end without long frames", async () => {
    await waitInPage(page, async (n) => (await window.korvalenIpc.invoke("sync.state", {})).meta?.objects >= n, kLongList, {
      timeout: 120_000,
    });
    await page.evaluate(() => performance.clearMeasures());
    // The menu entry's marks and count follow the section's name.
    await page.getByRole("navigation", { name: "Menu" }).getByRole("button", { name: /^Notes\b/ }).click();
    await row(page).first().waitFor({ timeout: 120_000 });
    const openMs = await waitInPage(page, () => performance.getEntriesByName("korvalen:list-shown").at(-1)?.duration);
    // Scroll the whole list at 400 px a frame, noting the gaps between frames.
    const gaps = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const gaps = [];
          let last = performance.now();
          const step = (now) => {
            gaps.push(now - last);
            last = now;
            window.scrollBy(0, 400);
            if (window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 1 || gaps.length > 2000)
              resolve(gaps);
            else requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
        }),
    );
    gaps.sort((a, b) => a - b);
    const p = (q) => gaps[Math.min(gaps.length - 1, Math.floor(q * gaps.length))];
    const long = gaps.filter((g) => g > 50).length;
    console.log(
      `[lists] ${kLongList} rows: shown ${openMs.toFixed(1)} ms after the engine answered; ` +
        `${gaps.length} frames while scrolling, median ${p(0.5).toFixed(1)} ms, p95 ${p(0.95).toFixed(1)} ms, ` +
        `max ${gaps.at(-1).toFixed(1)} ms, frames over 50 ms: ${long}`,
    );
    // Rows measured taller than estimated make the page grow while it scrolls: the end is where
    // the scrolling stops, and its rows are drawn there.
    await page.evaluate(async () => {
      for (let last = -1; last !== window.scrollY;) {
        last = window.scrollY;
        window.scrollTo(0, document.documentElement.scrollHeight);
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      }
    });
    const lastIndex = await page.locator("[data-index]").last().getAttribute("data-index");
    if (Number(lastIndex) !== kLongList - 1) throw new Error(`the list ends at row ${lastIndex}, not at its last row`);
  });
});
