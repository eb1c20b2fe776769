// Email and password sign-in.
import { Alert, Button, Link, Stack, TextField } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { signIn } from "./sessionActions";
import { useAction } from "./useAction";
import { useCaptcha } from "./useCaptcha";

export function SignInForm({ onSignUp, onReset }: { onSignUp(): void; onReset(): void }) {
  const { t } = useTranslation();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const captcha = useCaptcha();
  const { busy, error, run } = useAction();
  const submit = async () => {
    await run(() => signIn(email, password, captcha.token));
    captcha.reset();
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
      <TextField
        label={t("pg.login.password")}
        type="password"
        autoComplete="current-password"
        value={password}
        onChange={(e) => setPassword(e.target.value)}
      />
      {captcha.element}
      {error && <Alert severity="error">{error}</Alert>}
      <Button type="submit" variant="contained" disabled={busy || !email.trim() || !password || !captcha.satisfied}>
        {t("pg.login.signIn")}
      </Button>
      <Link component="button" type="button" onClick={onReset}>
        {t("pg.login.forgot")}
      </Link>
      <Link component="button" type="button" onClick={onSignUp}>
        {t("pg.login.toSignUp")}
      </Link>
    </Stack>
  );
}
