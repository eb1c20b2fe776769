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

// Traces chromium's timeline; stop() gives the time the renderer's main thread spent per kind of
// work (script, style, layout, paint...), largest first.
async function startTimeline(page) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", { categories: "devtools.timeline", transferMode: "ReportEvents" });
  return {
    async stop() {
      await cdp.send("Tracing.end");
      await done;
      await cdp.detach();
      const main = events.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
      // Self time per kind of event: an event's time less that of the events inside it.
      const spent = new Map();
      const open = [];
      const work = events
        .filter((e) => e.ph === "X" && e.dur && (!main || (e.pid === main.pid && e.tid === main.tid)))
        .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
      const add = (name, us) => spent.set(name, (spent.get(name) ?? 0) + us / 1000);
      for (const e of work) {
        while (open.length && open.at(-1).ts + open.at(-1).dur <= e.ts) open.pop();
        if (open.length) add(open.at(-1).name, -e.dur);
        add(e.name, e.dur);
        open.push(e);
      }
      return [...spent].sort((a, b) => b[1] - a[1]);
    },
  };
}

// Scrolls the window by `dy` every frame until it cannot go further or `frames` have passed;
// gives the gaps between frames and the durations of the long tasks meanwhile.
function scrollFrames(page, dy, frames) {
  return page.evaluate(
    ([dy, frames]) =>
      new Promise((resolve) => {
        const gaps = [];
        const longTasks = [];
        const observer = new PerformanceObserver((list) => list.getEntries().forEach((e) => longTasks.push(e.duration)));
        observer.observe({ type: "longtask" });
        const atEnd = () =>
          dy > 0 ? window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 1 : window.scrollY <= 0;
        let last = performance.now();
        const step = (now) => {
          gaps.push(now - last);
          last = now;
          window.scrollBy(0, dy);
          if (atEnd() || gaps.length >= frames) {
            observer.disconnect();
            resolve({ gaps, longTasks });
          } else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
    [dy, frames],
  );
}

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
    // The menu entry's marks and count follow the section's name. The route changes with the
    // click, marked in the same task of the page.
    const entry = page.getByRole("navigation", { name: "Menu" }).getByRole("button", { name: /^Notes\b/ });
    await entry.evaluate((button) => {
      performance.mark("e2e:route");
      button.click();
    });
    // The page's own measure is awaited first: polling the rows by their role while the list
    // opens would weigh on the opening it measures.
    const openMs = await waitInPage(page, () => performance.getEntriesByName("korvalen:list-shown").at(-1)?.duration, undefined, {
      timeout: 120_000,
    });
    await row(page).first().waitFor();
    // From the route change: to the engine's answer, and to the first frame showing the list.
    const fromRoute = await page.evaluate(() => {
      const route = performance.getEntriesByName("e2e:route").at(-1).startTime;
      const shown = performance.getEntriesByName("korvalen:list-shown").at(-1);
      const answer = performance.getEntriesByName("korvalen:list-answer").find((m) => m.startTime >= route);
      return { answer: answer.startTime - route, shown: shown.startTime + shown.duration - route };
    });
    // Scroll the whole list down at 400 px a frame, noting the gaps between frames and the page's
    // long tasks; then trace chromium's timeline over 300 frames back up to show what a frame
    // spends its time on (tracing slows the frames it watches, so it has a pass of its own).
    const { gaps, longTasks } = await scrollFrames(page, 400, 2000);
    const trace = await startTimeline(page);
    const traced = await scrollFrames(page, -400, 300);
    const spent = await trace.stop();
    gaps.sort((a, b) => a - b);
    const p = (q) => gaps[Math.min(gaps.length - 1, Math.floor(q * gaps.length))];
    const long = gaps.filter((g) => g > 50).length;
    console.log(
      `[lists] ${kLongList} rows: shown ${fromRoute.shown.toFixed(1)} ms after the route changed ` +
        `(answered after ${fromRoute.answer.toFixed(1)} ms), ${openMs.toFixed(1)} ms after the engine answered; ` +
        `${gaps.length} frames while scrolling, p50 ${p(0.5).toFixed(1)} ms, p95 ${p(0.95).toFixed(1)} ms, ` +
        `max ${gaps.at(-1).toFixed(1)} ms, frames over 50 ms: ${long}; ` +
        `long tasks: ${longTasks.length}${longTasks.length ? `, longest ${Math.max(...longTasks).toFixed(1)} ms` : ""}`,
    );
    console.log(
      `[lists] main thread per traced frame: ` +
        spent
          .slice(0, 8)
          .map(([name, ms]) => `${name} ${(ms / traced.gaps.length).toFixed(2)} ms`)
          .join(", "),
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
