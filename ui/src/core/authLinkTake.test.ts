// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { ScriptedHost } from "../testing/scriptedHost";
import { authLinkError, takeAuthReturnLink } from "./authLink";

afterEach(() => {
  delete window.korvalenIpc;
  window.history.replaceState(null, "", "/");
});

describe("taking an email link at start", () => {
  it("hands the link to the engine and leaves no token in the address", async () => {
    const host = new ScriptedHost({ "session.openLink": new Error("AUTH:otp_expired") }).install();
    window.history.replaceState(null, "", "/?lang=ru#access_token=a.b.c&refresh_token=r1&type=recovery");
    const opened = window.location.href;
    takeAuthReturnLink();
    expect(window.location.href).toBe(`${window.location.origin}/?lang=ru`);
    expect(host.argsOf("session.openLink")).toEqual([{ url: opened }]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect((authLinkError.get() as Error).message).toBe("AUTH:otp_expired");
  });

  it("leaves an ordinary address alone", () => {
    const host = new ScriptedHost({}).install();
    window.history.replaceState(null, "", "/tasks?type=recovery");
    takeAuthReturnLink();
    expect(window.location.pathname + window.location.search).toBe("/tasks?type=recovery");
    expect(host.calls).toEqual([]);
  });
});
