import { describe, expect, it } from "vitest";
import { gateScreen, type GateScreen } from "./startGate";

describe("start gate screens", () => {
  const cases: Array<[string, GateScreen]> = [
    ["update", "updateRequired"],
    ["splash", "splash"],
    ["newPassword", "newPassword"],
    ["signIn", "signIn"],
    ["mfa", "secondFactor"],
    ["review", "review"],
    ["deleted", "deletion"],
    ["documents", "documents"],
    ["app", "app"],
    ["somethingNew", "splash"],
  ];
  it.each(cases)("%s", (gate, screen) => {
    expect(gateScreen(gate)).toBe(screen);
  });
});
