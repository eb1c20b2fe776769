// The checklist card with 1 000 rows, the page's production build in headless chromium over a
// scripted engine: how long opening takes until the rows are on screen (target < 50 ms) and how
// long one tick takes until the row shows it (target < 16 ms, one frame). Medians and 90th
// percentiles of repeated runs.
// Run: node bench/checklist_ui_bench.mjs (uses the packages installed in ui/ and tests/browser/).
import { launchChromium } from "../tests/browser/support/app_user.mjs";
import { bundlePage, stats } from "./support/page_bench.mjs";

const kRows = 1000;
const kOpens = 30;
const kTicks = 100;

// The page's code as the app bundles it, with the scripted engine the screen tests use.
const entry = `
import { createElement, useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { setRelationRules } from "./card/relationRules";
import table from "./testing/relationRules.json";
import { LocaleProvider } from "./foundation/LocaleProvider";
import { prefsStore } from "./foundation/prefs";
import { ScriptedHost } from "./testing/scriptedHost";
import ListEditor from "./planning/lists/ListEditor";

setRelationRules(table);
function prepare(rows) {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  new ScriptedHost({
    "prefs.environment": null,
    "storage.get": null,
    "items.rows": { rows, version: 1 },
    "items.card": { item: { id: "l1", type: "list", title: "Bench", version: 1 }, my_level: "owner" },
  }).install();
  const root = createRoot(document.body.appendChild(document.createElement("div")));
  flushSync(() => root.render(createElement(Frame)));
}
// The frame stays (as in the app, where the language is set up once); only the card comes and goes.
let setShown = () => {};
function Frame() {
  const [shown, set] = useState(false);
  setShown = set;
  const card = shown ? createElement(ListEditor, { itemId: "l1", version: 1, stale: false, onLiveTitle() {} }) : null;
  return createElement(LocaleProvider, { signedIn: true }, card);
}
/** Draws the card; returns the function that takes it away. */
function draw() {
  flushSync(() => setShown(true));
  return () => flushSync(() => setShown(false));
}
window.bench = { prepare, draw };
`;

/** Runs in the page: opens the card `opens` times, then ticks rows `ticks` times; the times in ms. */
async function measure({ rows, opens, ticks }) {
  // A turn of the event loop without the 4 ms floor of nested timers.
  const channel = new MessageChannel();
  const turn = () =>
    new Promise(
      (resolve) => (
        (channel.port1.onmessage = resolve),
        channel.port2.postMessage(0)
      ),
    );
  const until = async (ready) => {
    while (!ready()) await turn();
  };
  const rowNodes = () => document.querySelectorAll('[role="listitem"]');
  window.bench.prepare(rows);
  const openMs = [];
  // The first run sets up the frame and the language: not counted.
  for (let run = -1; run < opens; run++) {
    const start = performance.now();
    const remove = window.bench.draw();
    await until(() => rowNodes().length > 0);
    if (run >= 0) openMs.push(performance.now() - start);
    remove();
  }
  const remove = window.bench.draw();
  await until(() => rowNodes().length > 0);
  const tickMs = [];
  for (let run = 0; run < ticks; run++) {
    const row = rowNodes()[1 + (run % 20)];
    const text = row.querySelector("p");
    const before = text.className;
    const start = performance.now();
    row.querySelector('input[type="checkbox"]').click();
    await until(() => text.className !== before);
    tickMs.push(performance.now() - start);
  }
  remove();
  return { openMs, tickMs };
}

const rows = Array.from({ length: kRows }, (_, i) => ({
  id: `r${String(i).padStart(4, "0")}`,
  text: `row ${i} — something to buy or do`,
  done: i % 7 === 0,
  priority: i % 10 === 0 ? 3 : i % 10 === 9 ? 1 : 2,
}));
const browser = await launchChromium();
try {
  const page = await browser.newPage({
    viewport: { width: 1280, height: 1000 },
  });
  await page.setContent("<!doctype html><html><body></body></html>");
  await page.addScriptTag({ content: (await bundlePage(entry)).script });
  const { openMs, tickMs } = await page.evaluate(measure, {
    rows,
    opens: kOpens,
    ticks: kTicks,
  });
  console.log(
    JSON.stringify({
      rows: kRows,
      open_ms: stats(openMs),
      open_target_ms: 50,
      tick_ms: stats(tickMs),
      tick_target_ms: 16,
    }),
  );
} finally {
  await browser.close();
}
