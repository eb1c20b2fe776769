// Asks for a password-reset email. The answer never tells whether the address has an account.
import { Alert, Button, Link, Stack, TextField } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { recoverPassword } from "./sessionActions";
import { useAction } from "./useAction";
import { useCaptcha } from "./useCaptcha";

export function ResetForm({ onBack }: { onBack(): void }) {
  const { t } = useTranslation();
  const [email, setEmail] = useState("");
  const [sent, setSent] = useState(false);
  const captcha = useCaptcha();
  const { busy, error, setError, run } = useAction();
  const submit = async () => {
    if (!email.trim()) return setError(t("pg.login.resetEmailNeeded"));
    const done = await run(async () => (await recoverPassword(email, captcha.token), true));
    captcha.reset();
    if (done) setSent(true);
  };
  return (
    <Stack spacing={2} component="form" onSubmit={(e) => (e.preventDefault(), void submit())}>
      <TextField
        label={t("pg.login.email")}
        type="email"
        autoComplete="username"
        value={email}
        onChange={(e) => setEmail(e.target.value)}
      />
      {captcha.element}
      {error && <Alert severity="error">{error}</Alert>}
      {sent && <Alert severity="success">{t("pg.login.resetSent")}</Alert>}
      <Button type="submit" variant="contained" disabled={busy || !captcha.satisfied}>
        {t("pg.login.sendReset")}
      </Button>
      <Link component="button" type="button" onClick={onBack}>
        {t("pg.login.back")}
      </Link>
    </Stack>
  );
}
