// The note card in the real page: opening a note of 50 000 units (target < 150 ms from the request
// to open it to its last paragraph on screen, the editor's module already loaded) and linkifying
// 100 KB of HTML in chromium (target < 20 ms). Prints the medians as JSON lines.
//
//   KORVALEN_BIN=build/host/korvalen KORVALEN_SERVER_BIN=build/server/korvalen-server \
//     client/foundation/platform/tests/with_keyring.sh node bench/notes_page_bench.mjs
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import {
  freePort,
  scratchFolder,
  startBackend,
  startServedApp,
} from "../tests/browser/support/stack.mjs";
import {
  engineCall,
  launchChromium,
  signUpInApp,
} from "../tests/browser/support/app_user.mjs";

const kRuns = 15;
const root = fileURLToPath(new URL("..", import.meta.url));
const esbuild = createRequire(`${root}ui/package.json`)("esbuild");

const median = (values) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const report = (name, values, target) =>
  console.log(
    JSON.stringify({
      bench: name,
      median_ms: +median(values).toFixed(2),
      max_ms: +Math.max(...values).toFixed(2),
      target_ms: target,
    }),
  );

/** Paragraphs of prose with addresses, mail, numbers and bold words, `units` long at most. */
function noteHtml(units) {
  const lines = [
    "Call +7 912 345-67-89 about the <strong>greenhouse</strong> or write to ann.lee@example.org today.",
    "The plan is at https://example.org/garden/plan?year=2027 and www.example.net has the seeds.",
    "Order 1234567 is a plain number; the <em>roses</em> need water twice a week in summer.",
  ];
  let html = "";
  for (let i = 0; ; i++) {
    const next = `<p>${i} ${lines[i % lines.length]}</p>`;
    if (html.length + next.length > units) return html;
    html += next;
  }
}

async function linkifyBench(browser) {
  const page = await browser.newPage();
  const { outputFiles } = await esbuild.build({
    entryPoints: [`${root}ui/src/planning/notes/linkify.ts`],
    bundle: true,
    format: "iife",
    globalName: "linkify",
    write: false,
  });
  await page.setContent("<!doctype html><title>linkify</title>");
  await page.addScriptTag({ content: outputFiles[0].text });
  const times = await page.evaluate(
    ([html, runs]) => {
      const out = [];
      for (let i = 0; i < runs + 3; i++) {
        const started = performance.now();
        window.linkify.linkifyHtml(html);
        if (i >= 3) out.push(performance.now() - started);
      }
      return out;
    },
    [noteHtml(100 * 1024), kRuns],
  );
  report("linkify_100kb", times, 20);
  await page.close();
}

async function openBench(browser) {
  const home = scratchFolder("korvalen-bench-notes-");
  const port = await freePort();
  const backend = await startBackend({
    allowedOrigins: [`http://127.0.0.1:${port}`],
  });
  const app = await startServedApp({
    port,
    backendUrl: backend.url,
    home: home.path,
  });
  try {
    const page = await (
      await browser.newContext({ viewport: { width: 1280, height: 900 } })
    ).newPage();
    page.setDefaultTimeout(30_000);
    await signUpInApp(page, {
      app,
      backend,
      email: "bench@example.org",
      name: "bench",
      password: "Abcdef1!",
    });
    // From the request to open the note to its last paragraph on screen.
    const open = (id, last) =>
      page.evaluate(
        ([noteId, mark]) =>
          new Promise((resolve) => {
            const started = performance.now();
            const shown = () =>
              [
                ...document.querySelectorAll('[data-testid="note-body"] p'),
              ].some((p) => p.textContent.startsWith(`${mark} `));
            const observer = new MutationObserver(() => {
              if (!shown()) return;
              observer.disconnect();
              resolve(performance.now() - started);
            });
            observer.observe(document.body, {
              childList: true,
              subtree: true,
              characterData: true,
            });
            document.dispatchEvent(
              new CustomEvent("korvalen:open-item", {
                bubbles: true,
                detail: { id: noteId },
              }),
            );
          }),
        [id, last],
      );
    const away = () =>
      page
        .getByRole("navigation", { name: "Menu" })
        .getByRole("button", { name: /^Tasks\b/ })
        .click();
    // A short note shows what the card costs around the text.
    const timeOpening = async (units) => {
      const body = noteHtml(units);
      const id = await engineCall(page, "items.call", {
        fn: "create_item",
        args: { p_type: "note", p_title: `Note of ${units}`, p_body: body },
      });
      const last = body.slice(body.lastIndexOf("<p>") + 3).split(" ")[0];
      await open(id, last); // the first opening also loads the editor's module
      const times = [];
      for (let i = 0; i < kRuns; i++) {
        await away();
        await page.getByTestId("note-card").waitFor({ state: "detached" });
        times.push(await open(id, last));
      }
      return times;
    };
    report("open_note_300", await timeOpening(300), null);
    report("open_note_50000", await timeOpening(50_000), 150);
  } finally {
    await app.stop();
    await backend.stop();
    home.remove();
  }
}

const browser = await launchChromium();
try {
  await linkifyBench(browser);
  await openBench(browser);
} finally {
  await browser.close();
}
