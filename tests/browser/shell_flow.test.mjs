// The user interface shell end to end: Debian's chromium on `korvalen --serve`, whose engine talks
// to a real `korvalen-server` on loopback. A new user signs up, confirms the address from the
// server's mail spool, chooses Spanish and the light theme, signs out, turns on an authenticator,
// and signs in again through the second factor, first with a wrong code.
// Run inside a private session bus with gnome-keyring (the engine keeps its keys there).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import {
  freePort,
  scratchFolder,
  startBackend,
  startServedApp,
} from "./support/stack.mjs";
import { totpCode } from "./support/totp.mjs";
import { waitInPage } from "./support/wait.mjs";

const kEmail = "ana@example.org";
const kName = "ana.perez";
const kPassword = "Abcdef1!";
const kDark = "rgb(15, 21, 28)";
const kLight = "rgb(247, 249, 252)";

let home, backend, app, browser;

before(async () => {
  home = scratchFolder("korvalen-e2e-app-");
  const port = await freePort();
  // The app's address is where the server may send a confirmed user back to.
  backend = await startBackend({
    allowedOrigins: [`http://127.0.0.1:${port}`],
  });
  app = await startServedApp({
    port,
    backendUrl: backend.url,
    home: home.path,
  });
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
    ],
  });
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await backend?.stop();
  home?.remove();
});

const background = (page) =>
  page.evaluate(
    () => getComputedStyle(document.documentElement).backgroundColor,
  );

// Runs in the page before its own scripts: notes the page background before every frame.
function recordBackgrounds() {
  window.__backgrounds = [];
  const note = () => {
    const colour = getComputedStyle(document.documentElement).backgroundColor;
    if (window.__backgrounds.at(-1) !== colour)
      window.__backgrounds.push(colour);
    requestAnimationFrame(note);
  };
  requestAnimationFrame(note);
}

describe("first start", () => {
  it("stays dark from the first frame until the sign-in screen, with no white in between", async () => {
    const context = await browser.newContext({
      colorScheme: "dark",
      locale: "en-US",
    });
    const page = await context.newPage();
    await page.addInitScript(recordBackgrounds);
    await page.goto(app.address);
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    // The app's own frames after the engine answered are part of the start too.
    await page.waitForTimeout(300);
    assert.deepEqual(await page.evaluate(() => window.__backgrounds), [kDark]);
    await context.close();
  });
});

