// The events page's month grid with 1 000 meetings in view, the grid's module as the app bundles
// it in headless chromium over a scripted engine: the time from the start of the draw until every
// day shows its entries and its "+n more" (target < 300 ms). Median and 90th percentile of
// repeated draws.
// Run: node bench/events_page_bench.mjs (uses the packages installed in ui/ and tests/browser/).
import { launchChromium } from "../tests/browser/support/app_user.mjs";
import { bundlePage, stats } from "./support/page_bench.mjs";

const kEntries = 1000;
const kDraws = 15;

// The grid over an engine that answers its range from `entries`; `draw()` shows the month and
// answers the time until every entry is on screen, `clear()` takes it away.
const entry = `
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { LocaleProvider } from "./foundation/LocaleProvider";
import { prefsStore } from "./foundation/prefs";
import { ScriptedHost } from "./testing/scriptedHost";
import EventsCalendar from "./lazy/EventsCalendar";

let entries = [];
let days = 0;
let root = null;
function prepare(table, monthDays) {
  entries = table;
  days = monthDays;
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en", "time.zone": "UTC", "cal.weekStart": 1 } });
  new ScriptedHost({
    "prefs.environment": null,
    "events.grid": ({ from, to }) => ({ entries: entries.filter((e) => e.start < to && e.end > from) }),
  }).install();
}
function draw() {
  return new Promise((resolve) => {
    const started = performance.now();
    // Every day of the month holds more meetings than it shows.
    const shown = () =>
      document.querySelectorAll(".kv-more").length >= days &&
      document.querySelectorAll(".kv-entry").length >= days;
    const observer = new MutationObserver(() => {
      if (!shown()) return;
      observer.disconnect();
      resolve(performance.now() - started);
    });
    observer.observe(document.body, { childList: true, subtree: true, attributes: true });
    root = createRoot(document.getElementById("root"));
    root.render(createElement(LocaleProvider, { signedIn: true }, createElement(EventsCalendar, { view: "month", onOpen() {} })));
  });
}
function clear() {
  flushSync(() => root.unmount());
}
window.bench = { prepare, draw, clear };
`;

const now = new Date();
const first = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), 1);
const days = new Date(
  Date.UTC(now.getUTCFullYear(), now.getUTCMonth() + 1, 0),
).getUTCDate();

/** 1 000 meetings of one hour spread over this month's days and hours, some all day. */
function monthEntries() {
  return Array.from({ length: kEntries }, (_, i) => {
    const allDay = i % 10 === 0;
    const start =
      first +
      (i % days) * 86_400_000 +
      (allDay ? 0 : (8 + (i % 11)) * 3_600_000);
    return {
      id: `e${i}`,
      occKey: `e${i}`,
      title: `Meeting ${i}`,
      start,
      end: start + (allDay ? 86_400_000 : 3_600_000),
      allDay,
      recurring: i % 3 === 0,
      cancelled: i % 17 === 0,
      past: false,
      task: false,
      bday: false,
      overdue: false,
      level: "owner",
      editable: true,
      ext: false,
      order: 1,
    };
  });
}

const browser = await launchChromium();
try {
  const page = await browser.newPage({
    viewport: { width: 1280, height: 1000 },
    timezoneId: "UTC",
  });
  const { script, style } = await bundlePage(entry);
  await page.setContent(
    `<!doctype html><html><head><style>${style}</style></head><body><div id="root"></div></body></html>`,
  );
  await page.addScriptTag({ content: script });
  const times = await page.evaluate(
    async ([table, monthDays, draws]) => {
      window.bench.prepare(table, monthDays);
      const out = [];
      // The first draw sets up the language and the grid's module state: not counted.
      for (let run = -1; run < draws; run++) {
        const ms = await window.bench.draw();
        if (run >= 0) out.push(ms);
        window.bench.clear();
      }
      return out;
    },
    [monthEntries(), days, kDraws],
  );
  console.log(
    JSON.stringify({
      bench: "events_month_grid_1000",
      draw_ms: stats(times),
      target_ms: 300,
    }),
  );
} finally {
  await browser.close();
}
