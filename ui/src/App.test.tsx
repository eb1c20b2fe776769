// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { App } from "./App";
import { sessionStore } from "./core/sessionStore";
import { prefsStore } from "./foundation/prefs";
import { ScriptedHost } from "./testing/scriptedHost";

const signedOut = {
  gate: "signIn",
  loading: false,
  recovery: false,
  mfa: false,
  user: null,
  status: null,
  update: { required: false, available: false, latest: null, version: "0.9.77" },
};
const user = { id: "u1", email: "ann@example.org" };
let stops: Array<() => void> = [];

function start(answers: Record<string, unknown>) {
  const host = new ScriptedHost({
    "session.state": signedOut,
    "prefs.all": { data: null, ready: false, heldSections: [] },
    "prefs.environment": null,
    set_window_bg: null,
    ...answers,
  }).install();
  stops = [sessionStore.start(), prefsStore.start()];
  render(<App />);
  return host;
}

afterEach(() => {
  cleanup();
  stops.forEach((stop) => stop());
  delete window.korvalenIpc;
});

describe("the app under the desktop host", () => {
  it("follows the engine's session events through the start gate", async () => {
    const host = start({});
    await screen.findByRole("button", { name: "Sign in" });
    act(() => host.emit("session.changed", { ...signedOut, gate: "mfa", user, mfa: true }));
    await screen.findByText("Code from your app");
    act(() => host.emit("session.changed", { ...signedOut, gate: "review", user }));
    await screen.findByText("Account under review");
    act(() =>
      host.emit("session.changed", {
        ...signedOut,
        gate: "update",
        update: { required: true, available: true, latest: "1.0.0", version: "0.9.77" },
      }),
    );
    await screen.findByText(
      "This version (0.9.77) is out of date and no longer works with the server. Download the new one; your data stays where it is.",
    );
  });

  it("paints the page and the window in the theme's colours on every change", async () => {
    const host = start({ "prefs.all": { data: { "ui.mode": "light" }, ready: true, heldSections: [] } });
    await waitFor(() => expect(host.argsOf("set_window_bg").at(-1)).toEqual({ r: 255, g: 255, b: 255 }));
    expect(document.body.style.background).toBe("rgb(247, 249, 252)");
    act(() => host.emit("prefs.changed", { data: { "ui.mode": "dark" } }));
    await waitFor(() => expect(host.argsOf("set_window_bg").at(-1)).toEqual({ r: 26, g: 33, b: 43 }));
    expect(document.body.style.background).toBe("rgb(15, 21, 28)");
  });

  it("offers the language buttons on the sign-in screen, switches at once and tells the engine", async () => {
    const host = start({});
    (await screen.findByRole("button", { name: "RU" })).click();
    await screen.findByRole("button", { name: "Войти" });
    expect(localStorage.getItem("i18n.pre")).toBe("ru");
    expect(document.documentElement.lang).toBe("ru");
    expect(host.argsOf("prefs.environment").at(-1)).toEqual({ systemLight: false, lang: "ru" });
  });
});
