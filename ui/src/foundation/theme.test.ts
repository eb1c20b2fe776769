import { describe, expect, it } from "vitest";
import { appMarkDataUrl, buildTheme, kPalettes, parseHexColour, toMode } from "./theme";

describe("theme", () => {
  it("reads six-digit colours and refuses anything else", () => {
    expect(parseHexColour("#1a212b")).toEqual({ r: 26, g: 33, b: 43 });
    expect(parseHexColour("#FFFFFF")).toEqual({ r: 255, g: 255, b: 255 });
    for (const bad of ["#fff", "#12345g", "red", "", "#1234567"]) expect(parseHexColour(bad), bad).toBeNull();
  });

  it("takes only light or dark as a mode", () => {
    expect([toMode("light", "dark"), toMode("dark", "light"), toMode("blue", "dark"), toMode(undefined, "light")]).toEqual([
      "light",
      "dark",
      "dark",
      "light",
    ]);
  });

  it("builds each palette with the accent, radius 6 and the 12 px font", () => {
    for (const mode of ["light", "dark"] as const) {
      const theme = buildTheme(mode, "#12a150");
      expect(theme.palette.background.default).toBe(kPalettes[mode].background);
      expect(theme.palette.background.paper).toBe(kPalettes[mode].paper);
      expect(theme.palette.text.primary).toBe(kPalettes[mode].textPrimary);
      expect(theme.palette.divider).toBe(kPalettes[mode].divider);
      expect(theme.palette.primary.main).toBe("#12a150");
      expect(theme.shape.borderRadius).toBe(6);
      expect(theme.typography.fontSize).toBe(12);
    }
  });

  it("falls back to the default accent when the stored one is not a colour", () => {
    expect(buildTheme("light", "javascript:alert(1)").palette.primary.main).toBe("#4f46e5");
  });

  it("draws the mark's monogram white under a dark system scheme", () => {
    expect(decodeURIComponent(appMarkDataUrl(true))).toContain('stroke="#ffffff"');
    expect(decodeURIComponent(appMarkDataUrl(false))).toContain('stroke="#22272e"');
  });
});
