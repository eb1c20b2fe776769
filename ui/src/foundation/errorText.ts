// The one place where errors become user texts, in the user's language. Errors arrive as the
// engine's "CODE" or "CODE:detail" texts, as authentication codes, or as transport failures.
import type { TFunction } from "i18next";

const kAuthCodes = new Set([
  "invalid_credentials",
  "email_not_confirmed",
  "same_password",
  "current_password_required",
  "current_password_invalid",
  "over_email_send_rate_limit",
  "over_request_rate_limit",
  "user_already_exists",
  "email_exists",
  "signup_disabled",
  "otp_expired",
  "captcha_failed",
]);

// Transport failures of the web view, and the engine's "NETWORK:<detail>" when the Backend did not answer.
const kNetworkFailure = /^NETWORK(:|$)|failed to fetch|networkerror|load failed|fetch failed|network request failed/i;
const kNoteBodyMax = 50_000;
const kBytesPerMb = 1024 * 1024;

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && "message" in error) return String((error as { message: unknown }).message);
  return String(error);
}

/** Authentication codes come bare ("invalid_credentials") or as "AUTH:<code>[:<reasons>]". */
function authText(message: string, t: TFunction): string | null {
  const fields = message.split(":");
  const [first, second] = fields;
  const isAuthPrefix = first.toUpperCase() === "AUTH" && second !== undefined;
  const code = (isAuthPrefix ? second : first).toLowerCase();
  const detail = fields.slice(isAuthPrefix ? 2 : 1).join(":");
  if (code === "weak_password") {
    const reasons = detail.split(/[,\s]+/).filter(Boolean);
    if (reasons.includes("pwned")) return t("misc.err.auth.pwned");
    if (reasons.includes("length")) return t("misc.err.auth.short");
    return t("misc.err.auth.weak");
  }
  if (kAuthCodes.has(code) && (isAuthPrefix || fields.length === 1)) {
    const key = code === "email_exists" ? "user_already_exists" : code;
    return t(`misc.err.auth.${key}`);
  }
  return null;
}

function mb(bytes: string): string {
  return (Number(bytes) / kBytesPerMb).toFixed(1);
}

function quotaText(message: string, t: TFunction): string | null {
  const m = /^(QUOTA_COMMENTS|QUOTA_ACTIONS|QUOTA_LIST_ROWS|QUOTA_SHARE|QUOTA_ITEMS|QUOTA_STORAGE):([^:]*):([^:]*)/.exec(message);
  if (!m) return null;
  const [, code, used, max] = m;
  switch (code) {
    case "QUOTA_COMMENTS":
      return t("misc.err.quotaComments", { used, max });
    case "QUOTA_ACTIONS":
      return t("misc.err.quotaActions", { used, max });
    case "QUOTA_LIST_ROWS":
      return t("misc.err.quotaListRows", { used, max });
    case "QUOTA_SHARE":
      return t("misc.err.quotaShare", { used: mb(used), max });
    case "QUOTA_ITEMS":
      return t("misc.err.quotaItems", { used, max });
    default:
      return t("misc.err.quotaStorage", { used: mb(used), max });
  }
}

function listText(message: string, t: TFunction): string | null {
  const m = /BAD_LIST_ROWS(?:_(COUNT|TEXT|SIZE):([^:]*):([^:\s]*))?/.exec(message);
  if (!m) return null;
  const [, kind, got, max] = m;
  if (kind === "COUNT") return t("misc.err.listRows", { got, max });
  if (kind === "TEXT") return t("misc.err.listText", { got, max });
  if (kind === "SIZE") return t("misc.err.listSize", { max: Math.round(Number(max) / 1024) });
  return t("misc.err.listBad");
}

/**
 * The engine's refusals of a form's input: "NAME:<text key>", "PASSWORD:<rule keys joined by ,>",
 * "EMAIL_NEEDED" and "BACKUP_CODE_WRONG".
 */
function formText(message: string, t: TFunction): string | null {
  const [code, detail = ""] = message.split(/:(.*)/s);
  if (code === "NAME" && /^[a-zA-Z.]+$/.test(detail)) return t(detail);
  if (code === "PASSWORD" && detail)
    return (
      t("pg.login.passwordPrefix") +
      detail
        .split(",")
        .map((key) => t(key.trim()))
        .join("; ")
    );
  if (code === "EMAIL_NEEDED") return t("pg.login.resetEmailNeeded");
  if (code === "BACKUP_CODE_WRONG") return t("pg.mfa.backupWrong");
  return null;
}

/** Turns any error into the text shown to the user; the first matching rule wins. */
export function errorText(error: unknown, t: TFunction): string {
  const message = messageOf(error).trim();
  const auth = authText(message, t) ?? formText(message, t);
  if (auth) return auth;
  if (kNetworkFailure.test(message)) return t("misc.err.offline");
  if (/STALE_VERSION/i.test(message)) return t("misc.err.staleVersion");
  const tag = /TAG_EXISTS:(visible|hidden|trash):(.*)$/s.exec(message);
  if (tag) return t(`misc.err.tagExists.${tag[1]}`, { name: tag[2].trim() });
  if (/NOT_APPROVED/i.test(message)) return t("misc.err.notApproved");
  if (message.includes("MFA_REQUIRED")) return t("misc.err.mfaRequired");
  if (/\bTOO_MANY\b/.test(message)) return t("misc.err.tooMany");
  if (/^DECLINED\b/.test(message) || message.includes("DECLINED:")) return t("misc.err.declined");
  const list = listText(message, t);
  if (list) return list;
  if (/note_body_len/i.test(message)) return t("misc.err.noteBody", { max: kNoteBodyMax });
  return quotaText(message, t) ?? message;
}
