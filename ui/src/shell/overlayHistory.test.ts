import { describe, expect, it } from "vitest";
import { OverlayHistory } from "./overlayHistory";

// A history of entries above the page's own, and a clock the test moves.
function setup() {
  let time = 1000;
  const log: string[] = [];
  let entries = 0;
  const overlays = new OverlayHistory(
    {
      push: () => void entries++,
      back: (count) => {
        entries -= count;
        log.push(`back ${count}`);
      },
    },
    () => time,
  );
  const open = (name: string) => overlays.open(() => log.push(`close ${name}`));
  // The browser's Back: it leaves the top entry, then tells the page.
  const pressBack = () => {
    if (entries > 0) entries--;
    return overlays.popped();
  };
  return { overlays, open, pressBack, log, entries: () => entries, wait: (ms: number) => (time += ms) };
}

describe("Back with overlays", () => {
  it("closes the open menu and stays; a second Back leaves the page", () => {
    const { open, pressBack, log, wait } = setup();
    open("menu");
    wait(1000);
    expect(pressBack()).toBe(true);
    expect(log).toEqual(["close menu"]);
    expect(pressBack()).toBe(false);
  });

  it("closes stacked overlays one Back at a time, topmost first", () => {
    const { open, pressBack, log } = setup();
    open("dialog");
    open("menu");
    expect([pressBack(), pressBack(), pressBack()]).toEqual([true, true, false]);
    expect(log).toEqual(["close menu", "close dialog"]);
  });

  it("takes away the entry of an overlay closed otherwise, ignoring the Back this causes", () => {
    const { open, pressBack, log, entries, wait } = setup();
    open("menu").closed();
    expect(log).toEqual(["back 1"]);
    expect(entries()).toBe(0);
    // The history's own navigation event arrives, and is not a user's Back.
    expect(pressBack()).toBe(true);
    wait(501);
    expect(pressBack()).toBe(false);
  });

  it("takes away a closed overlay's entry only once it is current", () => {
    const { open, pressBack, log, entries, wait } = setup();
    const menu = open("menu");
    open("dialog");
    menu.closed();
    expect(log).toEqual([]);
    wait(1000);
    // Back closes the dialog; the menu's entry is now current and goes at once.
    expect(pressBack()).toBe(true);
    expect(log).toEqual(["close dialog", "back 1"]);
    expect(entries()).toBe(0);
  });

  it("takes away several closed entries with one move", () => {
    const { open, log, entries } = setup();
    const menu = open("menu");
    const dialog = open("dialog");
    menu.closed();
    dialog.closed();
    dialog.closed();
    expect(log).toEqual(["back 2"]);
    expect(entries()).toBe(0);
  });
});
