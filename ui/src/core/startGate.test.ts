import { describe, expect, it } from "vitest";
import type { SessionState, StatusState, UserStatus } from "../bridge/engineApi";
import { chooseGateScreen, type GateInput, type GateScreen } from "./startGate";

const signedIn: SessionState = { session: { userId: "u1" }, loading: false, recovery: false, mfa: false };
const open: UserStatus = { approved: true, deleted_at: null, legal_needed: [] };
const known = (status: Partial<UserStatus>): StatusState => ({ loading: false, failed: false, status: { ...open, ...status } });
const base: GateInput = { policy: null, session: signedIn, status: known({}), prefsLoaded: true };

describe("start gate", () => {
  const cases: Array<[string, Partial<GateInput>, GateScreen]> = [
    ["an open account with its preferences reaches the app", {}, "app"],
    [
      "an unsupported version blocks everything",
      { policy: { required: true, latest: "1.0" }, session: { ...signedIn, loading: true } },
      "updateRequired",
    ],
    ["an offered update does not block", { policy: { required: false, latest: "1.0" } }, "app"],
    ["the splash while the authentication layer loads", { session: { ...signedIn, loading: true, recovery: true } }, "splash"],
    ["a recovery link asks for the new password", { session: { ...signedIn, recovery: true, mfa: true } }, "newPassword"],
    ["no session signs in", { session: { session: null, loading: false, recovery: false, mfa: false } }, "signIn"],
    ["an owed second factor", { session: { ...signedIn, mfa: true }, status: known({ approved: false }) }, "secondFactor"],
    ["the splash while the status loads", { status: { loading: true, failed: false, status: null } }, "splash"],
    ["the splash while the status fails without data", { status: { loading: false, failed: true, status: null } }, "splash"],
    ["a failed refresh with a cached status keeps the app", { status: { loading: false, failed: true, status: open } }, "app"],
    [
      "an account not approved is under review",
      { status: known({ approved: false, deleted_at: "2026-12-01T00:00:00.000Z" }) },
      "review",
    ],
    ["an account in its deletion period", { status: known({ deleted_at: "2026-12-01T00:00:00.000Z" }) }, "deletion"],
    [
      "documents to accept",
      { status: known({ legal_needed: [{ kind: "terms", version: "2026-10-16", first: true }] }) },
      "documents",
    ],
    ["the splash until the preferences are known", { prefsLoaded: false }, "splash"],
  ];
  it.each(cases)("%s", (_name, over, expected) => {
    expect(chooseGateScreen({ ...base, ...over })).toBe(expected);
  });
});
