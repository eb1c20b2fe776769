import { afterEach, describe, expect, it } from "vitest";
import { ScriptedHost } from "../testing/scriptedHost";
import { acceptDocuments, isExistingUserError, signIn } from "./sessionActions";

function install(host: ScriptedHost) {
  (globalThis as { window?: unknown }).window = { korvalenIpc: host };
  return host;
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe("session actions", () => {
  it("accepts the listed versions and the carried one for a kind not listed", async () => {
    const host = install(new ScriptedHost({ "session.legalAccept": null }));
    await acceptDocuments([{ kind: "privacy", version: "2026-11-01" }]);
    await acceptDocuments([
      { kind: "terms", version: "2026-12-01" },
      { kind: "privacy", version: "2026-12-02" },
    ]);
    expect(host.argsOf("session.legalAccept")).toEqual([
      { terms: "2026-10-16", privacy: "2026-11-01" },
      { terms: "2026-12-01", privacy: "2026-12-02" },
    ]);
  });

  it("trims the email but never the password", async () => {
    const host = install(new ScriptedHost({ "session.signIn": null }));
    await signIn("  ann@example.org ", " pass word ", null);
    expect(host.argsOf("session.signIn")).toEqual([{ email: "ann@example.org", password: " pass word ", captchaToken: null }]);
  });

  it("recognises an existing address only by its code", () => {
    const cases: Array<[unknown, boolean]> = [
      [new Error("AUTH:user_already_exists"), true],
      [new Error("user_already_exists"), true],
      ["USER_ALREADY_EXISTS", true],
      [new Error("AUTH:email_exists"), false],
      [new Error("AUTH:user_already_exists_elsewhere"), false],
      [new Error("Failed to fetch"), false],
    ];
    for (const [error, expected] of cases) expect(isExistingUserError(error), String(error)).toBe(expected);
  });
});
