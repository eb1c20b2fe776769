// Which root screen the user sees, decided in a fixed order from what the engine reports.
import type { SessionState, StatusState, VersionPolicy } from "../bridge/engineApi";

export type GateScreen =
  "updateRequired" | "splash" | "newPassword" | "signIn" | "secondFactor" | "review" | "deletion" | "documents" | "app";

export interface GateInput {
  policy: VersionPolicy | null;
  session: SessionState;
  status: StatusState;
  prefsLoaded: boolean;
}

export function chooseGateScreen({ policy, session, status, prefsLoaded }: GateInput): GateScreen {
  if (policy?.required) return "updateRequired";
  if (session.loading) return "splash";
  if (session.recovery) return "newPassword";
  if (!session.session) return "signIn";
  if (session.mfa) return "secondFactor";
  const st = status.status;
  if (!st) return "splash"; // loading, or failed without any data (the engine retries)
  if (!st.approved) return "review";
  if (st.deleted_at) return "deletion";
  if (st.legal_needed.length > 0) return "documents";
  if (!prefsLoaded) return "splash";
  return "app";
}
