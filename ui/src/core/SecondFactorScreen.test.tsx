// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../foundation/LocaleProvider";
import { ScriptedHost, appFailure } from "../testing/scriptedHost";
import { SecondFactorScreen } from "./SecondFactorScreen";

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

function show() {
  render(
    <LocaleProvider signedIn={false}>
      <SecondFactorScreen />
    </LocaleProvider>,
  );
  return screen.getByLabelText("6-digit code") as HTMLInputElement;
}

describe("second factor", () => {
  it("sends the app code as soon as it has six digits, ignoring other characters", async () => {
    const host = new ScriptedHost({ "session.verifyAppCode": null }).install();
    const field = show();
    fireEvent.change(field, { target: { value: "12 3-45" } });
    expect(field.value).toBe("12345");
    expect(host.argsOf("session.verifyAppCode")).toEqual([]);
    fireEvent.change(field, { target: { value: "1234567" } });
    await waitFor(() => expect(host.argsOf("session.verifyAppCode")).toEqual([{ code: "123456" }]));
  });

  const refusals: Array<[string, Error, string]> = [
    [
      "a wrong code",
      new Error("AUTH:mfa_verification_failed"),
      "That code didn't work. Make sure the time on your phone is correct and enter a new code.",
    ],
    ["the 15-minute lock", new Error("TOO_MANY"), "Too many attempts. Try again in 15 minutes."],
    [
      "a lost connection",
      appFailure("NETWORK:down", { key: "misc.err.offline" }),
      "No connection — the action was not performed. Offline, you can only view your data.",
    ],
  ];
  it.each(refusals)("explains %s and clears the field", async (_name, error, text) => {
    new ScriptedHost({ "session.verifyAppCode": error }).install();
    const field = show();
    fireEvent.change(field, { target: { value: "654321" } });
    await screen.findByText(text);
    expect(field.value).toBe("");
  });

  it("takes a backup code in two groups and says when it is not accepted", async () => {
    const host = new ScriptedHost({
      "session.useBackupCode": appFailure("BACKUP_CODE_WRONG", { key: "pg.mfa.backupWrong" }),
    }).install();
    show();
    fireEvent.click(screen.getByText("Use a backup code"));
    const field = screen.getByLabelText("Backup code") as HTMLInputElement;
    const confirm = screen.getByRole("button", { name: "Confirm" });
    fireEvent.change(field, { target: { value: "abcde-fghi" } });
    expect(confirm.hasAttribute("disabled")).toBe(true);
    fireEvent.change(field, { target: { value: "abcde-fghij" } });
    expect(field.value).toBe("ABCDE-FGHIJ");
    fireEvent.click(confirm);
    await screen.findByText("That backup code didn't work.");
    expect(host.argsOf("session.useBackupCode")).toEqual([{ code: "ABCDE-FGHIJ" }]);
  });
});
