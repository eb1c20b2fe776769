import { describe, expect, it } from "vitest";
import { defaultWindowStart, kAllItems, listArgs, listingTag } from "./listQuery";

describe("listing arguments", () => {
  it("starts the default window a week before the first of the month, at local midnight", () => {
    const cases: Array<[Date, Date]> = [
      [new Date(2026, 11, 16, 15, 30), new Date(2026, 10, 24)],
      [new Date(2026, 0, 1, 0, 0), new Date(2025, 11, 25)],
      [new Date(2024, 2, 31, 23, 59), new Date(2024, 1, 23)],
    ];
    for (const [now, start] of cases) expect(defaultWindowStart(now), now.toString()).toEqual(start);
  });

  it("sends the window only without show-all, newest first only for whole lists", () => {
    const now = new Date(2026, 11, 16);
    const section = listArgs({ ...kAllItems, types: ["task"] }, now);
    expect(section).toMatchObject({ p_types: ["task"], p_desc: true, p_from: new Date(2026, 10, 24).toISOString() });
    expect(listArgs({ ...kAllItems, showAll: true }, now).p_from).toBeNull();
    expect(listArgs({ ...kAllItems, host: "h" }, now).p_desc).toBe(false);
  });

  it("asks the trash and hidden listings for everything of the state, oldest first", () => {
    const args = listArgs({ ...kAllItems, types: ["task"], orphans: true, state: "trash" }, new Date());
    expect(args).toEqual({
      p_show_all: true,
      p_types: null,
      p_orphans: null,
      p_host: null,
      p_desc: false,
      p_via_nested: false,
      p_from: null,
      p_to: null,
      p_state: "trash",
    });
  });

  it("tags whole lists as the list and neighbourhoods by their host", () => {
    expect(listingTag(kAllItems)).toBe("list");
    expect(listingTag({ ...kAllItems, host: "a1" })).toBe("host:a1");
  });
});
