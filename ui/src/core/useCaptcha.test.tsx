// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const kOrigin = "https://app.example.org";

beforeEach(() => {
  vi.resetModules();
  vi.stubEnv("VITE_CAPTCHA_SITE_KEY", "0x4AAA");
  vi.stubEnv("VITE_WEB_ORIGIN", kOrigin);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllEnvs();
});

// The form is imported after the settings are stubbed, since they are read once at load.
async function showSignIn() {
  const { LocaleProvider } = await import("../foundation/LocaleProvider");
  const { SignInForm } = await import("./SignInForm");
  render(
    <LocaleProvider signedIn={false}>
      <SignInForm onSignUp={() => {}} onReset={() => {}} />
    </LocaleProvider>,
  );
  fireEvent.change(screen.getByLabelText("Email"), { target: { value: "ann@example.org" } });
  fireEvent.change(screen.getByLabelText("Password"), { target: { value: "secret" } });
  return screen.getByTitle("captcha") as HTMLIFrameElement;
}

function post(frame: HTMLIFrameElement, data: unknown, origin = kOrigin) {
  act(() => {
    window.dispatchEvent(new MessageEvent("message", { data, origin, source: frame.contentWindow }));
  });
}

const signIn = () => screen.getByRole("button", { name: "Sign in" });
const kStuck = "The bot check didn't load. You can try to sign in anyway, or retry the check.";

describe("captcha on the sign-in form", () => {
  it("loads the frame from the web origin and waits for a token before enabling sign-in", async () => {
    const frame = await showSignIn();
    expect(frame.src).toBe(`${kOrigin}/captcha?k=0x4AAA&hl=en`);
    expect(signIn().hasAttribute("disabled")).toBe(true);
    post(frame, { kv: "captcha", token: "tok-1" });
    expect(signIn().hasAttribute("disabled")).toBe(false);
    act(() => vi.advanceTimersByTime(15_000));
    expect(screen.queryByText(kStuck)).toBeNull();
  });

  it("ignores a token from another origin and, after 15 s of silence, lets the user go on or retry", async () => {
    const frame = await showSignIn();
    post(frame, { kv: "captcha", token: "forged" }, "https://evil.example");
    expect(signIn().hasAttribute("disabled")).toBe(true);
    act(() => vi.advanceTimersByTime(14_999));
    expect(screen.queryByText(kStuck)).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    screen.getByText(kStuck);
    expect(signIn().hasAttribute("disabled")).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(screen.queryByText(kStuck)).toBeNull();
  });

  it("reports a widget error at once", async () => {
    const frame = await showSignIn();
    post(frame, { kv: "captcha", token: null, error: true });
    screen.getByText(kStuck);
  });
});
