// The user's start-gate actions, sent to the engine. Each rejects with the engine's error text,
// which screens turn into words with errorText().
import { engineCall } from "../bridge/bridgeClient";
import { kLegalVersions } from "./legalVersions";

export const signIn = (email: string, password: string, captchaToken: string | null) =>
  engineCall("session.signIn", { email: email.trim(), password, captchaToken });

export const signUp = (args: {
  email: string;
  password: string;
  displayName: string;
  lang: string;
  captchaToken: string | null;
}) => engineCall("session.signUp", { ...args, email: args.email.trim(), displayName: args.displayName.trim() });

export const nameAvailable = (name: string) => engineCall("session.nameAvailable", { name: name.trim() });

export const resetPassword = (email: string, captchaToken: string | null) =>
  engineCall("session.resetPassword", { email: email.trim(), captchaToken });

export const updatePassword = (password: string) => engineCall("session.updatePassword", { password });

export const verifyAppCode = (code: string) => engineCall("session.mfaVerify", { code });

export const recoverWithBackupCode = (code: string) => engineCall("session.mfaRecover", { code });

export const signOut = (wipe: boolean) => engineCall("session.signOut", { wipe });

export const cancelDeletion = () => engineCall("session.cancelDeletion", {});

/** Accepts the listed versions; a kind that is not listed is sent with the version the app carries. */
export const acceptDocuments = (listed: { kind: "terms" | "privacy"; version: string }[]) => {
  const version = (kind: "terms" | "privacy") => listed.find((d) => d.kind === kind)?.version ?? kLegalVersions[kind];
  return engineCall("session.legalAccept", { terms: version("terms"), privacy: version("privacy") });
};

/** Sign-up answers "user_already_exists" like a success, so the screen never tells whether an address is registered. */
export function isExistingUserError(error: unknown): boolean {
  const message = error instanceof Error ? error.message : String(error);
  return /(^|:)user_already_exists($|:)/i.test(message);
}
