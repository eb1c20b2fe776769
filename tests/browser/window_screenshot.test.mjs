// The real `korvalen` window (GTK 4 and WebKitGTK) on a virtual X display, once with the system's
// light and once with its dark colour scheme: a screenshot of each is kept in the build folder
// (KORVALEN_ARTEFACTS) and checked — the sign-in screen is drawn, not a blank window, and the
// window's corner carries the theme's page background.
// Run under xvfb-run and a private session bus with gnome-keyring.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { captureScreen, pixel, pixelsIn, pixelsOtherThan, writePng } from "./support/screen.mjs";
import { scratchFolder, startBackend, startWindowApp } from "./support/stack.mjs";

const artefacts = process.env.KORVALEN_ARTEFACTS ?? join(process.cwd(), "artefacts");
// The window opens at the screen's top-left corner at its configured 800 x 600.
const kWindow = { x: 0, y: 0, width: 800, height: 600 };
const kCorner = { x: 8, y: kWindow.height - 8 };
// Where the sign-in card shows the application mark, centred at the top of the card.
const kMark = { x: 376, y: 104, width: 48, height: 48 };
// The sign-in form (card, fields, button, texts) covers far more than the start's turning mark.
const kDrawnPixels = 10_000;

let backend;
before(async () => {
  assert.ok(process.env.DISPLAY, "runs on an X display (xvfb-run)");
  mkdirSync(artefacts, { recursive: true });
  backend = await startBackend();
});
after(() => backend?.stop());

// The system's colour scheme as GTK reads it from the user's settings.
function gtkSettings(home, dark) {
  const dir = join(home, "config", "gtk-4.0");
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "settings.ini"), `[Settings]\ngtk-application-prefer-dark-theme=${dark ? 1 : 0}\n`);
}

const sameColour = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 2);

describe("the window", () => {
  const themes = [
    // The monogram in the mark is dark on the light theme and light on the dark one.
    { name: "light", dark: false, background: [247, 249, 252], monogram: (rgb) => rgb.every((c) => c < 80) },
    { name: "dark", dark: true, background: [15, 21, 28], monogram: (rgb) => rgb.every((c) => c > 180) },
  ];
  for (const theme of themes) {
    it(`paints the sign-in screen in the ${theme.name} theme`, async () => {
      const home = scratchFolder(`korvalen-window-${theme.name}-`);
      gtkSettings(home.path, theme.dark);
      const app = startWindowApp({
        backendUrl: backend.url,
        home: home.path,
        extraEnv: { GTK_THEME: undefined },
      });
      let shot = null;
      try {
        // Wait until the page has drawn the sign-in form over the theme's background, the mark
        // included (its image may land after the form on a busy machine).
        for (let tries = 0; tries < 120; tries++) {
          await sleep(500);
          assert.equal(app.child.exitCode, null, `korvalen ended early:\n${app.output()}`);
          const image = await captureScreen();
          const corner = pixel(image, kCorner.x, kCorner.y);
          if (
            sameColour(corner, theme.background) &&
            pixelsOtherThan(image, corner, kWindow) > kDrawnPixels &&
            pixelsIn(image, kMark).some(theme.monogram)
          ) {
            shot = image;
            break;
          }
          shot = { ...image, unfinished: true };
        }
      } finally {
        await app.stop();
        home.remove();
      }
      const file = join(artefacts, `window-${theme.name}.png`);
      writePng(file, shot);
      assert.ok(!shot.unfinished, `the ${theme.name} sign-in screen never appeared; see ${file}`);
      assert.deepEqual(pixel(shot, kCorner.x, kCorner.y), theme.background);
      assert.ok(pixelsIn(shot, kMark).some(theme.monogram), "the mark's monogram stands out on the card");
    });
  }
});
