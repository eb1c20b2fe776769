// The start of most browser tests: `korvalen --serve` whose engine talks to a real
// `korvalen-server` on loopback, and one new user signed up and in through it in chromium.
// `stack` is filled as the parts start, so a start that fails half-way still stops what it began.
import {
  freePort,
  scratchFolder,
  startBackend,
  startServedApp,
} from "./stack.mjs";
import { launchChromium, signUpInApp } from "./app_user.mjs";

/**
 * Fills `stack` with {home, backend, app, browser, page}; `user` is {email, name, password};
 * `backendArgs` are extra arguments of the server's command line.
 */
export async function startSignedInApp(
  stack,
  { folderPrefix, viewport, locale, user, backendArgs = [] },
) {
  stack.home = scratchFolder(folderPrefix);
  const port = await freePort();
  stack.backend = await startBackend({
    allowedOrigins: [`http://127.0.0.1:${port}`],
    extraArgs: backendArgs,
  });
  stack.app = await startServedApp({
    port,
    backendUrl: stack.backend.url,
    home: stack.home.path,
  });
  stack.browser = await launchChromium();
  const context = await stack.browser.newContext({
    viewport,
    ...(locale && { locale }),
  });
  stack.page = await context.newPage();
  stack.page.setDefaultTimeout(15_000);
  await signUpInApp(stack.page, {
    app: stack.app,
    backend: stack.backend,
    ...user,
  });
  return stack;
}

/** Stops whatever `startSignedInApp` started. */
export async function stopSignedInApp(stack) {
  await stack.browser?.close();
  await stack.app?.stop();
  await stack.backend?.stop();
  stack.home?.remove();
}
