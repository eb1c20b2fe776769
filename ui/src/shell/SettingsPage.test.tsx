// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../foundation/LocaleProvider";
import { prefsStore } from "../foundation/prefs";
import { ScriptedHost } from "../testing/scriptedHost";
import { SettingsPage } from "./SettingsPage";

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

function choose(label: string, option: string) {
  fireEvent.mouseDown(screen.getByLabelText(label));
  fireEvent.click(within(screen.getByRole("listbox")).getByText(option));
}

describe("settings page", () => {
  it("saves the changed keys together, and only those", async () => {
    const host = new ScriptedHost({ "prefs.set": null }).install();
    prefsStore.state.set({ ready: true, data: { "i18n.lang": "en", "ui.mode": "dark", "date.order": "auto" } });
    render(
      <LocaleProvider signedIn={true}>
        <SettingsPage />
      </LocaleProvider>,
    );
    const save = screen.getByRole("button", { name: "Save" });
    expect(save.hasAttribute("disabled")).toBe(true);
    choose("Date order", "year, month, day");
    choose("First day of the week", "Sunday");
    fireEvent.click(screen.getByRole("button", { name: "Light" }));
    expect(host.argsOf("prefs.set")).toEqual([]);
    fireEvent.click(save);
    await waitFor(() =>
      expect(host.argsOf("prefs.set")).toEqual([
        { key: "date.order", value: "ymd" },
        { key: "cal.weekStart", value: 0 },
        { key: "ui.mode", value: "light" },
      ]),
    );
  });

  it("rebuilds the interface in the saved language", async () => {
    new ScriptedHost({ "prefs.set": null }).install();
    prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
    render(
      <LocaleProvider signedIn={true}>
        <SettingsPage />
      </LocaleProvider>,
    );
    choose("Language", "Español");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("Idioma y hora");
    expect(screen.getByRole("button", { name: "Guardar" })).toBeTruthy();
  });
});
