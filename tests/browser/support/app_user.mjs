// A user of the app in chromium: signs up on the sign-up screen, confirms the address from the
// server's mail spool and arrives in the app, signed in and approved.
import { chromium } from "playwright-core";

/** Debian's chromium, headless, as every browser test runs it. */
export function launchChromium() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
    ],
  });
}

/** Signs a new user up through the app and leaves `page` in the app's frame (English texts). */
export async function signUpInApp(
  page,
  { app, backend, email, name, password },
) {
  await page.goto(app.address);
  await page.getByRole("button", { name: "No account yet? Sign up" }).click();
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Login").fill(name);
  await page.getByLabel("Password").fill(password);
  await page.getByRole("checkbox").check();
  await page.getByRole("button", { name: "Sign up", exact: true }).click();
  await page.getByText("Account created").waitFor();
  let links = [];
  for (let tries = 0; tries < 50 && !links.length; tries++) {
    links = backend.mailLinks(email);
    if (!links.length) await page.waitForTimeout(100);
  }
  if (!links.length) throw new Error(`no confirmation mail for ${email}`);
  await page.goto(
    `${links[0]}&redirect_to=${encodeURIComponent(`${app.origin}/`)}`,
  );
  await page.getByRole("navigation", { name: "Menu" }).waitFor();
}

/** Calls an engine operation from the page, as the app itself does. */
export function engineCall(page, op, args) {
  return page.evaluate(([o, a]) => window.korvalenIpc.invoke(o, a), [op, args]);
}
