// The rules a new login name, a new password and the second-factor codes follow while typed.
import { tk } from "../foundation/i18n/textKey";

const kNamePattern = /^[A-Za-z][A-Za-z0-9]*(?:[._][A-Za-z0-9]+)*$/;
const kNameMin = 5;
const kNameMax = 40;

/** The text key of what is wrong with a login name, or null when it is valid. */
export function nameProblem(raw: string): string | null {
  const name = raw.trim();
  if (!name) return tk("pg.login.nameRequired");
  if (name.length < kNameMin || name.length > kNameMax) return tk("profile.loginLength");
  if (!kNamePattern.test(name)) return tk("profile.loginCharset");
  return null;
}

const kSymbols = new Set("!@#$%^&*()_+-=[]{};':|<>?,./~\"`\\");

const kPasswordRules: ReadonlyArray<[string, (pw: string) => boolean]> = [
  [tk("profile.pwMin8"), (pw) => pw.length >= 8],
  [tk("profile.pwLower"), (pw) => /[a-z]/.test(pw)],
  [tk("profile.pwUpper"), (pw) => /[A-Z]/.test(pw)],
  [tk("profile.pwDigit"), (pw) => /[0-9]/.test(pw)],
  [tk("profile.pwSymbol"), (pw) => [...pw].some((c) => kSymbols.has(c))],
];

/** Text keys of the password rules not yet met, in their fixed order; empty when it passes. */
export function missingPasswordRules(password: string): string[] {
  return kPasswordRules.filter(([, ok]) => !ok(password)).map(([key]) => key);
}

/** The password message: the prefix, then the missing rules joined by "; "; null when it passes. */
export function passwordMessage(password: string, t: (key: string) => string): string | null {
  const missing = missingPasswordRules(password);
  return missing.length ? t("pg.login.passwordPrefix") + missing.map((k) => t(k)).join("; ") : null;
}

export const kAppCodeLength = 6;
const kBackupMaxInput = 12;
const kBackupSignificant = 10;

/** What the app-code field keeps of typed text: digits only, at most six. */
export function appCodeInput(raw: string): string {
  return raw.replace(/\D/g, "").slice(0, kAppCodeLength);
}

/** What the backup-code field keeps of typed text: upper-cased, at most twelve characters. */
export function backupCodeInput(raw: string): string {
  return raw.toUpperCase().slice(0, kBackupMaxInput);
}

/** What a paste gives the backup-code field: upper-cased letters, digits and "-", at most twelve. */
export function backupCodePaste(raw: string): string {
  return raw
    .toUpperCase()
    .replace(/[^A-Z0-9-]/g, "")
    .slice(0, kBackupMaxInput);
}

/** A backup code is complete with ten letters or digits; other characters do not count. */
export function backupCodeComplete(code: string): boolean {
  return code.replace(/[^A-Za-z0-9]/g, "").length === kBackupSignificant;
}
