// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../foundation/LocaleProvider";
import { prefsStore } from "../foundation/prefs";
import { appFailure, ScriptedHost } from "../testing/scriptedHost";
import { GenericCreateForm } from "./CreateForm";

const kLink = "https://cal.example.org/team.ics";
const kNewId = "5a1c0c9e-0000-4000-8000-00000000000c";
let host: ScriptedHost;
const onCreated = vi.fn();

beforeEach(() => {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  host = new ScriptedHost({
    "prefs.environment": null,
    "feeds.subscribe": { id: kNewId },
    "items.call": kNewId,
    "sync.checkStamp": null,
  }).install();
  onCreated.mockReset();
});

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

function showForm(type: string) {
  render(
    <LocaleProvider signedIn={true}>
      <GenericCreateForm type={type} hostId={null} onCreated={onCreated} onCancel={() => {}} />
    </LocaleProvider>,
  );
}

const linkField = () => screen.queryByLabelText("Subscription link (optional)");
const createButton = () => screen.getByRole("button", { name: "Create" });

describe("creating a calendar", () => {
  const cases: Array<[string, string, string, Array<[string, unknown]>]> = [
    [
      "a blank name is named by the link",
      "  ",
      ` ${kLink} `,
      [
        ["feeds.subscribe", { title: kLink, url: kLink }],
        ["sync.checkStamp", {}],
      ],
    ],
    [
      "a name and a link",
      " Team ",
      kLink,
      [
        ["feeds.subscribe", { title: "Team", url: kLink }],
        ["sync.checkStamp", {}],
      ],
    ],
    [
      "a name without a link is an ordinary calendar",
      "Home",
      " ",
      [["items.call", { fn: "create_item", args: { p_type: "event_folder", p_title: "Home" } }]],
    ],
  ];
  it.each(cases)("%s", async (_name, title, link, calls) => {
    showForm("event_folder");
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: title } });
    fireEvent.change(linkField()!, { target: { value: link } });
    fireEvent.click(createButton());
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith(kNewId));
    // A subscription is made on the server: the device copy learns of it before the card opens.
    expect(host.calls.filter(([c]) => ["feeds.subscribe", "sync.checkStamp", "items.call"].includes(c))).toEqual(calls);
  });

  it("needs a name or a link", () => {
    showForm("event_folder");
    expect(createButton().hasAttribute("disabled")).toBe(true);
    fireEvent.change(linkField()!, { target: { value: kLink } });
    expect(createButton().hasAttribute("disabled")).toBe(false);
  });

  it("shows why a subscription was refused, and creates nothing", async () => {
    host.answers["feeds.subscribe"] = appFailure("BAD_ARG:p_url", { key: null, text: "Bad link" });
    showForm("event_folder");
    fireEvent.change(linkField()!, { target: { value: "ftp://nope" } });
    fireEvent.click(createButton());
    await screen.findByText("Bad link");
    expect(onCreated).not.toHaveBeenCalled();
  });

  it("offers the link only for calendars", () => {
    showForm("note_folder");
    expect(linkField()).toBeNull();
  });
});
