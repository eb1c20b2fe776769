// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { sessionStore } from "../core/sessionStore";
import { LocaleProvider } from "../foundation/LocaleProvider";
import { prefsStore } from "../foundation/prefs";
import { ScriptedHost } from "../testing/scriptedHost";
import AppFrame from "./AppFrame";

const signedIn = (isAdmin: boolean, id: string) => ({
  gate: "app" as const,
  loading: false,
  recovery: false,
  mfa: false,
  user: { id, email: `${id}@example.org` },
  status: { approved: true, deleted_at: null, legal_needed: [], is_admin: isAdmin },
  update: { required: false, available: false, latest: null, version: "0.9.77" },
});

function open(path: string, { isAdmin = false, userId = "u1", prefs = {}, lastRoute = null as string | null } = {}) {
  const host = new ScriptedHost({
    "storage.get": lastRoute,
    "storage.set": null,
    "prefs.environment": null,
    "prefs.set": null,
  }).install();
  window.scrollTo = () => {}; // jsdom lays nothing out and cannot scroll
  window.history.replaceState(null, "", path);
  sessionStore.state.set(signedIn(isAdmin, userId));
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en", ...prefs } });
  render(
    <LocaleProvider signedIn={true}>
      <AppFrame banner={null} />
    </LocaleProvider>,
  );
  return host;
}

const menu = () => within(screen.getByRole("navigation", { name: "Menu" }));

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

describe("app frame", () => {
  it("sends an unknown path home and shows only the sections that are on", async () => {
    open("/nowhere", { prefs: { "sections.off": ["mail"] } });
    await waitFor(() => expect(window.location.pathname).toBe("/"));
    expect(menu().getByRole("button", { name: "Tasks" })).toBeTruthy();
    expect(menu().queryByRole("button", { name: "Mail" })).toBeNull();
    expect(menu().queryByRole("button", { name: "Administration" })).toBeNull();
  });

  it("folds the menu away and back, keeping the choice as a preference", async () => {
    const host = open("/tasks");
    fireEvent.click(screen.getByRole("button", { name: "Menu" }));
    await waitFor(() => expect(screen.queryByRole("navigation", { name: "Menu" })).toBeNull());
    expect(host.argsOf("prefs.set")).toEqual([{ key: "leftMenu.open", value: false }]);
    fireEvent.click(screen.getByRole("button", { name: "Menu" }));
    await screen.findByRole("navigation", { name: "Menu" });
  });

  it("starts on the user's last route, then follows the menu and remembers each page", async () => {
    const host = open("/", { isAdmin: true, userId: "u2", lastRoute: "/projects" });
    await waitFor(() => expect(window.location.pathname).toBe("/projects"));
    expect(host.argsOf("storage.get")).toContainEqual({ key: "route.last.u2" });
    fireEvent.click(menu().getByRole("button", { name: "Administration" }));
    await waitFor(() => expect(window.location.pathname).toBe("/admin"));
    expect(within(screen.getByRole("banner")).getByText("Administration")).toBeTruthy();
    await waitFor(() => expect(host.argsOf("storage.set")).toContainEqual({ key: "route.last.u2", value: "/admin" }));
  });
});
