// Waiting for a condition inside the page.
//
// page.waitForFunction builds its predicate with eval, which the app's content security policy
// forbids once the policy is in force, so those waits failed at random. page.evaluate passes the
// function itself, which the policy does not govern.

const kNavigating = /Execution context was destroyed|navigation/i;

/** Calls `predicate(arg)` in the page until it gives a truthy value, and returns that value. */
export async function waitInPage(page, predicate, arg, { timeout = 30_000, interval = 50 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      const value = await page.evaluate(predicate, arg);
      if (value) return value;
    } catch (error) {
      if (!kNavigating.test(String(error?.message))) throw error;
    }
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms waiting for ${predicate}`);
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

/** Waits until `locator` matches exactly `count` elements (Locator.count does not wait). */
export async function waitForCount(locator, count, { timeout = 30_000, interval = 50 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const now = await locator.count();
    if (now === count) return;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms: ${now} matches, not ${count}`);
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}
