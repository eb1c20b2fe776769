import { afterEach, describe, expect, it } from "vitest";
import { ScriptedHost } from "../testing/scriptedHost";
import { recoverPassword, signIn, signUp } from "./sessionActions";

function install(host: ScriptedHost) {
  (globalThis as { window?: unknown }).window = { korvalenIpc: host };
  return host;
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe("session actions", () => {
  it("trims the email and the name but never the password", async () => {
    const host = install(new ScriptedHost({ "session.signIn": null, "session.signUp": { registered: true } }));
    await signIn("  ann@example.org ", " pass word ", null);
    await signUp({ email: " ann@example.org", password: " pw ", name: " ann.k ", lang: "es", captchaToken: null });
    expect(host.calls).toEqual([
      ["session.signIn", { email: "ann@example.org", password: " pass word " }],
      ["session.signUp", { email: "ann@example.org", password: " pw ", name: "ann.k", lang: "es" }],
    ]);
  });

  it("sends a captcha token only when there is one", async () => {
    const host = install(new ScriptedHost({ "session.recoverPassword": null }));
    await recoverPassword("ann@example.org", "tok");
    await recoverPassword("ann@example.org", null);
    await recoverPassword("ann@example.org", "");
    expect(host.argsOf("session.recoverPassword")).toEqual([
      { email: "ann@example.org", captcha: "tok" },
      { email: "ann@example.org" },
      { email: "ann@example.org" },
    ]);
  });
});
