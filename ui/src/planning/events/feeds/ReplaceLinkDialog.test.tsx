// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../../foundation/LocaleProvider";
import { prefsStore } from "../../../foundation/prefs";
import { appFailure, ScriptedHost } from "../../../testing/scriptedHost";
import type { FeedPreview } from "./feedCalls";
import { ReplaceLinkDialog } from "./ReplaceLinkDialog";

const kCalendar = "5a1c0c9e-0000-4000-8000-00000000000c";
const kNewUrl = "webcal://cal.example.org/other.ics";
let host: ScriptedHost;
const onClose = vi.fn();
const onReplaced = vi.fn();

beforeEach(() => {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  host = new ScriptedHost({ "prefs.environment": null, "feeds.replace": null }).install();
  onClose.mockReset();
  onReplaced.mockReset();
  render(
    <LocaleProvider signedIn={true}>
      <ReplaceLinkDialog
        calendar={kCalendar}
        currentUrl="https://cal.example.org/team.ics"
        onClose={onClose}
        onReplaced={onReplaced}
      />
    </LocaleProvider>,
  );
});

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

const field = () => screen.getByLabelText("New link (https:// or webcal://)");
const replaceButton = () => screen.getByRole("button", { name: "Replace" });
const preview = (patch: Partial<FeedPreview>): FeedPreview => ({
  ok: true,
  same: true,
  matched: 10,
  old_total: 12,
  comments_lost: 0,
  ...patch,
});

async function checkLink(answer: FeedPreview | Error) {
  host.answers["feeds.preview"] = answer;
  fireEvent.change(field(), { target: { value: `  ${kNewUrl} ` } });
  fireEvent.click(screen.getByRole("button", { name: "Check" }));
  return (await screen.findByTestId("feed-check")).textContent;
}

describe("replacing a subscription's link", () => {
  it("shows the current link and offers Replace only after a check that worked", () => {
    screen.getByText("Now: https://cal.example.org/team.ics");
    expect(replaceButton().hasAttribute("disabled")).toBe(true);
  });

  const cases: Array<[string, FeedPreview | Error, string, "off" | "safe" | "dangerous"]> = [
    ["the preview service refused", preview({ ok: false, error: "forbidden" }), "Couldn't check: no access.", "off"],
    [
      "the link answered 500",
      preview({ ok: false, error: "http_500" }),
      "Couldn't check: the server returned an error (http_500).",
      "off",
    ],
    [
      "the call failed on the way",
      appFailure("NETWORK:down", { key: null, text: "No connection" }),
      "Couldn't check: No connection.",
      "off",
    ],
    [
      "the same calendar",
      preview({}),
      "Looks like the same calendar: 10 of 12 events match. Their comments will be kept.",
      "safe",
    ],
    [
      "another calendar, with comments lost and its own name",
      preview({ same: false, matched: 1, comments_lost: 3, name: "Team" }),
      "Looks like a DIFFERENT calendar: 1 of 12 events match. The previous events will disappear." +
        "3 comments will be lost.Name in the feed: “Team”.",
      "dangerous",
    ],
  ];
  it.each(cases)("%s", async (_name, answer, text, replace) => {
    expect(await checkLink(answer)).toBe(text);
    expect(host.argsOf("feeds.preview")).toEqual([{ calendar: kCalendar, url: kNewUrl }]);
    expect(replaceButton().hasAttribute("disabled")).toBe(replace === "off");
    expect(replaceButton().className.includes("containedError")).toBe(replace === "dangerous");
  });

  it("forgets the check once the link is edited", async () => {
    await checkLink(preview({}));
    fireEvent.change(field(), { target: { value: `${kNewUrl}?x` } });
    expect(screen.queryByTestId("feed-check")).toBeNull();
    expect(replaceButton().hasAttribute("disabled")).toBe(true);
  });

  it("replaces the link, then has the panel read again and closes", async () => {
    await checkLink(preview({}));
    fireEvent.click(replaceButton());
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(host.argsOf("feeds.replace")).toEqual([{ calendar: kCalendar, url: kNewUrl }]);
    expect(onReplaced).toHaveBeenCalled();
  });

  it("keeps the dialog open with the error when replacing fails", async () => {
    await checkLink(preview({}));
    host.answers["feeds.replace"] = appFailure("NOT_FOUND", { key: "pg.entity.notFound", values: {} });
    fireEvent.click(replaceButton());
    expect((await screen.findByTestId("feed-replace-error")).textContent).toBe("Object not found or unavailable.");
    expect(onClose).not.toHaveBeenCalled();
    expect(onReplaced).not.toHaveBeenCalled();
  });
});
