// The user's start-gate actions, sent to the engine. Each rejects with the engine's error text,
// which screens turn into words with errorText().
import { engineCall } from "../bridge/bridgeClient";

/** The captcha argument: present only when there is a token. */
const captcha = (token: string | null) => (token ? { captcha: token } : {});

export const signIn = (email: string, password: string, captchaToken: string | null) =>
  engineCall("session.signIn", { email: email.trim(), password, ...captcha(captchaToken) });

/** Signs up; the engine answers alike for a new address and one already registered. */
export const signUp = (args: { email: string; password: string; name: string; lang: string; captchaToken: string | null }) =>
  engineCall("session.signUp", {
    email: args.email.trim(),
    password: args.password,
    name: args.name.trim(),
    lang: args.lang,
    ...captcha(args.captchaToken),
  });

export const recoverPassword = (email: string, captchaToken: string | null) =>
  engineCall("session.recoverPassword", { email: email.trim(), ...captcha(captchaToken) });

export const updatePassword = (password: string) => engineCall("session.updatePassword", { password });

export const verifyAppCode = (code: string) => engineCall("session.verifyAppCode", { code });

export const redeemBackupCode = (code: string) => engineCall("session.useBackupCode", { code });

export const signOut = (wipe: boolean) => engineCall("session.signOut", { wipe });

export const cancelDeletion = () => engineCall("session.cancelDeletion", {});

/** Accepts the documents the status lists, in the versions it lists. */
export const acceptDocuments = () => engineCall("session.acceptLegal", {});