describe("a user's way through the shell", () => {
  let context, page;
  before(async () => {
    context = await browser.newContext({
      colorScheme: "dark",
      locale: "en-US",
    });
    page = await context.newPage();
    await page.goto(app.address);
  });
  after(() => context?.close());

  it("signs up, with the name rule shown while typing", async () => {
    await page.getByRole("button", { name: "No account yet? Sign up" }).click();
    await page.getByLabel("Email").fill(kEmail);
    const name = page.getByLabel("Login");
    await name.fill("ana");
    await page.getByText("The login must be 5 to 40 characters").waitFor();
    await name.fill(kName);
    await page.getByLabel("Password").fill(kPassword);
    const submit = page.getByRole("button", { name: "Sign up", exact: true });
    assert.equal(
      await submit.isDisabled(),
      true,
      "the documents must be accepted first",
    );
    await page.getByRole("checkbox").check();
    await submit.click();
    await page.getByText("Account created").waitFor();
  });

  it("confirms the address from the mailed link and arrives signed in", async () => {
    const links = backend.mailLinks(kEmail);
    assert.equal(links.length, 1, "one confirmation mail");
    // The link as a browser opens it, with the app as the place to come back to.
    await page.goto(
      `${links[0]}&redirect_to=${encodeURIComponent(`${app.origin}/`)}`,
    );
    await page.getByRole("button", { name: "Log out" }).waitFor();
    assert.doesNotMatch(
      page.url(),
      /token/,
      "the tokens leave the address bar",
    );
    assert.equal(await background(page), kDark);
  });

  it("switches to Spanish and the light theme, saved to the server; Back first closes an open list", async () => {
    await page
      .getByRole("navigation", { name: "Menu" })
      .getByRole("button", { name: "Settings" })
      .click();
    const language = page.getByRole("combobox", { name: "Language" });
    // Back closes the open list and stays on the page.
    await language.click();
    await page.getByRole("listbox").waitFor();
    await page.goBack();
    await page.getByRole("listbox").waitFor({ state: "hidden" });
    assert.equal(new URL(page.url()).pathname, "/settings");
    await language.click();
    await page.getByRole("option", { name: "Español" }).click();
    await page.getByRole("button", { name: "Light" }).click();
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();
    await waitInPage(
      page,
      (light) =>
        getComputedStyle(document.documentElement).backgroundColor === light,
      kLight,
    );

    const { access_token: token } = await backend.auth.signIn(
      kEmail,
      kPassword,
    );
    const prefs = await fetch(
      `${backend.url}/rest/v1/user_prefs?select=key,value`,
      {
        headers: { authorization: `Bearer ${token}` },
      },
    ).then((r) => r.json());
    const saved = Object.fromEntries(prefs.map((p) => [p.key, p.value]));
    assert.equal(saved["i18n.lang"], "es");
    assert.equal(saved["ui.mode"], "light");
  });

  it("asks before leaving unsaved settings; No stays, Yes leaves them unsaved", async () => {
    const menu = page.getByRole("navigation", { name: "Menú" });
    await page.getByRole("button", { name: "Oscura" }).click();
    await menu.getByRole("button", { name: "Papelera" }).click();
    const question = page.getByRole("dialog", { name: "Cambios sin guardar" });
    await question.getByRole("button", { name: "No" }).click();
    await question.waitFor({ state: "hidden" });
    assert.equal(new URL(page.url()).pathname, "/settings");
    assert.equal(
      await page
        .getByRole("button", { name: "Oscura" })
        .getAttribute("aria-pressed"),
      "true",
    );

    await menu.getByRole("button", { name: "Papelera" }).click();
    await question.getByRole("button", { name: "Sí" }).click();
    await page.waitForURL(/\/trash$/);
    assert.equal(
      await background(page),
      kLight,
      "the unsaved theme was not applied",
    );
  });

  it("reopens at the page this user used last, light from the first frame", async () => {
    await page.addInitScript(recordBackgrounds);
    await page.goto(`${app.origin}/`);
    await page.waitForURL(/\/trash$/);
    await page.getByRole("navigation", { name: "Menú" }).waitFor();
    assert.deepEqual(await page.evaluate(() => window.__backgrounds), [kLight]);
  });

  it("signs out to the sign-in screen", async () => {
    await page.getByRole("button", { name: "Cerrar sesión" }).click();
    await page.getByRole("button", { name: "Sign in" }).waitFor();
  });

  it("signs in through the second factor, refusing a wrong code with its message", async () => {
    // The user turns on an authenticator; the code that confirmed it cannot be used again.
    const { access_token: token } = await backend.auth.signIn(
      kEmail,
      kPassword,
    );
    let enrolledAt;
    const secret = await backend.auth.enrolAuthenticator(token, (s) => {
      enrolledAt = Date.now() / 1000;
      return totpCode(s, enrolledAt);
    });
    const accepted = new Set(
      [-1, 0, 1, 2].map((step) => totpCode(secret, enrolledAt + 30 * step)),
    );
    const wrong = ["000000", "111111", "222222", "333333", "444444"].find(
      (c) => !accepted.has(c),
    );

    await page.getByLabel("Email").fill(kEmail);
    await page.getByLabel("Password").fill(kPassword);
    await page.getByRole("button", { name: "Sign in" }).click();
    // The user is known from here on: the screen speaks the account's language.
    const code = page.getByLabel("Código de 6 dígitos");
    await code.waitFor();
    await code.fill(wrong);
    await page
      .getByText("El código no ha funcionado.", { exact: false })
      .waitFor();
    assert.equal(
      await code.inputValue(),
      "",
      "a refused code is cleared for the next one",
    );

    await code.fill(totpCode(secret, enrolledAt + 30));
    await page
      .getByRole("navigation", { name: "Menú" })
      .getByRole("button", { name: "Ajustes" })
      .waitFor();
    assert.equal(await background(page), kLight);
  });

  it("signs out again", async () => {
    await page
      .getByRole("banner")
      .getByRole("button", { name: "Cerrar sesión" })
      .click();
    await page.getByRole("button", { name: "Sign in" }).waitFor();
  });
});
