// Which root screen to draw for the gate the engine chose. The engine decides the order (version,
// session, second factor, status, documents, preferences); the page only names the screens.
import type { Gate } from "../bridge/engineApi";

export type GateScreen =
  "updateRequired" | "splash" | "newPassword" | "signIn" | "secondFactor" | "review" | "deletion" | "documents" | "app";

const kScreens: Record<Gate, GateScreen> = {
  update: "updateRequired",
  splash: "splash",
  newPassword: "newPassword",
  signIn: "signIn",
  mfa: "secondFactor",
  review: "review",
  deleted: "deletion",
  documents: "documents",
  app: "app",
};

/** The screen of a gate; an unknown gate (a newer engine) waits on the splash. */
export function gateScreen(gate: string): GateScreen {
  return kScreens[gate as Gate] ?? "splash";
}
