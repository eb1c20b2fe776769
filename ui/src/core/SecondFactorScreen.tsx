// The second factor at sign-in: a 6-digit app code (sent as soon as it is complete) or a backup code.
import { Alert, Button, Link, Stack, TextField, Typography } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { kSupportContact } from "../config";
import { errorText } from "../foundation/errorText";
import { AuthLayout } from "./AuthLayout";
import { appCodeInput, backupCodeComplete, backupCodeInput, backupCodePaste, kAppCodeLength } from "./credentialRules";
import { signOut, redeemBackupCode, verifyAppCode } from "./sessionActions";
import { useAction } from "./useAction";
import { tk } from "../foundation/i18n/textKey";

export function SecondFactorScreen() {
  const { t } = useTranslation();
  const [backup, setBackup] = useState(false);
  const [code, setCode] = useState("");
  const { busy, error, setError, run } = useAction();
  const failure = (wrongKey: string) => (e: unknown) => {
    const message = e instanceof Error ? e.message : String(e);
    if (message.includes("TOO_MANY")) return t("pg.mfa.tooMany");
    // A lost connection says so; any other refusal means the code was not accepted.
    const text = errorText(e, t);
    return text === t("misc.err.offline") ? text : t(wrongKey);
  };

  const submitApp = async (digits: string) => {
    await run(() => verifyAppCode(digits), failure(tk("pg.mfa.codeWrong")));
    setCode("");
  };
  const submitBackup = () => run(() => redeemBackupCode(code), failure(tk("pg.mfa.backupWrong")));

  const onType = (raw: string) => {
    const next = backup ? backupCodeInput(raw) : appCodeInput(raw);
    setCode(next);
    if (!backup && next.length === kAppCodeLength) void submitApp(next);
  };
  const paste = async () => {
    let text: string;
    try {
      text = await navigator.clipboard.readText();
    } catch {
      return setError(t("pg.mfa.pasteHint"));
    }
    if (backup) return setCode(backupCodePaste(text));
    onType(text);
  };
  const switchMode = () => {
    setBackup(!backup);
    setCode("");
    setError(null);
  };
  return (
    <AuthLayout title={t("pg.mfa.title")}>
      <Stack spacing={2} component="form" onSubmit={(e) => (e.preventDefault(), backup && void submitBackup())}>
        <TextField
          label={t(backup ? tk("pg.mfa.backupCode") : tk("pg.mfa.appCode"))}
          value={code}
          onChange={(e) => onType(e.target.value)}
          inputProps={{ inputMode: backup ? "text" : "numeric", autoComplete: "one-time-code" }}
          disabled={busy}
          autoFocus
        />
        <Button onClick={() => void paste()} disabled={busy}>
          {t("pg.mfa.paste")}
        </Button>
        {backup && <Typography variant="body2">{t("pg.mfa.backupHint")}</Typography>}
        {error && <Alert severity="error">{error}</Alert>}
        {backup && (
          <Button type="submit" variant="contained" disabled={busy || !backupCodeComplete(code)}>
            {t("pg.mfa.verify")}
          </Button>
        )}
        <Link component="button" type="button" onClick={switchMode}>
          {t(backup ? tk("pg.mfa.useApp") : tk("pg.mfa.useBackup"))}
        </Link>
        {kSupportContact && (
          <Typography variant="body2" color="text.secondary">
            {t("pg.mfa.noBackup", { support: kSupportContact })}
          </Typography>
        )}
        <Button color="inherit" onClick={() => void run(() => signOut(false))}>
          {t("nav.logout")}
        </Button>
      </Stack>
    </AuthLayout>
  );
}
